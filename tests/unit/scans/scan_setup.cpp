#include "scan_setup.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "disc/toc_reader.hpp"
#include "mmc/operations.hpp"

namespace kestrune::test {

ScanSetup::ScanSetup(const std::string& json) {
  emu::LoadResult loaded = emu::LoadVirtualDriveFromJson(json, "scan-disc", "");
  EXPECT_TRUE(loaded.drive) << loaded.error;
  if (!loaded.drive) return;
  virtual_ = loaded.drive;
  virtual_->UseClock(&clock);
  platform::InstallClock(&clock);
  drive.handle = virtual_->OpenDevice();
  CaptureStdout quiet;
  const bool read = disc::ReadDisc(drive, toc);
  EXPECT_TRUE(read) << "the disc could not be read";
  if (!read) return;
  virtual_->ClearJournal();
  ok_ = true;
}

ScanSetup::~ScanSetup() {
  platform::InstallClock(nullptr);
}

std::vector<emu::JournalEntry> ScanSetup::Commands(uint8_t opcode) const {
  std::vector<emu::JournalEntry> out;
  for (const emu::JournalEntry& e : virtual_->Journal()) {
    if (e.opcode == opcode) out.push_back(e);
  }
  return out;
}

uint32_t ScanSetup::LastSpeedAsked() const {
  const auto speeds = Commands(mmc::opcode::kSetCdSpeed);
  return speeds.empty() ? 0 : speeds.back().requestedKBs;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-scans-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  EXPECT_FALSE(path_.empty()) << "no temporary folder";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

disc::CancelCheck CancelAtCall(int n) {
  auto calls = std::make_shared<int>(0);
  return [calls, n] { return n > 0 && ++*calls >= n; };
}

std::string ThreeTrackDisc(const std::string& faults, const std::string& drive) {
  return R"({"drive": {)" + drive + R"(}, "disc": {"sessions": [{"tracks": [
      {"length": "0:40:00"}, {"length": "0:40:00", "pregap": 0}, {"length": "0:40:00", "pregap": 0}]}]},
      "faults": [)" +
         faults + "]}";
}

}  // namespace kestrune::test
