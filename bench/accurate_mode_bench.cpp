// Accurate mode against Secure - Standard on the 74-minute disc of 12 tracks, which the database
// holds: the sectors the drive was asked for per sector of the disc (the disc load, the C2
// detection, every read and every cache-defeating read, all from the drive's command journal) and
// the simulated drive time of the whole (load included) against one pass over the disc at the
// drive's top speed (load-s: the share of the disc load); copy-cmds/sector: the read commands of the
// copy alone (after the load) per sector. The drive is simulated at 48x; nothing
// really waits.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

#include "bench_disc.hpp"
#include "disc/rip_plan.hpp"
#include "identity/accuraterip.hpp"
#include "identity/accuraterip_verify.hpp"
#include "mmc/operations.hpp"
#include "platform/clock.hpp"
#include "rip/accurate_extraction.hpp"
#include "rip/copy_disc.hpp"
#include "rip/image_store.hpp"
#include "rip/secure_extraction.hpp"

namespace {

using namespace kestrune;

constexpr uint32_t kTopSpeedX = 48;

std::string SimulatedDisc() {
  std::string json = bench::SeventyFourMinuteDisc(0);
  const std::string instant = R"("timing": "instant")";
  json.replace(json.find(instant), instant.size(), R"("timing": "simulated")");
  return json;
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The database's answer for the disc: one pressing whose sums are those of its true audio.
identity::DbarAnswer DatabaseHolding(emu::VirtualDrive& virtualDrive, const disc::DiscToc& toc) {
  const identity::AccurateRipDiscIds ids = identity::AccurateRipDiscIdsOf(toc);
  const std::vector<identity::AccurateRipTrack> tracks = identity::AccurateRipTracks(toc);
  std::vector<uint8_t> bytes{static_cast<uint8_t>(ids.trackCount)};
  PutLe32(bytes, ids.id1);
  PutLe32(bytes, ids.id2);
  PutLe32(bytes, ids.cddbId);
  for (const identity::AccurateRipTrack& track : tracks) {
    identity::AccurateRipAccumulator sums(uint64_t{track.Sectors()} * disc::kFramesPerSector,
                                          track.position == 1, track.position == tracks.size());
    for (uint32_t lba = track.start; lba < track.end; ++lba) sums.Add(virtualDrive.TrueSector(lba));
    bytes.push_back(20);
    PutLe32(bytes, sums.V1());
    PutLe32(bytes, 0);
  }
  identity::DbarAnswer answer;
  answer.file = identity::ParseDbar(bytes, ids);
  answer.verdict = answer.file.ok() ? identity::DiscVerdict::Known : identity::DiscVerdict::Unavailable;
  return answer;
}

class Quiet {
 public:
  Quiet() : out_(std::cout.rdbuf(sink_.rdbuf())), err_(std::cerr.rdbuf(sink_.rdbuf())) {}
  ~Quiet() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }

 private:
  std::ostringstream sink_;
  std::streambuf* out_;
  std::streambuf* err_;
};

// One copy from the disc load on; `accurate` picks the engine.
void RunCopy(benchmark::State& state, bool accurate) {
  for (auto _ : state) {
    platform::SimulatedClock clock;
    platform::InstallClock(&clock);
    bench::BenchDisc disc(SimulatedDisc(), "bench");
    if (!disc.virtualDrive) std::abort();
    disc.virtualDrive->UseClock(&clock);
    disc.virtualDrive->ClearJournal();
    bench::ScratchFolder scratch("kestrune-accurate-mode-bench");
    const uint64_t start = clock.NowNs();
    disc::DiscToc toc;
    rip::ExtractionResult result;
    uint64_t loaded = start;
    size_t loadEntries = 0;
    {
      Quiet quiet;
      if (!disc::ReadDisc(disc.drive, toc)) std::abort();
      loaded = clock.NowNs();
      loadEntries = disc.virtualDrive->Journal().size();
      disc::RipOptions options;
      options.includeSubchannel = false;
      options.cacheDefeat = true;
      rip::DetectC2Use(disc.drive, options, accurate ? rip::EngineKind::Accurate : rip::EngineKind::Secure);
      const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc, options);
      rip::ImageStore store;
      if (!store.Create((scratch.path / "image").string(), options, plan)) std::abort();
      rip::EngineHooks hooks;
      hooks.cancel = [] { return false; };
      if (accurate) {
        // Taken on the simulated clock's pause: the sums of the true audio are the database's.
        const identity::DbarAnswer answer = DatabaseHolding(*disc.virtualDrive, toc);
        rip::AccurateRunLog log;
        result =
            rip::ExtractAccurate(disc.drive, toc, plan, options, answer, store,
                                 (scratch.path / "reads").string(), log, hooks, rip::ErrorMode::FillSilence);
        if (!log.rereadTracks.empty()) state.SkipWithError("tracks were read again on a clean disc");
      } else {
        rip::SecureRipLog log;
        result =
            rip::ExtractSecure(disc.drive, toc, plan, options, rip::SecurePreset(rip::SecureMode::Standard),
                               store, log, hooks, rip::ErrorMode::FillSilence);
      }
    }
    if (!result.ok()) state.SkipWithError("the copy failed");
    const double driveSeconds = static_cast<double>(clock.NowNs() - start) * 1e-9;
    uint64_t sectorsRead = 0;
    uint64_t copyCommands = 0;
    const auto& journal = disc.virtualDrive->Journal();
    for (size_t i = 0; i < journal.size(); ++i) {
      const emu::JournalEntry& e = journal[i];
      if (e.opcode != mmc::opcode::kReadCd && e.opcode != mmc::opcode::kVendorReadCdDa) continue;
      sectorsRead += e.count;
      if (i >= loadEntries) ++copyCommands;
    }
    const double discSectors = result.planned;
    const double onePass = discSectors / (75.0 * kTopSpeedX);
    state.counters["reads/sector"] = static_cast<double>(sectorsRead) / discSectors;
    state.counters["copy-cmds/sector"] = static_cast<double>(copyCommands) / discSectors;
    state.counters["drive-s"] = driveSeconds;
    state.counters["load-s"] = static_cast<double>(loaded - start) * 1e-9;
    state.counters["one-pass-s"] = onePass;
    state.counters["x-one-pass"] = driveSeconds / onePass;
    platform::InstallClock(nullptr);
  }
}

void BM_AccurateMode(benchmark::State& state) {
  RunCopy(state, true);
}
BENCHMARK(BM_AccurateMode)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SecureStandard(benchmark::State& state) {
  RunCopy(state, false);
}
BENCHMARK(BM_SecureStandard)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
