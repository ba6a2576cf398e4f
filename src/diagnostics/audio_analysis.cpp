/*
 * Samples sectors across the audio ranges and counts those whose waveform looks silent, clipped,
 * faint or off centre. PlanAudioSamples fixes one stride for the disc, AnalyzeAudioContent reads
 * at that stride, and ClassifySector judges each sector read without looking at its neighbours.
 */
#include "diagnostics/audio_analysis.hpp"

#include <cmath>
#include <cstdlib>

#include "drive/sector_read.hpp"

namespace kestrune::diagnostics {

namespace {

// 2,352 bytes hold 1,176 samples of 16 bits, 588 for each of the two channels.
constexpr size_t kSamples = 1176;
constexpr int kSilenceLimit = 10;
constexpr int kClippedAbove = 11;  // more full-scale samples than this: clipped
// Both level limits are mean squares; they equal RMS values of 50 and 1,000.
constexpr double kLowLevelFloor = 2500.0;
constexpr double kLowLevelCeiling = 1000000.0;
constexpr double kDcOffsetAbove = 1000.0;

// Low byte first: FF 7F gives 32767 and 00 80 gives -32768.
int16_t SampleAt(std::span<const uint8_t> audio, size_t i) {
  return static_cast<int16_t>(static_cast<uint16_t>(audio[2 * i] | (audio[2 * i + 1] << 8)));
}

}  // namespace

SectorWaveform ClassifySector(std::span<const uint8_t> audio) {
  SectorWaveform w;
  // Too short a buffer returns with no flag set.
  if (audio.size() < kSamples * 2) return w;
  bool silent = true;
  int fullScale = 0;
  double sumSquares = 0.0;
  double sum[2] = {0.0, 0.0};
  for (size_t i = 0; i < kSamples; ++i) {
    const int s = SampleAt(audio, i);
    if (std::abs(s) > kSilenceLimit) silent = false;
    if (s == 32767 || s == -32768) ++fullScale;
    sumSquares += static_cast<double>(s) * s;
    // Even and odd samples are the two channels, summed apart so that opposite offsets cannot
    // cancel out.
    sum[i % 2] += s;
  }
  const double meanSquare = sumSquares / static_cast<double>(kSamples);
  const double bias = std::max(std::fabs(sum[0] / 588.0), std::fabs(sum[1] / 588.0));
  w.silent = silent;
  w.clipped = fullScale > kClippedAbove;
  w.lowLevel = !silent && meanSquare > kLowLevelFloor && meanSquare < kLowLevelCeiling;
  w.dcOffset = bias > kDcOffsetAbove;
  return w;
}

AudioSamplePlan PlanAudioSamples(const std::vector<AudioRange>& ranges) {
  AudioSamplePlan plan;
  const uint64_t total = TotalSectors(ranges);
  plan.stride = total / 100 >= 2 ? static_cast<uint32_t>(total / 100) : 1;
  int64_t planned = 0;
  // Rounded up per range, as the scan starts afresh at each range's first sector: 10,001 sectors
  // at stride 2,700 take 4 reads.
  for (const AudioRange& r : ranges) planned += (r.Length() + plan.stride - 1) / plan.stride;
  plan.planned = static_cast<int32_t>(std::max<int64_t>(planned, 1));
  return plan;
}

AudioAnalysisResult AnalyzeAudioContent(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speedX,
                                        const AudioAnalysisObserver& observer,
                                        const disc::CancelCheck& cancelled) {
  AudioAnalysisResult result;
  result.speedX = speedX;
  ScopedReadSpeed speed(drive, SpeedKBs(speedX));
  const std::vector<AudioRange> ranges = AudioRanges(toc);
  if (TotalSectors(ranges) == 0) {
    result.outcome = disc::Outcome::Failed;
    result.noAudio = true;
    return result;
  }
  result.plan = PlanAudioSamples(ranges);
  if (observer.started) observer.started(result.plan);
  for (const AudioRange& range : ranges) {
    // The 64-bit counter cannot wrap when the stride carries it past the last sector.
    for (uint64_t lba = range.first; lba <= range.last; lba += result.plan.stride) {
      if (disc::CancelRequested(cancelled)) {
        result.outcome = disc::Outcome::Cancelled;
        return result;
      }
      const auto at = static_cast<uint32_t>(lba);
      const drive::SectorReadResult read = drive::ReadSector(drive, static_cast<int32_t>(at), {});
      if (!read.ok) {
        // A failed read still counts as sampled below, but adds to no waveform count.
        ++result.readFailures;
      } else {
        const SectorWaveform w = ClassifySector(read.Audio());
        result.silent += w.silent;
        result.clipped += w.clipped;
        result.lowLevel += w.lowLevel;
        result.dcOffset += w.dcOffset;
        if (w.Suspicious()) result.suspicious.push_back({at, TrackOf(ranges, at)});
      }
      ++result.sampled;
      Report(observer.progress, result.sampled, result.plan.planned);
    }
  }
  return result;
}

}  // namespace kestrune::diagnostics
