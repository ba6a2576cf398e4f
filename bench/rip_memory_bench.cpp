// Peak memory of a full 80-minute rip with subchannel (standard engine, read-offset correction,
// checksums, and the save when the temporary folder has room), against the image's own size. The
// goal: no more than 1.15 times the image. The virtual drive's own memory (its command journal) is
// counted too, so the figures are an upper bound of what the program needs with a real drive. Peak resident
// memory comes from the system's process status where it offers one (Linux); elsewhere the counters read 0.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "disc/rip_plan.hpp"
#include "disc/toc_reader.hpp"
#include "emu/virtual_drive.hpp"
#include "rip/image_writer.hpp"
#include "rip/offset_correction.hpp"
#include "rip/secure_extraction.hpp"
#include "rip/standard_extraction.hpp"
#include "rip/track_checksums.hpp"

namespace {

using namespace kestrune;

// 80 minutes in twelve tracks of 6:40, a little music and mostly quiet tone (cheap to make).
std::string EightyMinuteDisc() {
  std::string tracks;
  for (int i = 0; i < 12; ++i) {
    if (i > 0) tracks += ", ";
    tracks += R"({"length": "6:40:00", "audio": {"kind": "tone", "frequency": 440}})";
  }
  return R"({"drive": {"timing": "instant", "readOffset": 30}, "disc": {"sessions": [{"tracks": [)" + tracks +
         "]}]}}";
}

// "VmRSS" or "VmHWM" of this process in bytes.
uint64_t ProcessStatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Starts a new peak from the memory in use now.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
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

void FullRip(benchmark::State& state, bool secure) {
  for (auto _ : state) {
    state.PauseTiming();
    auto virtualDrive = emu::LoadVirtualDriveFromJson(EightyMinuteDisc(), "eighty", ".").drive;
    drive::ScsiDrive drive;
    drive.handle = virtualDrive->OpenDevice();
    disc::DiscToc toc;
    (void)disc::ReadToc(drive, toc);
    toc.ripOptions.includeSubchannel = true;
    toc.ripOptions.readOffset = 30;
    const uint64_t imageBytes = uint64_t{*disc::PlannedTotal(disc::PlanRip(toc))} * disc::kSectorWithSubBytes;
    const auto folder = std::filesystem::temp_directory_path() / "kestrune-rip-memory-bench";
    std::filesystem::create_directories(folder);
    const bool save = std::filesystem::space(folder).available > 2 * imageBytes;
    const uint64_t before = ProcessStatusBytes("VmRSS");
    ResetPeak();
    state.ResumeTiming();

    Quiet quiet;
    rip::EngineHooks hooks;
    hooks.cancel = [] { return false; };
    // The virtual drive keeps a journal of every command for tests; a real drive keeps none, so it
    // is emptied as the rip goes (the secure engine's re-reads still add to it).
    hooks.progress = [&virtualDrive](int32_t current, int32_t) {
      if (current % 4096 == 0) virtualDrive->ClearJournal();
    };
    rip::SecureRipLog log;
    const bool read =
        secure ? rip::ExtractSecure(drive, toc, rip::SecurePreset(rip::SecureMode::Standard), log, hooks).ok
               : rip::ExtractStandard(drive, toc, rip::ErrorMode::Abort, hooks).ok;
    rip::ApplyReadOffset(toc, [&drive](int32_t, std::span<uint8_t>) { return false; });
    benchmark::DoNotOptimize(rip::ComputeTrackChecksums(toc));
    const bool saved = save && rip::WriteImage(toc, (folder / "eighty").string());

    state.PauseTiming();
    const uint64_t peak = ProcessStatusBytes("VmHWM");
    std::filesystem::remove_all(folder);
    state.counters["image_MB"] = static_cast<double>(imageBytes) / 1e6;
    state.counters["peak_over_start_MB"] = peak > before ? static_cast<double>(peak - before) / 1e6 : 0.0;
    state.counters["peak_per_image"] = peak > before ? static_cast<double>(peak - before) / imageBytes : 0.0;
    state.counters["read_ok"] = read ? 1 : 0;
    state.counters["saved"] = saved ? 1 : 0;
    state.ResumeTiming();
  }
}

void BM_EightyMinuteStandardRip(benchmark::State& state) {
  FullRip(state, false);
}
BENCHMARK(BM_EightyMinuteStandardRip)->Iterations(1)->Unit(benchmark::kSecond);

void BM_EightyMinuteSecureRip(benchmark::State& state) {
  FullRip(state, true);
}
BENCHMARK(BM_EightyMinuteSecureRip)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
