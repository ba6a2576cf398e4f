/*
 * Builds a virtual drive from JSON, opens it as a ScsiDrive and reads its table of contents, so a
 * scan can run against it on simulated time. The journal is cleared after that read, so Commands
 * and LastSpeedAsked report only what the test itself caused. The rest gives tests a scratch
 * folder, file contents, a counted cancel check and a disc description.
 */
#include "scan_setup.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "disc/toc_reader.hpp"
#include "mmc/operations.hpp"

namespace kestrune::test {

ScanSetup::ScanSetup(const std::string& json) {
  emu::LoadResult loaded = emu::LoadVirtualDriveFromJson(json, "scan-disc", "");
  EXPECT_TRUE(loaded.drive) << loaded.error;
  // EXPECT_TRUE records a failure but does not leave the constructor. Without a drive virtual_
  // stays null, so Virtual() and Commands() cannot be used.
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
  // Runs before the members are destroyed, so the installed pointer is dropped while the clock
  // still exists.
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
  // A new folder of this test's own, made with the standard library alone (every system has it).
  static std::atomic<int> counter{0};
  static const unsigned run = std::random_device{}();
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate =
        base / ("kestrune-scans-" + std::to_string(run) + "-" + std::to_string(counter++));
    std::error_code error;
    // create_directory returns false for a folder that already exists, so the next number is tried
    // and the destructor never deletes a folder this object did not create.
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
  }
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
  // Shared, so copies of the returned check advance one count.
  auto calls = std::make_shared<int>(0);
  return [calls, n] { return n > 0 && ++*calls >= n; };
}

std::string ThreeTrackDisc(const std::string& faults, const std::string& drive) {
  // The arguments are pasted in as raw JSON: faults as array elements, drive as object fields.
  // Zero pregaps make the tracks start at 0, 3000 and 6000.
  return R"({"drive": {)" + drive + R"(}, "disc": {"sessions": [{"tracks": [
      {"length": "0:40:00"}, {"length": "0:40:00", "pregap": 0}, {"length": "0:40:00", "pregap": 0}]}]},
      "faults": [)" +
         faults + "]}";
}

}  // namespace kestrune::test
