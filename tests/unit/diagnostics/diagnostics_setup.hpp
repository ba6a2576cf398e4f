// A drive and disc record for the tests of the diagnostics: a virtual disc loaded from JSON, on
// simulated time, read as the program reads it at start-up, with the journal emptied afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app_context.hpp"
#include "diagnostics/diagnostic_common.hpp"
#include "disc/toc_reader.hpp"
#include "drive/scsi_drive.hpp"
#include "emu/virtual_drive.hpp"
#include "mmc/operations.hpp"
#include "platform/clock.hpp"
#include "support/capture.hpp"

namespace kestrune::test {

class DiagnosticsSetup {
 public:
  explicit DiagnosticsSetup(const std::string& json) {
    emu::LoadResult loaded = emu::LoadVirtualDriveFromJson(json, "diagnostics.json", "");
    EXPECT_TRUE(loaded.drive) << loaded.error;
    if (!loaded.drive) return;
    virtualDrive = loaded.drive;
    virtualDrive->UseClock(&clock);
    platform::InstallClock(&clock);
    drive.handle = virtualDrive->OpenDevice();
    CaptureStdout quiet;
    ok = disc::ReadDisc(drive, toc);
    EXPECT_TRUE(ok) << "the disc could not be read";
    virtualDrive->ClearJournal();
  }
  ~DiagnosticsSetup() { platform::InstallClock(nullptr); }
  DiagnosticsSetup(const DiagnosticsSetup&) = delete;
  DiagnosticsSetup& operator=(const DiagnosticsSetup&) = delete;

  const std::deque<emu::JournalEntry>& Journal() const { return virtualDrive->Journal(); }
  size_t Count(uint8_t opcode) const {
    return static_cast<size_t>(
        std::count_if(Journal().begin(), Journal().end(),
                      [opcode](const emu::JournalEntry& e) { return e.opcode == opcode; }));
  }
  // The speed the last SET CD SPEED asked for; 0 when none was sent.
  uint32_t LastRequestedSpeed() const {
    for (auto it = Journal().rbegin(); it != Journal().rend(); ++it) {
      if (it->opcode == 0xBB) return it->requestedKBs;
    }
    return 0;
  }
  // READ CD commands whose LBA lies outside every audio range of the disc.
  size_t ReadsOutsideAudio() const {
    const auto ranges = diagnostics::AudioRanges(toc);
    return static_cast<size_t>(
        std::count_if(Journal().begin(), Journal().end(), [&](const emu::JournalEntry& e) {
          if (e.opcode != 0xBE) return false;
          return std::none_of(ranges.begin(), ranges.end(), [&](const diagnostics::AudioRange& r) {
            return e.lba >= r.first && e.lba <= r.last;
          });
        }));
  }

  // The menu's view of this drive and disc, with reports going to folder.
  app::AppContext Context(int32_t speedX, const std::string& folder = {}) {
    return app::AppContext{drive, toc, 'V', folder, speedX, {}, {}};
  }

  ScriptedKeys keys;
  platform::SimulatedClock clock;
  std::shared_ptr<emu::VirtualDrive> virtualDrive;
  drive::ScsiDrive drive;
  disc::DiscToc toc;
  bool ok = false;
};

// A reports folder of the test's own, removed afterwards.
class ReportsFolder {
 public:
  ReportsFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            (std::string("kestrune-diagnostics-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ReportsFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ReportsFolder(const ReportsFolder&) = delete;
  ReportsFolder& operator=(const ReportsFolder&) = delete;
  std::string Path() const { return path_.string(); }
  // The JSON record a diagnostic left there (null when there is none or it does not parse).
  nlohmann::json Json(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) return nullptr;
    return nlohmann::json::parse(in, nullptr, false);
  }

 private:
  std::filesystem::path path_;
};

// A cancel check that says stop at its n-th question (1 = before the first unit).
inline disc::CancelCheck CancelAt(int n) {
  auto asked = std::make_shared<int>(0);
  return [asked, n] { return ++*asked >= n; };
}

}  // namespace kestrune::test
