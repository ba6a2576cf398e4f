// The lead area check: the edges of the disc, where damage first shows, each sector read once with
// C2. Always the first and last 150 sectors of the program area's reach (LBA -150 to -1 on a drive
// that reads before LBA 0, else LBA 0 to 149; the 150 before the lead-out), and the first 150 of
// the lead-out itself on a drive that reads into it. The lead-in proper is never read.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::diagnostics {

enum class LeadRegionKind {
  BeforeTrack1,  // LBA -150 to -1: track 1's first two seconds, next to the lead-in
  ProgramStart,  // LBA 0 to 149, on a drive that cannot read before LBA 0
  ProgramEnd,    // the 150 sectors before the lead-out
  LeadOut,       // the first 150 sectors of the lead-out
};

struct LeadRegion {
  LeadRegionKind kind = LeadRegionKind::ProgramStart;
  int32_t first = 0;
  int32_t last = 0;        // inclusive
  int32_t read = 0;        // sectors that were read
  int32_t errors = 0;      // read sectors with C2 errors
  int32_t unreadable = 0;  // MEDIUM ERROR and other failures of the disc (not ILLEGAL REQUEST)

  int32_t Sectors() const { return last - first + 1; }
  bool Skipped() const { return read == 0; }
  bool Damaged() const { return errors > 0 || unreadable > 0; }
};

enum class LeadFailure { None, NoC2, NoLeadOut };

// Clean: every region read, none damaged. Damaged: errors or unreadable sectors in one. Unknown:
// no damage seen, but a region could not be read at all.
enum class LeadVerdict { Clean, Damaged, Unknown };

struct LeadAreaResult {
  disc::Outcome outcome = disc::Outcome::Done;
  LeadFailure failure = LeadFailure::None;
  int32_t speedX = 0;
  bool overreadLeadIn = false;      // the drive reads before LBA 0
  bool overreadLeadOut = false;     // the drive reads into the lead-out
  std::vector<LeadRegion> regions;  // in the order read

  LeadVerdict Verdict() const;
  int32_t SectorsRead() const;
};

struct LeadAreaObserver {
  std::function<void(const LeadRegion&)> regionStarted;
};

// The check at speedX (0: maximum). Failed when the drive has no C2 reporting or the disc no
// lead-out; Cancelled when the check said stop. The speed is back at maximum on every way out.
LeadAreaResult CheckLeadAreas(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speedX,
                              const LeadAreaObserver& observer, const disc::CancelCheck& cancelled);

}  // namespace kestrune::diagnostics
