/*
 * Times reads that jump between positions spread over the audio of the disc and marks the pairs
 * that take unusually long. The positions are tenths of the total audio length, and each ordered
 * pair of them is measured several times and reduced to a median. Statistics over the medians then
 * set the cutoff for abnormal pairs, so they can only be computed once the whole matrix has been
 * measured.
 */
#include "diagnostics/seek_times.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"

namespace kestrune::diagnostics {

namespace {

constexpr int kPositionSteps = 10;  // eleven points: 0 to 10 tenths
// MedianOfThree takes exactly this many times, so the two must change together.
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

// Offsets count audio sectors only, so gaps between the ranges are skipped. One range of 1000
// sectors from LBA 0 gives 0, 100, 200 and so on to 900, then 999.
std::vector<uint32_t> SeekPositions(const std::vector<AudioRange>& ranges) {
  std::vector<uint32_t> positions;
  const uint64_t total = TotalSectors(ranges);
  if (total == 0) return positions;
  for (int i = 0; i <= kPositionSteps; ++i) {
    const auto t = static_cast<uint64_t>(static_cast<double>(i) * static_cast<double>(total) * 0.1);
    // The last step has t equal to the total, one past the final sector; no range holds it, so
    // this default supplies the last LBA.
    uint32_t position = ranges.back().last;
    uint64_t before = 0;
    for (const AudioRange& range : ranges) {
      if (before + range.Length() > t) {
        position = range.first + static_cast<uint32_t>(t - before);
        break;
      }
      before += range.Length();
    }
    // On very short audio several tenths fall on the same sector. Offsets never decrease, so
    // repeats are adjacent and comparing with the previous position is enough: 5 sectors give 5
    // positions, not 11.
    if (positions.empty() || positions.back() != position) positions.push_back(position);
  }
  return positions;
}

double MedianOfThree(double a, double b, double c) {
  std::array<double, 3> v{a, b, c};
  std::sort(v.begin(), v.end());
  return v[1];
}

// Samples already marked by a failed read keep their mark and count as abnormal, and their times
// still enter the mean and deviation.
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
  // Divides by n, not n - 1: 109 samples of 100 ms and one of 210 ms give a mean of 101, a
  // deviation of about 10.4 and a cutoff near 132, so only the slow one is marked.
  s.stdDev = std::sqrt(squares / n);
  s.cutoff = s.mean + 3.0 * s.stdDev;
  for (SeekSample& sample : samples) {
    if (!(sample.time <= s.cutoff)) sample.abnormal = true;
    s.abnormal += sample.abnormal ? 1 : 0;
  }
  return s;
}

SeekTimeResult AnalyzeSeekTimes(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                const DiagnosticObserver& observer, const disc::CancelCheck& cancelled) {
  SeekTimeResult result;
  const std::vector<AudioRange> ranges = AudioRanges(toc);
  if (TotalSectors(ranges) == 0) {
    result.stop = SeekStop::NoAudio;
    return result;
  }
  ScopedReadSpeed speed(drive, drive::kMaxReadSpeed);
  result.positions = SeekPositions(ranges);
  const std::vector<uint32_t>& positions = result.positions;
  if (positions.size() < 2) {
    result.stop = SeekStop::TooFewPositions;
    return result;
  }
  const auto n = static_cast<int32_t>(positions.size());
  // Both directions of a pair are measured separately, so 11 positions make 110 units.
  observer.Started(n * (n - 1));
  (void)ReadOneSector(drive, positions.front());
  (void)ReadOneSector(drive, positions.back());

  const uint32_t limit = ranges.back().last;
  platform::Clock& clock = drive::ClockOf(drive);
  std::vector<SeekSample>& samples = result.samples;
  for (size_t a = 0; a < positions.size(); ++a) {
    for (size_t b = 0; b < positions.size(); ++b) {
      if (a == b) continue;
      if (disc::CancelRequested(cancelled)) {
        result.outcome = disc::Outcome::Cancelled;
        return result;  // the speed goes back to maximum as `speed` ends
      }
      SeekSample sample{positions[a], positions[b], 0.0, false};
      std::array<double, kTrials> times{};
      // The order matters: the cache is emptied first, so the target must come from the disc, then
      // the read at the start position places the head, and only the read of the target is timed.
      for (double& time : times) {
        (void)drive::DefeatCache(drive, positions[b], limit);
        (void)ReadOneSector(drive, positions[a]);
        const uint64_t before = clock.NowNs();
        // One failed trial marks the whole pair, even if the median looks normal.
        if (!ReadOneSector(drive, positions[b])) sample.abnormal = true;
        time = static_cast<double>(clock.NowNs() - before) / 1e6;
      }
      // The median drops a single outlier: 90, 95 and 400 ms give 95.
      sample.time = MedianOfThree(times[0], times[1], times[2]);
      samples.push_back(sample);
      observer.Progress(static_cast<int32_t>(samples.size()), n * (n - 1));
    }
  }
  if (samples.empty()) {
    result.stop = SeekStop::NoSamples;
    return result;
  }
  result.stats = SeekStatisticsOf(samples);
  result.outcome = disc::Outcome::Done;
  return result;
}

}  // namespace kestrune::diagnostics
