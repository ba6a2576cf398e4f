// Extraction engine throughput in sectors per CPU-second against a virtual drive that takes no
// time (so only the program's own work is measured): standard, burst and secure (Standard preset,
// every sector read twice) on a clean disc with subchannel, each writing its image's files as a
// copy does; and the offset correction and the checksum pass over the same image.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "bench_disc.hpp"
#include "disc/rip_plan.hpp"
#include "emu/virtual_drive.hpp"
#include "rip/image_store.hpp"
#include "rip/offset_correction.hpp"
#include "rip/secure_extraction.hpp"
#include "rip/standard_extraction.hpp"
#include "rip/track_checksums.hpp"

namespace {

using namespace kestrune;

// Three minutes of music in three tracks, one with a pregap.
constexpr const char* kDisc = R"({
  "drive": {"timing": "instant"},
  "disc": {"sessions": [{"tracks": [{"length": "1:00:00"}, {"length": "1:00:00", "pregap": 150},
                                    {"length": "0:58:00"}]}]}
})";

struct Bench : bench::BenchDisc {
  disc::RipOptions options;
  bench::ScratchFolder scratch{"kestrune-rip-engines-bench"};
  const std::filesystem::path& folder = scratch.path;

  Bench() : BenchDisc(kDisc, "bench") { options.includeSubchannel = true; }
  // A fresh image for one run (the files of the last one are removed).
  void Open(rip::ImageStore& store) const {
    if (!store.Create((folder / "image").string(), options, disc::PlanRip(toc, options))) std::abort();
  }
  uint32_t Sectors() const { return *disc::PlannedTotal(disc::PlanRip(toc, options)); }
};

// The engines print their banners; the benchmark's own output stays readable without them.
class Quiet {
 public:
  Quiet() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~Quiet() { std::cout.rdbuf(saved_); }

 private:
  std::ostringstream sink_;
  std::streambuf* saved_;
};

rip::EngineHooks NoCancel() {
  rip::EngineHooks hooks;
  hooks.cancel = [] { return false; };
  return hooks;
}

void Report(benchmark::State& state, uint32_t sectors) {
  state.counters["sectors/CPU-s"] = benchmark::Counter(
      static_cast<double>(sectors) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StandardEngine(benchmark::State& state) {
  Bench bench;
  Quiet quiet;
  for (auto _ : state) {
    rip::ImageStore store;
    bench.Open(store);
    benchmark::DoNotOptimize(rip::ExtractStandard(bench.drive, bench.toc, bench.options,
                                                  rip::ErrorMode::Abort, store, NoCancel()));
  }
  Report(state, bench.Sectors());
}
BENCHMARK(BM_StandardEngine)->Unit(benchmark::kMillisecond);

void BM_BurstEngine(benchmark::State& state) {
  Bench bench;
  Quiet quiet;
  for (auto _ : state) {
    rip::ImageStore store;
    bench.Open(store);
    benchmark::DoNotOptimize(rip::ExtractBurst(bench.drive, bench.toc, bench.options, store, NoCancel()));
  }
  Report(state, bench.Sectors());
}
BENCHMARK(BM_BurstEngine)->Unit(benchmark::kMillisecond);

void BM_SecureEngine(benchmark::State& state) {
  Bench bench;
  Quiet quiet;
  const rip::SecureRipSettings settings = rip::SecurePreset(rip::SecureMode::Standard);
  for (auto _ : state) {
    rip::SecureRipLog log;
    rip::ImageStore store;
    bench.Open(store);
    benchmark::DoNotOptimize(
        rip::ExtractSecure(bench.drive, bench.toc, bench.options, settings, store, log, NoCancel()));
  }
  Report(state, bench.Sectors());
}
BENCHMARK(BM_SecureEngine)->Unit(benchmark::kMillisecond);

void BM_OffsetCorrectionAndChecksums(benchmark::State& state) {
  Bench bench;
  Quiet quiet;
  rip::ImageStore store;
  bench.Open(store);
  (void)rip::ExtractBurst(bench.drive, bench.toc, bench.options, store, NoCancel());
  int32_t offset = 667;
  for (auto _ : state) {
    offset = -offset;
    benchmark::DoNotOptimize(rip::ApplyReadOffset(store, offset));
    benchmark::DoNotOptimize(rip::ComputeImageSums(bench.toc, store));
  }
  Report(state, bench.Sectors());
}
BENCHMARK(BM_OffsetCorrectionAndChecksums)->Unit(benchmark::kMillisecond);

}  // namespace
