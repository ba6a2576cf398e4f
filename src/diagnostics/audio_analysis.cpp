/*
 * Samples audio sectors across the disc and judges the recorded sound by its waveform.
 * AnalyzeAudioContent takes the audio ranges from the table of contents, gets a stride from
 * PlanAudioSamples, reads one sector per step and passes it to ClassifySector. The flags are added
 * up in an AudioAnalysisResult, which the report function prints at the end. The plan and the scan
 * loop must step through the ranges in the same way, or the announced count and the progress bar
 * would not fit the reads made.
 */
#include "diagnostics/audio_analysis.hpp"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>

#include "drive/sector_read.hpp"
#include "ui/progress.hpp"

namespace kestrune::diagnostics {

namespace {

// A sector of 2,352 bytes holds 1,176 samples of 16 bits, which is 588 for each of the two
// channels.
constexpr size_t kSamples = 1176;
constexpr int kSilenceLimit = 10;
constexpr int kClippedAbove = 11;  // more full-scale samples than this: clipped
// Both limits apply to the mean of the squared samples, not to the level itself: 2,500 is an RMS
// level of 50 and 1,000,000 one of 1,000.
constexpr double kLowLevelFloor = 2500.0;
constexpr double kLowLevelCeiling = 1000000.0;
constexpr double kDcOffsetAbove = 1000.0;

// Samples are little-endian and signed: the bytes 34 12 give 0x1234, and FF FF gives -1. The index
// counts samples, not bytes.
int16_t SampleAt(std::span<const uint8_t> audio, size_t i) {
  return static_cast<int16_t>(static_cast<uint16_t>(audio[2 * i] | (audio[2 * i + 1] << 8)));
}

struct TestText {
  const char* label;
  const char* clean;
  const char* finding;
};
constexpr TestText kSilentText{"Silent sectors:    ", "No silence anomalies detected.",
                               "Sectors with near-zero audio. Usually track gaps or intentional silence."};
constexpr TestText kClippedText{"Clipped sectors:   ", "No digital clipping detected.",
                                "Audio peaks hit max value. May indicate mastering choices or read errors."};
constexpr TestText kLowText{"Low-level sectors: ", "Normal signal levels throughout.",
                            "Very quiet non-silent audio. Often fade-ins/outs or soft passages."};
constexpr TestText kDcText{"DC offset sectors: ", "No DC offset detected.",
                           "Waveform bias detected. Common from mastering equipment or asymmetric audio."};

// A finding gets the ">> " mark when it covers more than a tenth of the samples, with the tenth
// rounded down. For 105 samples the limit is 10, so 10 hits stay unmarked and 11 are marked. With
// nothing sampled the percentage is left out, since it would divide by zero.
void PrintBlock(const TestText& text, int32_t count, int32_t sampled) {
  std::cout << "  " << text.label << count;
  if (sampled > 0) std::cout << " (" << Percent(count, sampled) << "%)";
  std::cout << "\n    ";
  if (count == 0) {
    std::cout << text.clean << "\n";
  } else {
    std::cout << (count > sampled / 10 ? ">> " : "   ") << text.finding << "\n";
  }
}

}  // namespace

SectorWaveform ClassifySector(std::span<const uint8_t> audio) {
  SectorWaveform w;
  // A buffer shorter than a full sector returns with no flag set, which also keeps the sample loop
  // within bounds.
  if (audio.size() < kSamples * 2) return w;
  bool silent = true;
  int fullScale = 0;
  double sumSquares = 0.0;
  double sum[2] = {0.0, 0.0};
  for (size_t i = 0; i < kSamples; ++i) {
    const int s = SampleAt(audio, i);
    // A single sample beyond 10 in either direction is enough to make the sector not silent.
    if (std::abs(s) > kSilenceLimit) silent = false;
    if (s == 32767 || s == -32768) ++fullScale;
    sumSquares += static_cast<double>(s) * s;
    // Even samples belong to one channel and odd ones to the other. They are summed apart so that
    // opposite offsets cannot cancel out: +1,500 and -1,500 give a bias of 1,500, while a common
    // sum would give 0.
    sum[i % 2] += s;
  }
  const double meanSquare = sumSquares / static_cast<double>(kSamples);
  const double bias = std::max(std::fabs(sum[0] / 588.0), std::fabs(sum[1] / 588.0));
  w.silent = silent;
  w.clipped = fullScale > kClippedAbove;
  // Both limits are exclusive. A sector whose samples all sit at +200 or -200 has a mean square of
  // 40,000 and counts as low-level.
  w.lowLevel = !silent && meanSquare > kLowLevelFloor && meanSquare < kLowLevelCeiling;
  w.dcOffset = bias > kDcOffsetAbove;
  return w;
}

AudioSamplePlan PlanAudioSamples(const std::vector<AudioRange>& ranges) {
  AudioSamplePlan plan;
  const uint64_t total = TotalSectors(ranges);
  // The division rounds down, so 250 sectors give a stride of 2 and 199 give 1, which reads each
  // sector. The stride must not become 0, because the scan loop would then stand still.
  plan.stride = total / 100 >= 2 ? static_cast<uint32_t>(total / 100) : 1;
  int64_t planned = 0;
  // Rounds up for each range, because the scan starts again at each range's first sector. Ten
  // sectors at stride 4 need three reads, at offsets 0, 4 and 8.
  for (const AudioRange& r : ranges) planned += (r.Length() + plan.stride - 1) / plan.stride;
  // At least 1, so the progress bar has a total above zero even for an empty list.
  plan.planned = static_cast<int32_t>(std::max<int64_t>(planned, 1));
  return plan;
}

bool AnalyzeAudioContent(drive::ScsiDrive& drive, const disc::DiscToc& toc, AudioAnalysisResult& result,
                         int32_t speedX, const disc::CancelCheck& cancelled) {
  // Clears counts from an earlier run. After a cancel the result holds what was counted up to that
  // point, and no report is printed.
  result = AudioAnalysisResult{};
  ScopedReadSpeed speed(drive, SpeedKBs(speedX));
  const std::vector<AudioRange> ranges = AudioRanges(toc);
  if (TotalSectors(ranges) == 0) {
    std::cout << "No audio tracks to analyze.\n";
    return false;
  }
  const AudioSamplePlan plan = PlanAudioSamples(ranges);
  std::cout << "Sampling ~" << plan.planned << " sectors (every " << plan.stride << ")...\n"
            << "  (Press ESC or Ctrl+C to cancel)\n\n";
  ui::ProgressIndicator progress("  Audio Analysis", 40);
  for (const AudioRange& range : ranges) {
    // The counter is 64 bits wide, so adding the stride near the end of a range cannot wrap round
    // and restart the loop.
    for (uint64_t lba = range.first; lba <= range.last; lba += plan.stride) {
      if (disc::CancelRequested(cancelled)) {
        std::cout << "\n\n*** Analysis cancelled by user ***\n";
        progress.Finish(false);
        return false;
      }
      const auto at = static_cast<uint32_t>(lba);
      const drive::SectorReadResult read = drive::ReadSector(drive, static_cast<int32_t>(at), {});
      if (!read.ok) {
        // A failed read still counts as sampled but sets no waveform flag. The percentages in the
        // report are therefore shares of attempted reads.
        ++result.readFailures;
      } else {
        const SectorWaveform w = ClassifySector(read.Audio());
        // Each flag adds 0 or 1 and they are independent, so one sector can raise several counters
        // and the four need not add up to the number sampled.
        result.silent += w.silent;
        result.clipped += w.clipped;
        result.lowLevel += w.lowLevel;
        result.dcOffset += w.dcOffset;
        // A sector that is merely silent is counted but not listed, as silence is not among the
        // suspicious flags.
        if (w.Suspicious()) result.suspicious.push_back({at, TrackOf(ranges, at)});
      }
      ++result.sampled;
      progress.Update(result.sampled, plan.planned);
    }
  }
  progress.Finish(true);
  // The drive returns to full speed before the report is printed, without waiting for the end of
  // the function.
  speed.Set(drive::kMaxReadSpeed);
  PrintAudioAnalysisReport(result);
  return true;
}

void PrintAudioAnalysisReport(const AudioAnalysisResult& r) {
  std::cout << "\n" << Rule() << "\n           AUDIO CONTENT ANALYSIS REPORT\n" << Rule() << "\n";
  std::cout << "\n--- Scan Summary ---\n"
            << "  Sectors sampled:   " << r.sampled << "\n"
            << "  Read failures:     " << r.readFailures;
  if (r.sampled > 0) std::cout << " (" << Percent(r.readFailures, r.sampled) << "%)";
  std::cout << "\n\n--- Content Analysis ---\n";
  PrintBlock(kSilentText, r.silent, r.sampled);
  PrintBlock(kClippedText, r.clipped, r.sampled);
  PrintBlock(kLowText, r.lowLevel, r.sampled);
  PrintBlock(kDcText, r.dcOffset, r.sampled);
  if (!r.suspicious.empty()) {
    // The list is cut to the first ten in scan order, while the heading also gives the full
    // number.
    const size_t shown = std::min<size_t>(r.suspicious.size(), 10);
    std::cout << "\n--- Suspicious Sectors (" << shown << " of " << r.suspicious.size() << ") ---\n"
              << "  (Sectors flagged for clipping, DC offset, or low level - may need re-read)\n";
    for (size_t i = 0; i < shown; ++i) {
      std::cout << "  LBA " << std::setw(8) << r.suspicious[i].lba << "  (Track " << r.suspicious[i].track
                << ")\n";
    }
  }
  std::cout << "\n--- Note ---\n"
            << "  This scan analyzes audio waveform characteristics, not raw read errors.\n"
            << "  Silence, DC offset, and low-level sectors are common in normal audio\n"
            << "  (track gaps, fade-outs, mastering bias, quiet passages).\n";
  // The closing advice turns on a single failed read: with one or more the flags may point to
  // damage, with none they are put down to the recording.
  if (r.readFailures > 0) {
    std::cout << "  Read failures were detected -- some flags may indicate real damage.\n"
              << "  Cross-reference with C2, disc rot, and multi-pass scans.\n";
  } else {
    std::cout << "  No read failures occurred -- flagged sectors likely reflect original\n"
              << "  recording content rather than disc damage. Cross-reference with C2,\n"
              << "  disc rot, and multi-pass scans for a definitive assessment.\n";
  }
  std::cout << Rule() << "\n";
}

}  // namespace kestrune::diagnostics
