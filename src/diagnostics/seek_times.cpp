/*
 * Times how long the drive takes to get from one place on the disc to another, over every ordered
 * pair of up to eleven positions. AnalyzeSeekTimes gets the positions from SeekPositions, which
 * spreads them evenly over the audio sectors, and stores the median of three trials for each pair.
 * Once all pairs are done, SeekStatisticsOf derives the cutoff and marks slow samples in the
 * caller's vector, and PrintSeekTimeReport prints the summary.
 */
#include "diagnostics/seek_times.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>

#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"
#include "ui/progress.hpp"

namespace kestrune::diagnostics {

namespace {

constexpr int kPositionSteps = 10;  // eleven points: 0 to 10 tenths
constexpr int kTrials = 3;

// One CD-DA sector, nothing but its main channel.
bool ReadOneSector(drive::ScsiDrive& drive, uint32_t lba) {
  std::array<uint8_t, drive::kAudioSectorBytes> buffer{};
  const drive::Cdb12 cdb =
      drive::ReadCdCdb(static_cast<int32_t>(lba), 1, drive::ExpectedType::CdDa, drive::MainChannel::Full,
                       drive::C2Field::None, drive::SubChannel::None);
  return drive::SendCommandWithSense(drive, cdb, buffer, drive::DataDirection::FromDevice,
                                     drive::kAudioSectorBytes)
      .ReadSucceeded();
}

}  // namespace

// Treats the ranges as one continuous run of sectors and maps each tenth of it back to an LBA.
// With ranges 0-99 and 1000-1099, step 5 gives offset 100, which is past the first range and lands
// on LBA 1000.
std::vector<uint32_t> SeekPositions(const std::vector<AudioRange>& ranges) {
  std::vector<uint32_t> positions;
  const uint64_t total = TotalSectors(ranges);
  // Also keeps ranges.back() below from being called on an empty list.
  if (total == 0) return positions;
  for (int i = 0; i <= kPositionSteps; ++i) {
    const auto t = static_cast<uint64_t>(static_cast<double>(i) * static_cast<double>(total) * 0.1);
    // Step 10 gives an offset equal to the total, which no range holds, so this default supplies
    // the last sector.
    uint32_t position = ranges.back().last;
    uint64_t before = 0;
    for (const AudioRange& range : ranges) {
      if (before + range.Length() > t) {
        position = range.first + static_cast<uint32_t>(t - before);
        break;
      }
      before += range.Length();
    }
    // On very little audio several steps fall on one sector: 5 sectors give 5 positions, not 11.
    // Offsets do not fall from step to step, so comparing with the previous position is enough.
    if (positions.empty() || positions.back() != position) positions.push_back(position);
  }
  return positions;
}

double MedianOfThree(double a, double b, double c) {
  std::array<double, 3> v{a, b, c};
  std::sort(v.begin(), v.end());
  return v[1];
}

// The deviation divides by n, not n - 1. With 109 seeks of 100 ms and one of 210 ms, the mean is
// 101, the deviation about 10.4 and the cutoff about 132.3, so only the long seek is marked.
SeekStatistics SeekStatisticsOf(std::vector<SeekSample>& samples) {
  SeekStatistics s;
  s.count = samples.size();
  if (samples.empty()) return s;
  double sum = 0.0;
  for (const SeekSample& sample : samples) {
    sum += sample.time;
    s.maximum = std::max(s.maximum, sample.time);
  }
  const auto n = static_cast<double>(samples.size());
  s.mean = sum / n;
  double squares = 0.0;
  for (const SeekSample& sample : samples) squares += (sample.time - s.mean) * (sample.time - s.mean);
  s.stdDev = std::sqrt(squares / n);
  s.cutoff = s.mean + 3.0 * s.stdDev;
  for (SeekSample& sample : samples) {
    // Marks are only added: a sample flagged for a failed read keeps its flag and is counted even
    // when its time is below the cutoff.
    if (!(sample.time <= s.cutoff)) sample.abnormal = true;
    s.abnormal += sample.abnormal ? 1 : 0;
  }
  return s;
}

bool AnalyzeSeekTimes(drive::ScsiDrive& drive, const disc::DiscToc& toc, std::vector<SeekSample>& samples,
                      const disc::CancelCheck& cancelled) {
  std::cout << "\n=== Seek Time Analysis ===\n";
  samples.clear();
  const std::vector<AudioRange> ranges = AudioRanges(toc);
  if (TotalSectors(ranges) == 0) {
    std::cout << "No audio tracks to analyze.\n";
    return false;
  }
  ScopedReadSpeed speed(drive, drive::kMaxReadSpeed);
  std::cout << "Testing seek times across disc surface...\n"
            << "  (Press ESC or Ctrl+C to cancel)\n\n";
  const std::vector<uint32_t> positions = SeekPositions(ranges);
  // A single position forms no pair, so there would be nothing to time.
  if (positions.size() < 2) {
    std::cout << "Not enough distinct positions to test.\n";
    return false;
  }
  (void)ReadOneSector(drive, positions.front());
  (void)ReadOneSector(drive, positions.back());

  const uint32_t limit = ranges.back().last;
  const auto n = static_cast<int32_t>(positions.size());
  ui::ProgressIndicator progress("  Seek Test", 40);
  platform::Clock& clock = drive::ClockOf(drive);
  for (size_t a = 0; a < positions.size(); ++a) {
    // Both directions of a pair are separate samples, so eleven positions give 11 × 10 = 110
    // samples and 330 timed reads.
    for (size_t b = 0; b < positions.size(); ++b) {
      if (a == b) continue;
      // Samples finished before a cancel stay in the vector, but without the cutoff marks, which
      // are set only after the last pair.
      if (disc::CancelRequested(cancelled)) {
        std::cout << "\n\n*** Test cancelled by user ***\n";
        progress.Finish(false);
        return false;  // the speed goes back to maximum as `speed` ends
      }
      SeekSample sample{positions[a], positions[b], 0.0, false};
      std::array<double, kTrials> times{};
      // The order matters. The cache is emptied of the target first, then the read at positions[a]
      // brings the head to the starting point, and only the read at positions[b] is timed.
      // Emptying the cache after the first read would move the head away again.
      for (double& time : times) {
        (void)drive::DefeatCache(drive, positions[b], limit);
        (void)ReadOneSector(drive, positions[a]);
        const uint64_t before = clock.NowNs();
        // One failed trial of the three marks the pair, so the median cannot hide it; the time of
        // the failed read still counts.
        if (!ReadOneSector(drive, positions[b])) sample.abnormal = true;
        time = static_cast<double>(clock.NowNs() - before) / 1e6;
      }
      // The median drops a single stray trial: 90, 95 and 400 ms give 95.
      sample.time = MedianOfThree(times[0], times[1], times[2]);
      samples.push_back(sample);
      progress.Update(static_cast<int32_t>(samples.size()), n * (n - 1));
    }
  }
  progress.Finish(true);
  speed.Set(drive::kMaxReadSpeed);
  if (samples.empty()) {
    std::cout << "No seek tests completed.\n";
    return false;
  }
  PrintSeekTimeReport(SeekStatisticsOf(samples));
  return true;
}

void PrintSeekTimeReport(const SeekStatistics& s) {
  std::cout << "\n" << Rule() << "\n              SEEK TIME ANALYSIS REPORT\n" << Rule() << "\n";
  std::cout << "  (Measures head movement speed to detect mechanical or surface issues)\n\n";
  std::cout << "--- Timing Statistics ---\n";
  std::cout << "  Tests performed:  " << s.count << "\n";
  std::cout << "  Average seek:     " << Fixed(s.mean, 1) << " ms";
  // The higher limit must be tested first, or a mean of 250 ms would be reported as merely slow.
  if (s.mean >= 200.0) {
    std::cout << "  (very slow - possible mechanical problem)\n";
  } else if (s.mean >= 100.0) {
    std::cout << "  (slow - may indicate surface issues)\n";
  } else {
    std::cout << "  (normal)\n";
  }
  std::cout << "  Std deviation:    " << Fixed(s.stdDev, 1) << " ms"
            << (s.stdDev > s.mean / 2.0 ? "  (high variability)" : "") << "\n";
  std::cout << "  Maximum seek:     " << Fixed(s.maximum, 1) << " ms\n";
  std::cout << "  Abnormal cutoff:  " << Fixed(s.cutoff, 1) << " ms  (avg + 3 std dev)\n";
  if (s.abnormal > 0) {
    std::cout << "  Abnormal seeks:   " << s.abnormal << " ("
              << Percent(static_cast<int64_t>(s.abnormal), static_cast<int64_t>(s.count)) << "%)\n"
              << "  ** regions where head struggled to read **\n";
  } else {
    std::cout << "  Abnormal seeks:   None - consistent mechanical performance\n";
  }
  std::cout << Rule() << "\n";
}

}  // namespace kestrune::diagnostics
