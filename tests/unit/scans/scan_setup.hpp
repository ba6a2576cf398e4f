// A ScsiDrive backed by the virtual drive on simulated time, with the disc read the way the program
// reads it at start-up, for the scans' component tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"
#include "emu/virtual_drive.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "support/capture.hpp"

namespace kestrune::test {

class ScanSetup {
 public:
  explicit ScanSetup(const std::string& json);
  ~ScanSetup();
  ScanSetup(const ScanSetup&) = delete;
  ScanSetup& operator=(const ScanSetup&) = delete;

  bool ok() const { return ok_; }
  emu::VirtualDrive& Virtual() { return *virtual_; }
  // Journal entries of one operation code.
  std::vector<emu::JournalEntry> Commands(uint8_t opcode) const;
  // The read speed the last SET CD SPEED asked for (0 when none was sent).
  uint32_t LastSpeedAsked() const;

  ScriptedKeys keys;
  drive::ScsiDrive drive;
  disc::DiscToc toc;
  platform::SimulatedClock clock;

 private:
  std::shared_ptr<emu::VirtualDrive> virtual_;
  bool ok_ = false;
};

// A folder of its own for a test's files, removed with everything in it afterwards.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  // Joined as the program joins the reports folder and a file name (with '\\' on Windows).
  std::string File(const std::string& name) const { return platform::JoinPath(path_, name); }

 private:
  std::string path_;
};

// The bytes of a file ("" when it cannot be read).
std::string FileBytes(const std::string& path);

// A cancel check that says stop at its n-th call (1 = before the first sector); never when n is 0.
disc::CancelCheck CancelAtCall(int n);

// Three audio tracks of 40 seconds (3,000 sectors each) with the given faults and drive fields.
std::string ThreeTrackDisc(const std::string& faults, const std::string& drive = "\"cacheSectors\": 0");

}  // namespace kestrune::test
