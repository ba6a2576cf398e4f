// The disc read at start-up (TOC, the pregap search at 4x, the hidden-track check) on a 74-minute
// disc of 12 tracks in a 48x drive on simulated time, without pregaps and with 2-second pregaps
// before every track, counted from the virtual drive's journal:
// - "reads": READ CD commands, against the goal ("goal_reads": 200 without pregaps, 400 with);
// - "sectors": the sectors they asked for;
// - "drive_s": the drive time of the whole read, from the journal's time_ms of its commands.
// The pregaps found are checked against the disc's own; a wrong one fails the benchmark.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_disc.hpp"
#include "disc/toc_reader.hpp"
#include "drive/cdb.hpp"
#include "emu/virtual_drive.hpp"

namespace {

using namespace kestrune;

// 12 tracks of 6:10:00 (74 minutes); with pregaps, track 1's INDEX 01 at LBA 150 and two seconds
// of INDEX 00 before each later track.
std::string TwelveTracks(bool pregaps) {
  std::string tracks;
  for (int i = 0; i < 12; ++i) {
    tracks += std::string(i ? ", " : "") + R"({"length": "6:10:00")";
    if (pregaps && i > 0) tracks += R"(, "pregap": 150)";
    tracks += "}";
  }
  return R"({"drive": {"timing": "simulated", "vendor": "NONAME", "product": "CDROM 48X"}, "disc": {)" +
         std::string(pregaps ? R"("firstTrackStart": 150, )" : "") + R"("sessions": [{"tracks": [)" + tracks +
         "]}]}}";
}

void LoadTwelveTracks(benchmark::State& state, bool pregaps, double goal) {
  uint64_t reads = 0, sectors = 0, driveNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench::BenchDisc disc(TwelveTracks(pregaps), "bench-load");
    if (!disc.virtualDrive) {
      state.SkipWithError("the virtual disc could not be loaded");
      return;
    }
    const uint64_t before =
        disc.virtualDrive->Journal().empty() ? 0 : disc.virtualDrive->Journal().back().endNs;
    disc.virtualDrive->ClearJournal();
    disc::DiscToc toc;
    state.ResumeTiming();
    const disc::DiscReadResult r = disc::ReadDisc(disc.drive, toc, {}, {});
    state.PauseTiming();
    if (r.outcome != disc::Outcome::Done || toc.tracks.size() != 12) {
      state.SkipWithError("the disc could not be read");
      return;
    }
    for (size_t i = 0; i < toc.tracks.size(); ++i) {
      const uint32_t expected =
          pregaps && i > 0 ? toc.tracks[i].start - 150 : (i == 0 ? 0 : toc.tracks[i].start);
      if (toc.tracks[i].pregapStart != expected) {
        state.SkipWithError("a pregap was not found exactly");
        return;
      }
    }
    reads = sectors = 0;
    for (const emu::JournalEntry& e : disc.virtualDrive->Journal()) {
      if (e.opcode != drive::opcode::kReadCd) continue;
      ++reads;
      sectors += e.count;
    }
    driveNs = disc.virtualDrive->Journal().back().endNs - before;
    state.ResumeTiming();
  }
  state.counters["reads"] = static_cast<double>(reads);
  state.counters["goal_reads"] = goal;
  state.counters["sectors"] = static_cast<double>(sectors);
  state.counters["drive_s"] = static_cast<double>(driveNs) / 1e9;
  state.SetLabel(reads <= goal ? "goal met" : "GOAL MISSED");
}

void BM_LoadTwelveTracksWithoutPregaps(benchmark::State& state) {
  LoadTwelveTracks(state, false, 200);
}
BENCHMARK(BM_LoadTwelveTracksWithoutPregaps)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadTwelveTracksWithTwoSecondPregaps(benchmark::State& state) {
  LoadTwelveTracks(state, true, 400);
}
BENCHMARK(BM_LoadTwelveTracksWithTwoSecondPregaps)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
