// Seek time analysis: up to eleven positions spread over the audio sectors, every ordered pair of
// them timed (three trials, the median kept), and the seeks that stand out.
#pragma once

#include <cstdint>
#include <vector>

#include "diagnostics/diagnostic_common.hpp"
#include "diagnostics/diagnostic_observer.hpp"
#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::diagnostics {

struct SeekSample {
  uint32_t from = 0;  // read first, to put the head there
  uint32_t to = 0;    // the timed read
  double time = 0.0;  // median of three trials, ms
  bool abnormal = false;
};

struct SeekStatistics {
  size_t count = 0;
  double mean = 0.0;
  double stdDev = 0.0;
  double maximum = 0.0;
  double cutoff = 0.0;  // mean + 3 standard deviations
  size_t abnormal = 0;  // samples beyond the cutoff and samples whose timed read failed
};

// The positions tested: eleven points at tenths of the audio sectors, the last one the last audio
// sector, a position equal to the one before it left out.
std::vector<uint32_t> SeekPositions(const std::vector<AudioRange>& ranges);

double MedianOfThree(double a, double b, double c);

// Mean, spread, maximum and cutoff of the samples; marks every sample beyond the cutoff abnormal.
SeekStatistics SeekStatisticsOf(std::vector<SeekSample>& samples);

// Why the analysis gave no report.
enum class SeekStop {
  None,
  NoAudio,          // no audio sectors
  TooFewPositions,  // the positions collapse into one
  NoSamples,        // no pair was timed
};

struct SeekTimeResult {
  disc::Outcome outcome = disc::Outcome::Failed;
  SeekStop stop = SeekStop::None;
  std::vector<uint32_t> positions;  // the sectors between which the seeks were timed
  std::vector<SeekSample> samples;  // one per ordered pair timed, in order
  SeekStatistics stats;             // the figures and abnormal marks (Done only)
};

// Times the seeks between the positions at maximum speed (also set back on every way out).
SeekTimeResult AnalyzeSeekTimes(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                const DiagnosticObserver& observer, const disc::CancelCheck& cancelled);

}  // namespace kestrune::diagnostics
