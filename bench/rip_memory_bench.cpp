// Peak memory of a full 80-minute copy with subchannel (standard and secure engine, the image
// written to its files as it is read, read-offset correction, checksums, the save and the logs)
// when the temporary folder has room for the image. The goal: the peak does not grow with the disc
// and stays within 64 MiB above what the program used before the copy (peak_over_start_MiB). The
// virtual drive's own memory (its command journal, emptied as the copy goes) is counted too, so the
// figures are an upper bound of what the program needs with a real drive. Peak resident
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
#include "rip/engine_report.hpp"
#include "rip/image_store.hpp"
#include "rip/image_writer.hpp"
#include "rip/offset_correction.hpp"
#include "rip/rip_logs.hpp"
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

// Empties the virtual drive's journal every few thousand sectors, in every phase of the copy.
class JournalTrim : public rip::EngineObserver {
 public:
  explicit JournalTrim(emu::VirtualDrive& drive) : drive_(drive) {}
  void Progress(uint32_t current, uint32_t) override { Trim(current); }
  void PassProgress(uint32_t done, uint32_t) override { Trim(done); }

 private:
  void Trim(uint32_t count) {
    if (count % 4096 == 0) drive_.ClearJournal();
  }
  emu::VirtualDrive& drive_;
};

void FullRip(benchmark::State& state, bool secure) {
  for (auto _ : state) {
    state.PauseTiming();
    auto virtualDrive = emu::LoadVirtualDriveFromJson(EightyMinuteDisc(), "eighty", ".").drive;
    drive::ScsiDrive drive;
    drive.handle = virtualDrive->OpenDevice();
    disc::DiscToc toc;
    (void)disc::ReadToc(drive, toc);
    disc::RipOptions options;
    options.includeSubchannel = true;
    options.readOffset = 30;
    const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc, options);
    const uint64_t imageBytes = uint64_t{*disc::PlannedTotal(plan)} * disc::kSectorWithSubBytes;
    const auto folder = std::filesystem::temp_directory_path() / "kestrune-rip-memory-bench";
    std::filesystem::create_directories(folder);
    const bool room = std::filesystem::space(folder).available > 2 * imageBytes;
    const std::string base = (folder / "eighty").string();
    const uint64_t before = ProcessStatusBytes("VmRSS");
    ResetPeak();
    state.ResumeTiming();

    bool read = false;
    bool saved = false;
    if (room) {
      Quiet quiet;
      rip::ImageStore store;
      JournalTrim trim(*virtualDrive);
      rip::EngineHooks hooks;
      hooks.observer = &trim;
      hooks.cancel = [] { return false; };
      rip::SecureRipLog log;
      rip::ExtractionResult result;
      if (store.Create(base, options, plan)) {
        result = secure ? rip::ExtractSecure(drive, toc, options,
                                             rip::SecurePreset(rip::SecureMode::Standard), store, log, hooks)
                        : rip::ExtractStandard(drive, toc, options, rip::ErrorMode::Abort, store, hooks);
      }
      read = result.ok();
      const bool corrected = read && rip::ApplyReadOffset(store, options.readOffset);
      const std::optional<rip::ImageSums> sums = corrected ? rip::ComputeImageSums(toc, store) : std::nullopt;
      saved = sums && rip::SaveImage(toc, store, base);
      if (saved) {
        (void)rip::WriteSectorLog(result.timings, base + ".log");
        (void)rip::WriteSecureLog(log, base + "_secure.log");
      }
    }

    state.PauseTiming();
    const uint64_t peak = ProcessStatusBytes("VmHWM");
    std::filesystem::remove_all(folder);
    constexpr double kMiB = 1024.0 * 1024.0;
    state.counters["image_MiB"] = static_cast<double>(imageBytes) / kMiB;
    state.counters["peak_over_start_MiB"] = peak > before ? static_cast<double>(peak - before) / kMiB : 0.0;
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
