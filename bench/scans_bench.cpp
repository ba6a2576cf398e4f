// The disc quality scans in CPU time per scanned sector against a virtual drive that takes no
// simulated time, with the reads each scan sends per scanned sector (from the drive's journal) and
// the allocations per scanned sector. BM_DriveReadsOnly sends the C2 scan's commands with nothing
// around them: the drive's own share, to subtract from the scans' figures.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <sstream>

#include "bench_disc.hpp"
#include "drive/sector_read.hpp"
#include "emu/virtual_drive.hpp"
#include "scans/bler_scan.hpp"
#include "scans/c2_scan.hpp"
#include "scans/disc_rot.hpp"
#include "scans/multi_pass.hpp"
#include "scans/surface_map.hpp"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

// Every allocation of the process is counted; new and delete go to malloc and free as a pair (GCC
// cannot see that they belong together once inlined).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace kestrune;

// Three minutes of music in three tracks, with a few damaged sectors.
constexpr const char* kDisc = R"({
  "drive": {"timing": "instant"},
  "disc": {"sessions": [{"tracks": [{"length": "1:00:00"}, {"length": "1:00:00", "pregap": 150},
                                    {"length": "1:00:00"}]}]},
  "faults": [{"lba": "2000-2020", "c2Burst": 12}, {"lba": 9000, "unreadable": true}]
})";

struct Bench : bench::BenchDisc {
  bench::ScratchFolder scratch{"kestrune-scans-bench"};
  const std::filesystem::path& folder = scratch.path;

  Bench() : BenchDisc(kDisc, "bench") {
    virtualDrive->SetJournalCap(16);  // the journal's count is enough here
  }
  uint32_t Sectors() const { return scans::ScanRangeOf(toc).totalSectors; }
};

class Quiet {
 public:
  Quiet() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~Quiet() { std::cout.rdbuf(saved_); }

 private:
  std::ostringstream sink_;
  std::streambuf* saved_;
};

// Runs one scan per iteration and reports per scanned sector: the rate, the commands sent and the
// allocations made.
template <typename Scan>
void Measure(benchmark::State& state, Bench& bench, uint64_t sectorsPerRun, Scan scan) {
  Quiet quiet;
  uint64_t commands = 0, allocated = 0;
  for (auto _ : state) {
    const uint64_t before = bench.virtualDrive->JournalTotal();
    const uint64_t allocatedBefore = allocations.load();
    scan();
    allocated += allocations.load() - allocatedBefore;
    commands += bench.virtualDrive->JournalTotal() - before;
  }
  const double sectors = static_cast<double>(sectorsPerRun) * static_cast<double>(state.iterations());
  state.counters["sectors/CPU-s"] = benchmark::Counter(sectors, benchmark::Counter::kIsRate);
  state.counters["us/sector"] =
      benchmark::Counter(sectors, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["commands/sector"] = static_cast<double>(commands) / sectors;
  state.counters["allocs/sector"] = static_cast<double>(allocated) / sectors;
}

void BM_DriveReadsOnly(benchmark::State& state) {
  Bench bench;
  const scans::ScanRange range = scans::ScanRangeOf(bench.toc);
  drive::SectorRequest request;
  request.c2 = true;
  request.countC2Bytes = true;
  (void)drive::DetectC2Mode(bench.drive);
  Measure(state, bench, bench.Sectors(), [&] {
    for (const scans::ScanTrack& t : range.tracks) {
      for (uint32_t lba = t.first; lba <= t.last; ++lba) {
        benchmark::DoNotOptimize(drive::ReadSector(bench.drive, static_cast<int32_t>(lba), request));
      }
    }
  });
}
BENCHMARK(BM_DriveReadsOnly)->Unit(benchmark::kMillisecond);

void BM_C2Scan(benchmark::State& state) {
  Bench bench;
  Measure(state, bench, bench.Sectors(),
          [&] { benchmark::DoNotOptimize(scans::RunC2ErrorScan(bench.drive, bench.toc, 0, {})); });
}
BENCHMARK(BM_C2Scan)->Unit(benchmark::kMillisecond);

void BM_BlerScan(benchmark::State& state) {
  Bench bench;
  Measure(state, bench, bench.Sectors(),
          [&] { benchmark::DoNotOptimize(scans::RunBlerScan(bench.drive, bench.toc, 0, {})); });
}
BENCHMARK(BM_BlerScan)->Unit(benchmark::kMillisecond);

void BM_DiscRotScan(benchmark::State& state) {
  Bench bench;
  Measure(state, bench, bench.Sectors(),
          [&] { benchmark::DoNotOptimize(scans::RunDiscRotScan(bench.drive, bench.toc, 0, {})); });
}
BENCHMARK(BM_DiscRotScan)->Unit(benchmark::kMillisecond);

void BM_SurfaceMap(benchmark::State& state) {
  Bench bench;
  const std::string path = (bench.folder / "surface_map.txt").string();
  Measure(state, bench, bench.Sectors(), [&] {
    const scans::SurfaceMapRecord record = scans::RunSurfaceMap(bench.drive, bench.toc, 0, {});
    std::string reason;
    benchmark::DoNotOptimize(scans::WriteSurfaceMap(record, path, reason));
  });
}
BENCHMARK(BM_SurfaceMap)->Unit(benchmark::kMillisecond);

// Per sampled sector: about a thousand samples, three passes each.
void BM_MultiPass(benchmark::State& state) {
  Bench bench;
  const scans::MultiPassRecord probe = scans::RunMultiPassVerification(bench.drive, bench.toc, 3, 0, {});
  Measure(state, bench, static_cast<uint64_t>(probe.tested), [&] {
    benchmark::DoNotOptimize(scans::RunMultiPassVerification(bench.drive, bench.toc, 3, 0, {}));
  });
}
BENCHMARK(BM_MultiPass)->Unit(benchmark::kMillisecond);

}  // namespace
