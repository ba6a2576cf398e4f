/*
 * Finds a rip speed for a disc by reading sample audio sectors at 4x and again at 24x and
 * comparing their C2 error counts. CompareReadSpeeds runs it: it keeps the sectors that showed
 * anything, sums them with SummarizeSpeedSamples, then has MeasureThroughput time sequential reads
 * to see whether the speed setting takes effect. The report draws its advice from that summary
 * through RecommendRipSpeed and IgnoresSpeedLimit. One ScopedReadSpeed serves the whole run, and
 * the drive is set back to maximum speed on completion and on cancel.
 */
#include "diagnostics/speed_comparison.hpp"

#include <algorithm>
#include <iostream>

#include "diagnostics/diagnostic_common.hpp"
#include "drive/sector_read.hpp"
#include "ui/progress.hpp"
#include "ui/style.hpp"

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

// Sequential reads at the speed set: one sector to put the head in place, then a timed run.
// Returns the speed in x, or a negative value when a read failed.
double MeasuredSpeed(drive::ScsiDrive& drive, uint32_t first, uint32_t count) {
  std::vector<uint8_t> buffer(size_t{kThroughputChunk} * drive::kAudioSectorBytes);
  // This read moves the head before the clock starts, so the seek stays out of the measured time.
  if (!drive::ReadCdSectors(drive, static_cast<int32_t>(first), 1, buffer).ReadSucceeded()) return -1.0;
  platform::Clock& clock = drive::ClockOf(drive);
  const uint64_t before = clock.NowNs();
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(kThroughputChunk, count - done);
    if (!drive::ReadCdSectors(drive, static_cast<int32_t>(first + 1 + done), n, buffer).ReadSucceeded())
      return -1.0;
    done += n;
  }
  const double seconds = static_cast<double>(clock.NowNs() - before) / 1e9;
  // A CD plays 75 sectors a second at 1x, so 150 sectors in half a second give 150 / 0.5 / 75 =
  // 4x. Zero elapsed time counts as a failure.
  return seconds > 0 ? count / seconds / 75.0 : -1.0;
}

