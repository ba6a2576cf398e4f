// Sectors read by read-offset detection on a 74-minute disc of 12 tracks in a drive missing from
// the known-drives table (read offset +667), counted from the virtual drive's journal:
// - the frame-450 search: the sectors around sector 450 of each track read before the answer
//   ("search_sectors"), and the confirmation on the whole checksum of one track, which runs only
//   when fewer than two tracks settle the offset ("confirm_sectors");
// - the full calibration: every track read once with the margins of the largest trial offsets.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "bench_disc.hpp"
#include "drive/cdb.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/accuraterip_verify.hpp"
#include "identity/offset_detection.hpp"

namespace {

using namespace kestrune;

constexpr int32_t kReadOffset = 667;

struct DetectionDisc : bench::BenchDisc {
  std::vector<identity::AccurateRipTrack> tracks;
  identity::DbarFile file;  // the database's record of the true audio, frame-450 checksums included

  DetectionDisc() : BenchDisc(bench::SeventyFourMinuteDisc(kReadOffset), "bench-74min") {
    if (!tocRead) return;
    tracks = identity::AccurateRipTracks(toc);
    const identity::DiscAudioReader truth = [this](int64_t lba, uint32_t count, std::span<uint8_t> out) {
      for (uint32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> sector = virtualDrive->TrueSector(lba + i);
        std::copy_n(sector.begin(), disc::kSectorBytes, out.begin() + size_t{i} * disc::kSectorBytes);
      }
    };
    identity::DbarRecord record;
    record.header = identity::AccurateRipDiscIdsOf(toc);
    std::vector<uint8_t> sector450(disc::kSectorBytes);
    for (const identity::AccurateRipTrack& t : tracks) {
      truth(int64_t{t.start} + identity::kFrame450Sector, 1, sector450);
      record.entries.push_back(
          {1, identity::TrackCrcsAtShift(truth, tracks, t, 0).v1, identity::Frame450Crc(sector450)});
    }
    file.entrySize = identity::kDbarLongEntryBytes;
    file.records.push_back(record);
  }

  uint64_t SectorsInJournal(size_t from, size_t to) const {
    uint64_t sectors = 0;
    const auto& journal = virtualDrive->Journal();
    for (size_t i = from; i < to && i < journal.size(); ++i) {
      if (journal[i].opcode == drive::opcode::kReadCd && journal[i].senseKey == 0)
        sectors += journal[i].count;
    }
    return sectors;
  }
};

DetectionDisc& Disc() {
  static DetectionDisc disc;
  return disc;
}

void BM_Frame450Search74MinuteDisc(benchmark::State& state) {
  DetectionDisc& disc = Disc();
  if (disc.tracks.size() != 12) {
    state.SkipWithError("the virtual disc could not be read");
    return;
  }
  uint64_t search = 0;
  uint64_t confirm = 0;
  for (auto _ : state) {
    disc.virtualDrive->ClearJournal();
    std::optional<size_t> answer;
    const identity::Frame450Detection r = identity::DetectOffsetFromFrame450(
        disc.drive, disc.tracks, disc.file, {},
        [&](int32_t, const std::string&) { answer = disc.virtualDrive->Journal().size(); });
    if (r.outcome != disc::Outcome::Done || r.offset != kReadOffset || !answer) {
      state.SkipWithError("the frame-450 search did not find the drive's offset");
      break;
    }
    search = disc.SectorsInJournal(0, *answer);
    confirm = disc.SectorsInJournal(*answer, disc.virtualDrive->Journal().size());
  }
  state.counters["search_sectors"] = static_cast<double>(search);
  state.counters["confirm_sectors"] = static_cast<double>(confirm);
  state.counters["sectors_read"] = static_cast<double>(search + confirm);
}
BENCHMARK(BM_Frame450Search74MinuteDisc)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullCalibration74MinuteDisc(benchmark::State& state) {
  DetectionDisc& disc = Disc();
  if (disc.tracks.size() != 12) {
    state.SkipWithError("the virtual disc could not be read");
    return;
  }
  std::vector<uint32_t> expected;
  for (const identity::DbarEntry& e : disc.file.records.front().entries) expected.push_back(e.crc);
  uint64_t sectors = 0;
  for (auto _ : state) {
    disc.virtualDrive->ClearJournal();
    const identity::OffsetCalibrationResult r =
        identity::CalibrateOffsetAgainstChecksums(disc.drive, disc.tracks, expected);
    if (!r.found || r.offset != kReadOffset) {
      state.SkipWithError("the calibration did not find the drive's offset");
      break;
    }
    sectors = disc.SectorsInJournal(0, disc.virtualDrive->Journal().size());
  }
  state.counters["sectors_read"] = static_cast<double>(sectors);
}
BENCHMARK(BM_FullCalibration74MinuteDisc)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
