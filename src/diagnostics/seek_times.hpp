// Seek time analysis: up to eleven positions spread over the audio sectors, every ordered pair of
// them timed (three trials, the median kept), and the seeks that stand out.
#pragma once

#include <cstdint>
#include <vector>

#include "diagnostics/diagnostic_common.hpp"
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

// Times the seeks between the positions. False when there is nothing to test, when no sample was
// taken or when the check said stop; true when the report was printed.
bool AnalyzeSeekTimes(drive::ScsiDrive& drive, const disc::DiscToc& toc, std::vector<SeekSample>& samples,
                      const disc::CancelCheck& cancelled);

void PrintSeekTimeReport(const SeekStatistics& stats);

}  // namespace kestrune::diagnostics
