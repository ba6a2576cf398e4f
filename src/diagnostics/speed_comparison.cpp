#include "diagnostics/speed_comparison.hpp"

#include <algorithm>

#include "diagnostics/diagnostic_common.hpp"
#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"

namespace kestrune::diagnostics {

namespace {

constexpr uint64_t kTargetSamples = 100;
constexpr uint32_t kSettleMs = 100;
// The throughput run: two seconds of audio in commands of 25 sectors (under 64 KiB each, which
// every pass-through path carries).
constexpr uint32_t kThroughputSectors = 150;
constexpr uint32_t kThroughputChunk = 25;

// The C2 error count of one read, or -1 when it failed.
int32_t C2CountAt(drive::ScsiDrive& drive, uint32_t lba) {
  const drive::SectorReadResult read =
      drive::ReadSector(drive, static_cast<int32_t>(lba), {drive::ExpectedType::CdDa, true, false, false});
  return read.ok ? read.c2Count : -1;
}

// A timed run of sequential sectors at the speed set: before each command the cache is emptied
// and the head put on the command's first sector (neither timed), so every timed command reads
// the disc and no sector comes from what an earlier read left in the drive's buffer. Returns the
// speed in x, or a negative value when a read failed.
double MeasuredSpeed(drive::ScsiDrive& drive, uint32_t first, uint32_t count, uint32_t limit) {
  std::vector<uint8_t> buffer(size_t{kThroughputChunk} * drive::kAudioSectorBytes);
  platform::Clock& clock = drive::ClockOf(drive);
  uint64_t elapsedNs = 0;
  for (uint32_t done = 0; done < count;) {
    const uint32_t at = first + done;
    const uint32_t n = std::min(kThroughputChunk, count - done);
    (void)drive::DefeatCache(drive, at, limit);
    // A drive without SEEK starts the timed read away from it: slower, never faster.
    (void)drive::SendCommand(drive, drive::SeekCdb(at), {}, drive::DataDirection::None);
    const uint64_t before = clock.NowNs();
    if (!drive::ReadCdSectors(drive, static_cast<int32_t>(at), n, buffer).ReadSucceeded()) return -1.0;
    elapsedNs += clock.NowNs() - before;
    done += n;
  }
  const double seconds = static_cast<double>(elapsedNs) / 1e9;
  return seconds > 0 ? count / seconds / 75.0 : -1.0;
}

void MeasureThroughput(drive::ScsiDrive& drive, const std::vector<AudioRange>& ranges, uint32_t limit,
                       ScopedReadSpeed& speed, SpeedComparisonSummary& summary) {
  const AudioRange& longest =
      *std::max_element(ranges.begin(), ranges.end(),
                        [](const AudioRange& a, const AudioRange& b) { return a.Length() < b.Length(); });
  const uint32_t count = std::min(kThroughputSectors, longest.Length());
  const uint32_t first = longest.first + (longest.Length() - count) / 2;
  double measured[2] = {};
  const uint16_t speeds[2] = {kLowSpeedKBs, kHighSpeedKBs};
  for (int i = 0; i < 2; ++i) {
    speed.Set(speeds[i]);
    drive::ClockOf(drive).SleepMs(kSettleMs);
    measured[i] = MeasuredSpeed(drive, first, count, limit);
    if (measured[i] < 0) return;
  }
  summary.throughputKnown = true;
  summary.measured4x = measured[0];
  summary.measured24x = measured[1];
  summary.throughputFirst = first;
  summary.throughputSectors = count;
}

}  // namespace

// h is the 4x count and l the 24x count. Two zeros agree, and so do 10 and 20, but 10 and 21 do
// not. Failures are tested first, as -1 would otherwise be compared as a count; the 64-bit
// products keep the doubling from overflowing.
bool ReadingsInconsistent(int32_t h, int32_t l) {
  if (h < 0 || l < 0) return true;
  if ((h == 0) != (l == 0)) return true;
  return int64_t{l} > 2 * int64_t{h} || int64_t{h} > 2 * int64_t{l};
}

// samples holds just the sectors with an error or a failed read, so the number tested has to be
// passed in. A count of -1 goes to the failures and stays out of the total, which it would lower.
SpeedComparisonSummary SummarizeSpeedSamples(const std::vector<SpeedSampleResult>& samples, int32_t tested) {
  SpeedComparisonSummary s;
  s.tested = tested;
  s.emptyList = samples.empty();
  for (const SpeedSampleResult& r : samples) {
    if (r.c2At4x < 0) {
      ++s.failures4x;
    } else {
      s.total4x += r.c2At4x;
    }
    if (r.c2At24x < 0) {
      ++s.failures24x;
    } else {
      s.total24x += r.c2At24x;
    }
    s.inconsistent += r.inconsistent ? 1 : 0;
  }
  return s;
}

SpeedRecommendation RecommendRipSpeed(const SpeedComparisonSummary& s) {
  if (s.failures4x > 0 || s.failures24x > 0)
    return {"2-4x", "Read failures detected. Use the slowest reliable speed."};
  if (s.emptyList || (s.total4x == 0 && s.total24x == 0))
    return {"Any (24x safe)", "Disc reads cleanly at all speeds. No benefit from slowing down."};
  if (2 * s.total4x < s.total24x || s.tested / 10 < s.inconsistent)
    return {"4x", "Significant error increase at high speed. Slow rip strongly recommended."};
  if (s.total4x < s.total24x)
    return {"8-12x", "Moderate error increase at high speed. Mid-range speed is a good balance."};
  return {"Any (24x safe)", "No significant benefit from slower speeds."};
}

// The limit is 6x, and exactly 6.0 does not exceed it. False can also mean that the throughput was
// not measured.
bool IgnoresSpeedLimit(const SpeedComparisonSummary& s) {
  return s.throughputKnown && s.measured4x > 1.5 * 4;
}

SpeedComparisonResult CompareReadSpeeds(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                        const DiagnosticObserver& observer,
                                        const disc::CancelCheck& cancelled) {
  SpeedComparisonResult result;
  // Audio first: a disc without any says nothing about the drive's C2 reporting.
  const std::vector<AudioRange> ranges = AudioRanges(toc);
  const uint64_t total = TotalSectors(ranges);
  if (total == 0) {
    result.stop = SpeedComparisonStop::NoAudio;
    return result;
  }
  if (!drive::DetectC2Mode(drive)) {
    result.stop = SpeedComparisonStop::NoC2;
    return result;
  }
  const uint64_t stride = total / kTargetSamples >= 2 ? total / kTargetSamples : 1;
  result.planned = static_cast<int32_t>(std::min<uint64_t>(total / stride + 1, INT32_MAX));
  observer.Started(result.planned);
  ScopedReadSpeed speed(drive, kLowSpeedKBs);
  platform::Clock& clock = drive::ClockOf(drive);
  // The far read of the cache defeat stays on the audio, and is far enough on a short track too.
  const uint32_t limit = ranges.back().last;
  int32_t tested = 0;
  for (const AudioRange& range : ranges) {
    for (uint64_t at = range.first; at <= range.last; at += stride) {
      const auto lba = static_cast<uint32_t>(at);
      if (disc::CancelRequested(cancelled)) {
        result.outcome = disc::Outcome::Cancelled;
        result.summary = SummarizeSpeedSamples(result.samples, tested);
        return result;  // the speed goes back to maximum as `speed` ends
      }
      (void)drive::DefeatCache(drive, lba, limit);
      speed.Set(kLowSpeedKBs);
      clock.SleepMs(kSettleMs);
      const int32_t h = C2CountAt(drive, lba);
      (void)drive::DefeatCache(drive, lba, limit);
      speed.Set(kHighSpeedKBs);
      clock.SleepMs(kSettleMs);
      const int32_t l = C2CountAt(drive, lba);
      if (h != 0 || l != 0) result.samples.push_back({lba, h, l, ReadingsInconsistent(h, l)});
      ++tested;
      observer.Progress(tested, result.planned);
    }
  }
  result.summary = SummarizeSpeedSamples(result.samples, tested);
  MeasureThroughput(drive, ranges, limit, speed, result.summary);
  result.recommendation = RecommendRipSpeed(result.summary);
  result.outcome = disc::Outcome::Done;
  return result;
}

}  // namespace kestrune::diagnostics
