// What the drive and disc tests share: the audio ranges they sample, the read speed they set and
// put back, the number formats of their reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::diagnostics {

// One audio track as the tests walk it: from its pregap (LBA 0 for track 1) to its last sector.
// The last track of a session stops before the gap to the next session (disc::LastSectorOf), so no
// test reads the lead-out and lead-in between the sessions of an Enhanced CD.
struct AudioRange {
  size_t tableIndex = 0;
  uint32_t number = 0;
  uint32_t first = 0;  // first LBA sampled
  uint32_t last = 0;   // last LBA, inclusive
  uint32_t pregapStart = 0;
  uint32_t start = 0;  // INDEX 01

  uint32_t Length() const { return last - first + 1; }
  bool InPregap(uint32_t lba) const { return lba >= pregapStart && lba < start; }
};

// The audio tracks in table order; tracks whose range would be empty or reversed are left out.
std::vector<AudioRange> AudioRanges(const disc::DiscToc& toc);
uint64_t TotalSectors(const std::vector<AudioRange>& ranges);
// The number of the first range holding lba; 0 when none does.
uint32_t TrackOf(const std::vector<AudioRange>& ranges, uint32_t lba);

// Progress of a test: units done of the units planned.
using ProgressObserver = std::function<void(int32_t done, int32_t total)>;

inline void Report(const ProgressObserver& progress, int32_t done, int32_t total) {
  if (progress) progress(done, total);
}

// SET CD SPEED value of a multiple of 1x; 0 is the maximum.
uint16_t SpeedKBs(int32_t speedX);

// Sets a read speed and puts the drive back to its maximum on every way out of the test.
class ScopedReadSpeed {
 public:
  ScopedReadSpeed(drive::ScsiDrive& drive, uint16_t kbPerSecond);
  ~ScopedReadSpeed();
  ScopedReadSpeed(const ScopedReadSpeed&) = delete;
  ScopedReadSpeed& operator=(const ScopedReadSpeed&) = delete;
  void Set(uint16_t kbPerSecond);

 private:
  drive::ScsiDrive& drive_;
};

// Fixed notation with the given decimals.
std::string Fixed(double value, int decimals);
// count × 100 ÷ total with one decimal ("12.5").
std::string Percent(int64_t count, int64_t total);
// The rule that frames the reports: 60 "=".
const std::string& Rule();

}  // namespace kestrune::diagnostics
