// Offset calibration.
//
// On a 74-minute disc of 12 tracks in a drive missing from the known-drives table (a virtual drive
// that takes no time, read offset +667): how many sectors the calibration reads (each track once,
// with the margins of the largest trial offsets; the counter "reads_over_planned" must stay within
// 1 % of 1), and the CPU time of the search over all 2,401 trial offsets of every track, from
// audio in memory and including the reads from the virtual drive.
//
// Also every trial checksum of one track from one pass (the fast path) against one literal
// checksum per trial offset: the fast path's cost is one pass over the track plus a constant per
// trial; the literal one is a whole pass per trial.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_disc.hpp"
#include "drive/cdb.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/accuraterip.hpp"
#include "identity/offset_checksums.hpp"
#include "identity/offset_detection.hpp"
#include "ui/prompts.hpp"

namespace {

using namespace kestrune;
using identity::kMaxTrialOffset;
using identity::kTrialCount;

constexpr int32_t kReadOffset = 667;

struct CalibrationDisc : bench::BenchDisc {
  std::vector<identity::AccurateRipTrack> tracks;
  std::vector<uint32_t> trueCrcs;  // what the database holds: the checksums of the true audio
  uint64_t audioSectors = 0;
  uint64_t plannedSectors = 0;  // each track with 3 sectors before (not below LBA 0) and 3 after

  CalibrationDisc() : BenchDisc(bench::SeventyFourMinuteDisc(kReadOffset), "bench-74min") {
    if (!tocRead) return;
    tracks = identity::AccurateRipTracks(toc);
    const int64_t margin = 1 + kMaxTrialOffset / static_cast<int64_t>(disc::kFramesPerSector);
    for (const identity::AccurateRipTrack& t : tracks) {
      std::vector<uint8_t> audio;
      audio.reserve(size_t{t.Sectors()} * disc::kSectorBytes);
      for (uint32_t lba = t.start; lba < t.end; ++lba) {
        const std::vector<uint8_t> sector = virtualDrive->TrueSector(lba);
        audio.insert(audio.end(), sector.begin(), sector.begin() + disc::kSectorBytes);
      }
      trueCrcs.push_back(identity::AccurateRipTrackCrc(audio, t.position == 1, t.position == tracks.size()));
      audioSectors += t.Sectors();
      plannedSectors +=
          static_cast<uint64_t>(int64_t{t.end} + margin - std::max<int64_t>(int64_t{t.start} - margin, 0));
    }
  }
};

CalibrationDisc& Disc() {
  static CalibrationDisc disc;
  return disc;
}

// The whole calibration but the download: every track read once from the virtual drive, its 2,401
// trial checksums, and the choice.
void BM_Calibration74MinuteDisc(benchmark::State& state) {
  CalibrationDisc& disc = Disc();
  if (disc.tracks.size() != 12) {
    state.SkipWithError("the virtual disc could not be read");
    return;
  }
  bench::NoKeys noKeys;
  ui::InstallKeySource(&noKeys);
  uint64_t sectorsRead = 0;
  for (auto _ : state) {
    disc.virtualDrive->ClearJournal();
    const identity::OffsetCalibrationResult r =
        identity::CalibrateOffsetAgainstChecksums(disc.drive, disc.tracks, disc.trueCrcs);
    if (!r.found || r.offset != kReadOffset || r.matched != 12) {
      const std::string why = "the calibration did not find the drive's offset: found " +
                              std::to_string(r.found) + ", offset " + std::to_string(r.offset) +
                              ", matched " + std::to_string(r.matched) +
                              (r.outcome == disc::Outcome::Cancelled ? ", cancelled" : "");
      state.SkipWithError(why.c_str());
      break;
    }
    sectorsRead = 0;
    for (const emu::JournalEntry& e : disc.virtualDrive->Journal()) {
      if (e.opcode == drive::opcode::kReadCd && e.senseKey == 0) sectorsRead += e.count;
    }
  }
  ui::InstallKeySource(nullptr);
  state.counters["sectors_read"] = static_cast<double>(sectorsRead);
  state.counters["audio_sectors"] = static_cast<double>(disc.audioSectors);
  state.counters["planned_sectors"] = static_cast<double>(disc.plannedSectors);
  state.counters["reads_over_planned"] =
      static_cast<double>(sectorsRead) / static_cast<double>(disc.plannedSectors);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kTrialCount * disc.tracks.size()));
}
BENCHMARK(BM_Calibration74MinuteDisc)->Unit(benchmark::kMillisecond)->Iterations(3);