// Sets the throughput fields once both speeds have been timed; a failed read at either one leaves
// throughputKnown false. ranges must not be empty, because the longest element is dereferenced at
// once.
void MeasureThroughput(drive::ScsiDrive& drive, const std::vector<AudioRange>& ranges, ScopedReadSpeed& speed,
                       SpeedComparisonSummary& summary) {
  const AudioRange& longest =
      *std::max_element(ranges.begin(), ranges.end(),
                        [](const AudioRange& a, const AudioRange& b) { return a.Length() < b.Length(); });
  if (longest.Length() < 2) return;
  const uint32_t count = std::min(kThroughputSectors, longest.Length() - 1);
  // Centres the run in the range. With 1000 sectors, count is 150 and the offset is (1000 - 150 -
  // 1) / 2 = 424, so the head is placed on sector 424 and sectors 425 to 574 are timed.
  const uint32_t first = longest.first + (longest.Length() - count - 1) / 2;
  double measured[2] = {};
  const uint16_t speeds[2] = {kLowSpeedKBs, kHighSpeedKBs};
  for (int i = 0; i < 2; ++i) {
    speed.Set(speeds[i]);
    drive::ClockOf(drive).SleepMs(kSettleMs);
    measured[i] = MeasuredSpeed(drive, first, count);
    if (measured[i] < 0) return;
  }
  summary.throughputKnown = true;
  summary.measured4x = measured[0];
  summary.measured24x = measured[1];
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

// The first matching rule wins. Failures come first because the totals leave failed reads out and
// can look low without them.
SpeedRecommendation RecommendRipSpeed(const SpeedComparisonSummary& s) {
  if (s.failures4x > 0 || s.failures24x > 0)
    return {"2-4x", "  Read failures detected. Use the slowest reliable speed."};
  if (s.emptyList || (s.total4x == 0 && s.total24x == 0))
    return {"Any (24x safe)", "  Disc reads cleanly at all speeds. No benefit from slowing down."};
  // Totals of 10 and 21 match here, while 10 and 20 fall to the next rule. The division is whole:
  // with 101 sectors tested, 11 inconsistent ones are enough, and with fewer than ten tested a
  // single one is.
  if (2 * s.total4x < s.total24x || s.tested / 10 < s.inconsistent)
    return {"4x", "  Significant error increase at high speed. Slow rip strongly recommended."};
  if (s.total4x < s.total24x)
    return {"8-12x", "  Moderate error increase at high speed. Mid-range speed is a good balance."};
  return {"Any (24x safe)", "  No significant benefit from slower speeds."};
}

// The limit is 6x, and exactly 6.0 does not exceed it. False can also mean that the throughput was
// not measured.
bool IgnoresSpeedLimit(const SpeedComparisonSummary& s) {
  return s.throughputKnown && s.measured4x > 1.5 * 4;
}

bool CompareReadSpeeds(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                       std::vector<SpeedSampleResult>& samples, const disc::CancelCheck& cancelled,
                       SpeedComparisonSummary* out) {
  std::cout << "\n=== Speed Comparison Test ===\n";
  if (!drive::DetectC2Mode(drive)) {
    std::cout << "ERROR: C2 support required.\n";
    return false;
  }
  const std::vector<AudioRange> ranges = AudioRanges(toc);
  const uint64_t total = TotalSectors(ranges);
  if (total == 0) return false;
  // 270000 audio sectors give a stride of 2700 and a plan of 101. The plan is an estimate, because
  // the walk below starts afresh at the first sector of each range.
  const uint64_t stride = total / kTargetSamples >= 2 ? total / kTargetSamples : 1;
  const auto planned = static_cast<int32_t>(std::min<uint64_t>(total / stride + 1, INT32_MAX));
  samples.clear();
  std::cout << "Testing ~" << planned << " sample sectors at 4x vs 24x...\n"
            << "  (Press ESC or Ctrl+C to cancel)\n\n";
  ScopedReadSpeed speed(drive, kLowSpeedKBs);
  ui::ProgressIndicator progress("  Speed Test", 40);
  platform::Clock& clock = drive::ClockOf(drive);
  // The far read of the cache defeat stays on the audio, and is far enough on a short track too.
  const uint32_t limit = ranges.back().last;
  int32_t tested = 0;
  for (const AudioRange& range : ranges) {
    for (uint64_t at = range.first; at <= range.last; at += stride) {
      const auto lba = static_cast<uint32_t>(at);
      if (disc::CancelRequested(cancelled)) {
        std::cout << "\n\n*** Test cancelled by user ***\n";
        speed.Set(drive::kMaxReadSpeed);
        progress.Finish(false);
        return false;
      }
      (void)drive::DefeatCache(drive, lba, limit);
      speed.Set(kLowSpeedKBs);
      clock.SleepMs(kSettleMs);
      const int32_t h = C2CountAt(drive, lba);
      (void)drive::DefeatCache(drive, lba, limit);
      // The cache is defeated a second time above, since this read could otherwise be answered
      // from memory and repeat the 4x result.
      speed.Set(kHighSpeedKBs);
      clock.SleepMs(kSettleMs);
      const int32_t l = C2CountAt(drive, lba);
      // A failed read gives -1, which is not zero, so it is kept as well.
      if (h != 0 || l != 0) samples.push_back({lba, h, l, ReadingsInconsistent(h, l)});
      ++tested;
      progress.Update(tested, planned);
    }
  }
  progress.Finish(true);
  SpeedComparisonSummary summary = SummarizeSpeedSamples(samples, tested);
  MeasureThroughput(drive, ranges, speed, summary);
  speed.Set(drive::kMaxReadSpeed);
  if (out != nullptr) *out = summary;
  PrintSpeedComparisonReport(summary);
  return true;
}

void PrintSpeedComparisonReport(const SpeedComparisonSummary& s) {
  std::cout << "\n" << Rule() << "\n              SPEED COMPARISON REPORT\n" << Rule() << "\n";
  std::cout << "  (Compares read errors at slow vs fast speed to find optimal rip speed)\n\n";
  std::cout << "--- Results ---\n";
  std::cout << "  Sectors tested:       " << s.tested << "\n";
  std::cout << "  Low speed  (4x)  C2:  " << s.total4x;
  if (s.failures4x > 0) std::cout << " (+" << s.failures4x << " read failures)";
  std::cout << "\n  High speed (24x) C2:  " << s.total24x;
  if (s.failures24x > 0) std::cout << " (+" << s.failures24x << " read failures)";
  std::cout << "\n  Inconsistent sectors: " << s.inconsistent;
  if (s.tested > 0) std::cout << " (" << Percent(s.inconsistent, s.tested) << "%)";
  std::cout << "\n";
  // The division needs both totals above zero; two zero totals print no ratio line. Totals of 12
  // and 40 print 3.3x as significantly worse, while a ratio of exactly 3 still counts as similar.
  if (s.total24x > 0 && s.total4x > 0) {
    const double ratio = static_cast<double>(s.total24x) / static_cast<double>(s.total4x);
    std::cout << "  Error ratio (24x/4x): " << Fixed(ratio, 1) << "x"
              << (ratio > 3      ? "  (high speed significantly worse)"
                  : ratio >= 0.5 ? "  (similar at both speeds)"
                                 : "  (low speed worse - unusual)")
              << "\n";
  } else if (s.total24x > 0) {
    std::cout << "  Error ratio (24x/4x): HIGH (errors only at high speed)\n";
  } else if (s.total4x > 0) {
    std::cout << "  Error ratio (24x/4x): <0.1 (errors only at low speed - unusual)\n";
  }
  if (s.throughputKnown) {
    std::cout << "  Measured speed at 4x:  " << Fixed(s.measured4x, 1) << "x\n";
    std::cout << "  Measured speed at 24x: " << Fixed(s.measured24x, 1) << "x\n";
    if (IgnoresSpeedLimit(s)) {
      ui::PrintWarning("** Warning: Drive may be ignoring speed limit **\n");
      std::cout << "  It read faster at 4x than it was set to, so the low-speed readings above\n"
                << "  may not have been taken at a low speed.\n";
    }
  }
  const SpeedRecommendation r = RecommendRipSpeed(s);
  std::cout << "\n--- Recommendation ---\n";
  std::cout << "  Optimal rip speed: " << r.speed << "\n" << r.explanation << "\n";
  std::cout << Rule() << "\n";
}

}  // namespace kestrune::diagnostics
