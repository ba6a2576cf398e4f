// The speed comparison: about a hundred sample sectors read at 4x and at 24x, the cache emptied
// before each read, their C2 error counts compared, a rip speed recommended; and whether the
// drive really reads at the speed it was set to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics/diagnostic_observer.hpp"
#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::diagnostics {

inline constexpr uint16_t kLowSpeedKBs = 4 * drive::kKBPerX;    // 704
inline constexpr uint16_t kHighSpeedKBs = 24 * drive::kKBPerX;  // 4224

// A sample sector that showed anything; a count is -1 when that read failed.
struct SpeedSampleResult {
  uint32_t lba = 0;
  int32_t c2At4x = 0;
  int32_t c2At24x = 0;
  bool inconsistent = false;
};

// Either read failed, exactly one of the counts is 0, or one is more than twice the other.
bool ReadingsInconsistent(int32_t c2At4x, int32_t c2At24x);

struct SpeedComparisonSummary {
  int32_t tested = 0;
  int64_t total4x = 0;
  int32_t failures4x = 0;
  int64_t total24x = 0;
  int32_t failures24x = 0;
  int32_t inconsistent = 0;
  bool emptyList = true;
  // Throughput of a timed run of sequential sectors at each speed (x); known when it was measured.
  bool throughputKnown = false;
  double measured4x = 0.0;
  double measured24x = 0.0;
  uint32_t throughputFirst = 0;  // the timed run's first sector
  uint32_t throughputSectors = 0;
};

SpeedComparisonSummary SummarizeSpeedSamples(const std::vector<SpeedSampleResult>& samples, int32_t tested);

struct SpeedRecommendation {
  const char* speed;
  const char* explanation;
};
SpeedRecommendation RecommendRipSpeed(const SpeedComparisonSummary& summary);

// The drive read faster at 4x than half again the speed asked for: the low-speed readings may not
// be low-speed readings at all.
bool IgnoresSpeedLimit(const SpeedComparisonSummary& summary);

// Why the comparison did not run.
enum class SpeedComparisonStop {
  None,
  NoC2,     // the drive reports no C2 errors: there is nothing to compare
  NoAudio,  // no audio sectors
};

struct SpeedComparisonResult {
  disc::Outcome outcome = disc::Outcome::Failed;
  SpeedComparisonStop stop = SpeedComparisonStop::None;
  int32_t planned = 0;                     // sample sectors planned
  std::vector<SpeedSampleResult> samples;  // the sectors that showed anything, in order
  SpeedComparisonSummary summary;          // the figures (Done only)
  SpeedRecommendation recommendation{"", ""};
};

// Runs the comparison. The speed is back at maximum on every way out.
SpeedComparisonResult CompareReadSpeeds(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                        const DiagnosticObserver& observer,
                                        const disc::CancelCheck& cancelled);

}  // namespace kestrune::diagnostics
