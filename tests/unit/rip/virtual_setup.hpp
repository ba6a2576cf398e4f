// A ScsiDrive backed by the virtual drive, on simulated time, with the disc record read the way
// the program reads it at start-up.
#pragma once

#include <memory>
#include <string>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "drive/scsi_drive.hpp"
#include "emu/virtual_drive.hpp"
#include "platform/clock.hpp"
#include "rip/copy_disc.hpp"
#include "support/capture.hpp"

namespace kestrune::test {

// tests/unit/rip/fixtures/<name>
std::string RipFixturePath(const std::string& name);
std::string RipFixtureText(const std::string& name);

class VirtualSetup {
 public:
  // Loads the virtual disc text, opens the drive and reads the disc (TOC, pregaps, hidden track,
  // CD-TEXT, ISRC). Fails the current test when any of it does not work.
  explicit VirtualSetup(const std::string& json, const std::string& name = "test-disc", bool readDisc = true);
  ~VirtualSetup();
  VirtualSetup(const VirtualSetup&) = delete;
  VirtualSetup& operator=(const VirtualSetup&) = delete;

  bool ok() const { return ok_; }
  // The keyboard of the test: nothing is typed unless the test types it.
  ScriptedKeys keys;
  emu::VirtualDrive& Virtual() { return *virtual_; }
  drive::ScsiDrive drive;
  disc::DiscToc toc;
  disc::RipOptions options;  // the copy settings the shell keeps
  rip::CopyRecord lastCopy;  // what the last copy left
  platform::SimulatedClock clock;

  // The disc's true audio (read offset 0) and subchannel, concatenated over the LBA range.
  std::vector<uint8_t> TrueAudio(int64_t first, int64_t last) const;
  std::vector<uint8_t> TrueSubchannel(int64_t first, int64_t last) const;
  // Journal entries of one operation code.
  size_t Count(uint8_t opcode) const;

 private:
  std::shared_ptr<emu::VirtualDrive> virtual_;
  bool ok_ = false;
};

// Replaces `"readOffset": 0` in a fixture's text.
std::string WithReadOffset(std::string json, int32_t offset);

}  // namespace kestrune::test