// The search alone: the 2,401 trial checksums of each of the 12 tracks from audio in memory (the
// same noise for every track; the cost does not depend on the content), fed in the calibration's
// 26-sector batches, and the match counts.
void BM_TrialOffsetSearch74MinuteDisc(benchmark::State& state) {
  const CalibrationDisc& disc = Disc();
  if (disc.tracks.size() != 12) {
    state.SkipWithError("the virtual disc could not be read");
    return;
  }
  uint32_t longest = 0;
  for (const identity::AccurateRipTrack& t : disc.tracks) longest = std::max(longest, t.Sectors());
  std::vector<uint8_t> audio((size_t{longest} + 6) * disc::kSectorBytes);
  std::mt19937 random(42);
  for (auto& b : audio) b = static_cast<uint8_t>(random());
  const size_t batch = 26 * disc::kSectorBytes;

  for (auto _ : state) {
    std::vector<int32_t> matches(kTrialCount, 0);
    for (const identity::AccurateRipTrack& t : disc.tracks) {
      const uint64_t frames = uint64_t{t.Sectors()} * disc::kFramesPerSector;
      identity::OffsetChecksums checksums(frames, t.position == 1, t.position == disc.tracks.size(),
                                          kMaxTrialOffset);
      const size_t bytes = (size_t{t.Sectors()} + 6) * disc::kSectorBytes;
      const int64_t first = -3 * static_cast<int64_t>(disc::kFramesPerSector);
      for (size_t at = 0; at < bytes; at += batch) {
        const size_t n = std::min(batch, bytes - at);
        checksums.Add(first + static_cast<int64_t>(at / 4), std::span(audio).subspan(at, n));
      }
      const std::vector<uint32_t> crcs = checksums.Finish();
      for (size_t i = 0; i < kTrialCount; ++i) matches[i] += crcs[i] == disc.trueCrcs[t.position - 1];
    }
    benchmark::DoNotOptimize(identity::ChooseCalibratedOffset(matches, 12));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kTrialCount * disc.tracks.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(disc.audioSectors * disc::kSectorBytes));
}
BENCHMARK(BM_TrialOffsetSearch74MinuteDisc)->Unit(benchmark::kMillisecond);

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
    identity::OffsetChecksums checksums(frames, true, false, kMaxTrialOffset);
    // Sector batches of 26, as the calibration reads them.
    const size_t batch = 26 * 588 * 4;
    for (size_t at = 0; at < audio.size(); at += batch) {
      const size_t n = std::min(batch, audio.size() - at);
      checksums.Add(static_cast<int64_t>(at / 4) - kMaxTrialOffset, std::span(audio).subspan(at, n));
    }
    benchmark::DoNotOptimize(checksums.Finish());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kTrialCount));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(audio.size()));
}
BENCHMARK(BM_AllTrialOffsetsOnePass)->Arg(75 * 60)->Arg(75 * 300)->Unit(benchmark::kMillisecond);

// One literal checksum: what each of the 2,401 trials would cost without the fast path.
void BM_OneTrialOffsetLiteral(benchmark::State& state) {
  const uint64_t frames = static_cast<uint64_t>(state.range(0)) * 588;
  const std::vector<uint8_t> audio = RandomAudio(frames);
  for (auto _ : state) benchmark::DoNotOptimize(identity::AccurateRipTrackCrc(audio, true, false));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(audio.size()));
}
BENCHMARK(BM_OneTrialOffsetLiteral)->Arg(75 * 60)->Arg(75 * 300)->Unit(benchmark::kMillisecond);

}  // namespace
