// Offset calibration: every trial checksum of a track from one pass (the fast path) against one
// literal checksum per trial offset. The fast path's cost is one pass over the track plus a
// constant per trial; the literal one is a whole pass per trial.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "identity/accuraterip.hpp"
#include "identity/offset_checksums.hpp"
#include "identity/offset_detection.hpp"

namespace {

using kestrune::identity::kMaxTrialOffset;

std::vector<uint8_t> RandomAudio(size_t frames) {
  std::vector<uint8_t> bytes(frames * 4);
  std::mt19937 random(42);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// One track of state.range(0) sectors with the margins of the largest trial offsets.
void BM_AllTrialOffsetsOnePass(benchmark::State& state) {
  const uint64_t frames = static_cast<uint64_t>(state.range(0)) * 588;
  const std::vector<uint8_t> audio = RandomAudio(frames + 2 * kMaxTrialOffset);
  for (auto _ : state) {
    kestrune::identity::OffsetChecksums checksums(frames, true, false, kMaxTrialOffset);
    // Sector batches of 26, as the calibration reads them.
    const size_t batch = 26 * 588 * 4;
    for (size_t at = 0; at < audio.size(); at += batch) {
      const size_t n = std::min(batch, audio.size() - at);
      checksums.Add(static_cast<int64_t>(at / 4) - kMaxTrialOffset, std::span(audio).subspan(at, n));
    }
    benchmark::DoNotOptimize(checksums.Finish());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kestrune::identity::kTrialCount));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(audio.size()));
}
BENCHMARK(BM_AllTrialOffsetsOnePass)->Arg(75 * 60)->Arg(75 * 300)->Unit(benchmark::kMillisecond);

// One literal checksum: what each of the 2,401 trials would cost without the fast path.
void BM_OneTrialOffsetLiteral(benchmark::State& state) {
  const uint64_t frames = static_cast<uint64_t>(state.range(0)) * 588;
  const std::vector<uint8_t> audio = RandomAudio(frames);
  for (auto _ : state) benchmark::DoNotOptimize(kestrune::identity::AccurateRipTrackCrc(audio, true, false));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(audio.size()));
}
BENCHMARK(BM_OneTrialOffsetLiteral)->Arg(75 * 60)->Arg(75 * 300)->Unit(benchmark::kMillisecond);

}  // namespace
