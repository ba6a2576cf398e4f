/*
 * Gives a test a drive that is emulated from a JSON disc description and runs on simulated time.
 * The constructor loads the disc, installs the clock, opens the device and, unless told not to,
 * reads the disc into toc. Tests then compare what the program read with the emulator's true
 * sectors, or count the commands in its journal.
 */
#include "virtual_setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "disc/cdtext.hpp"
#include "disc/toc_reader.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "support/paths.hpp"

namespace kestrune::test {

std::string RipFixturePath(const std::string& name) {
  // From the fixtures folder the build names, not from __FILE__: a compiler cache may make that
  // relative to the build folder.
  return (std::filesystem::path(FixturePath("")) / ".." / "unit" / "rip" / "fixtures" / name).string();
}

std::string RipFixtureText(const std::string& name) {
  return ReadText(RipFixturePath(name));
}

// A failed step returns early and leaves ok_ false, but the test itself runs on, so it has to
// check ok() before using the drive. After a failed load virtual_ is null and Virtual() must not
// be called.
VirtualSetup::VirtualSetup(const std::string& json, const std::string& name, bool readDisc) {
  emu::LoadResult loaded = emu::LoadVirtualDriveFromJson(json, name, RipFixturePath(""));
  EXPECT_TRUE(loaded.drive) << loaded.error;
  if (!loaded.drive) return;
  virtual_ = loaded.drive;
  virtual_->UseClock(&clock);
  platform::InstallClock(&clock);
  drive.handle = virtual_->OpenDevice();
  if (!readDisc) {
    ok_ = true;
    return;
  }
  CaptureStdout quiet;
  const bool read = disc::ReadDisc(drive, toc);
  EXPECT_TRUE(read) << "the disc could not be read";
  if (!read) return;
  (void)disc::ReadCdText(drive, toc);
  disc::ReadIsrcCodes(drive, toc);
  // Drops the commands of the start-up reads, so Count covers what the test itself causes.
  virtual_->ClearJournal();
  ok_ = true;
}

VirtualSetup::~VirtualSetup() {
  // The installed clock is a member of this object, so it is uninstalled here, before the members
  // are destroyed.
  platform::InstallClock(nullptr);
}

std::vector<uint8_t> VirtualSetup::TrueAudio(int64_t first, int64_t last) const {
  std::vector<uint8_t> bytes;
  for (int64_t lba = first; lba <= last; ++lba) {
    const std::vector<uint8_t> sector = virtual_->TrueSector(lba);
    bytes.insert(bytes.end(), sector.begin(), sector.end());
  }
  return bytes;
}

std::vector<uint8_t> VirtualSetup::TrueSubchannel(int64_t first, int64_t last) const {
  std::vector<uint8_t> bytes;
  for (int64_t lba = first; lba <= last; ++lba) {
    const std::vector<uint8_t> sub = virtual_->TrueSubchannel(lba);
    bytes.insert(bytes.end(), sub.begin(), sub.end());
  }
  return bytes;
}

size_t VirtualSetup::Count(uint8_t opcode) const {
  size_t n = 0;
  for (const emu::JournalEntry& e : virtual_->Journal()) n += e.opcode == opcode ? 1 : 0;
  return n;
}

std::string WithReadOffset(std::string json, int32_t offset) {
  const std::string key = "\"readOffset\": 0";
  const size_t at = json.find(key);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) json.replace(at, key.size(), "\"readOffset\": " + std::to_string(offset));
  return json;
}

}  // namespace kestrune::test
