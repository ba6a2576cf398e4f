// The lead area check: the 150 sectors before LBA 0 (or, on a drive that cannot read there, the
// first 150 of the program area) and the last 150 before the lead-out, each read once with C2.
#pragma once

#include <cstdint>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::diagnostics {

struct LeadRegion {
  int32_t first = 0;
  int32_t last = 0;        // inclusive
  int32_t read = 0;        // sectors that were read
  int32_t errors = 0;      // read sectors with C2 errors
  int32_t unreadable = 0;  // MEDIUM ERROR and other failures of the disc (not ILLEGAL REQUEST)

  bool Skipped() const { return read == 0; }
  bool Damaged() const { return errors > 0 || unreadable > 0; }
};

struct LeadAreaResult {
  bool overread = false;  // the drive reads before LBA 0
  LeadRegion leadIn;
  LeadRegion leadOut;
};

// Both regions; false unless both were read and are free of errors (also when cancelled or when
// the drive has no C2 reporting).
bool CheckLeadAreas(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speedX,
                    const disc::CancelCheck& cancelled, LeadAreaResult* out = nullptr);

// The result table and the closing note; returns the verdict CheckLeadAreas returns.
bool PrintLeadAreaReport(const LeadAreaResult& result);

}  // namespace kestrune::diagnostics
