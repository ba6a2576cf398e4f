// C2 validation: the same sector read at 4x, 8x, 16x and maximum must show C2 errors every time or
// never, and when it shows them they must mostly fall on the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "diagnostics/diagnostic_observer.hpp"
#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::diagnostics {

// The speeds of one check, in order (kB/s).
inline constexpr uint16_t kC2ValidationSpeeds[] = {4 * drive::kKBPerX, 8 * drive::kKBPerX,
                                                   16 * drive::kKBPerX, drive::kMaxReadSpeed};

struct C2SectorCheck {
  uint32_t lba = 0;
  bool passed = false;
  bool readFailed = false;
  int32_t referenceCount = 0;  // C2 errors of the first read
  int32_t speedsRead = 0;      // reads that worked, the failing one included
};

// Two readings agree when the differing error bits are at most a quarter of the reference's
// errors plus two.
bool C2PatternsAgree(int32_t referenceCount, int32_t differingBits);

// One sector at the four speeds, the cache emptied before each read (limit: the disc's lead-out).
// The speed is back at maximum on every way out.
C2SectorCheck ValidateC2AtLba(drive::ScsiDrive& drive, uint32_t lba, uint32_t limit);

// The sectors of the menu's test: the middle sector of each of the first three audio tracks.
std::vector<uint32_t> C2ValidationLbas(const disc::DiscToc& toc);

// Why the validation did not run.
enum class C2ValidationStop {
  None,
  NoAudio,  // no audio track to take a sector from
  NoC2,     // the drive reports no C2 errors
};

struct C2ValidationResult {
  disc::Outcome outcome = disc::Outcome::Failed;
  C2ValidationStop stop = C2ValidationStop::None;
  int32_t planned = 0;                // sectors chosen
  std::vector<C2SectorCheck> checks;  // the sectors checked, in order
  int32_t passed = 0;
  bool anyErrors = false;  // some sector showed C2 errors (else only the absence of false ones is shown)
  // The verdict: every chosen sector was checked and passed.
  bool Passed() const { return outcome == disc::Outcome::Done && passed == planned; }
};

// The menu's C2 validation: the middle sector of up to three audio tracks, each checked at the
// four speeds. The speed is back at maximum on every way out.
C2ValidationResult RunC2Validation(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                   const DiagnosticObserver& observer, const disc::CancelCheck& cancelled);

}  // namespace kestrune::diagnostics
