// The virtual drive: an MMC drive in software serving a virtual disc.
//
// A VirtualDrive lives as long as the program (it keeps the disc, the cache, the event counters
// and the journal across the short-lived and long-lived handles the program opens); each handle is
// a platform::Device obtained from OpenDevice().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/device.hpp"

namespace kestrune::emu {

class VirtualDriveImpl;  // the command interpreter and its disc (virtual_drive.cpp)

// One answered command, for tests that check what the program sent.
struct JournalEntry {
  uint8_t opcode = 0;
  int64_t lba = -1;       // first LBA of a read or seek, -1 when the command has none
  uint32_t count = 0;     // sectors transferred by a read
  uint32_t speedKBs = 0;  // read speed in force when the command ran
  uint8_t senseKey = 0;   // 0 when the command succeeded cleanly
  uint8_t asc = 0;
  uint8_t ascq = 0;
  bool physical = false;  // a read that touched the disc (not served from the cache)
};

enum class Timing { Simulated, Realtime, Instant };

class VirtualDrive {
 public:
  ~VirtualDrive();

  // A new handle on this drive. Handles share the drive's state.
  std::unique_ptr<platform::Device> OpenDevice();

  // "virtual:<name>": the name is the file's base name without extension, or "demo".
  const std::string& Name() const;
  Timing TimingMode() const;

  // Uses this clock for simulated time (the program installs the same one as its clock).
  void UseClock(platform::SimulatedClock* clock);

  // The disc's true content of a sector (what a perfect drive with read offset 0 returns):
  // 2352 bytes of audio or data sector; the true 96 raw P-W subchannel bytes.
  std::vector<uint8_t> TrueSector(int64_t lba) const;
  std::vector<uint8_t> TrueSubchannel(int64_t lba) const;

  const std::vector<JournalEntry>& Journal() const;
  void ClearJournal();

  VirtualDriveImpl& Impl();

 private:
  friend class VirtualDriveFactory;
  explicit VirtualDrive(std::unique_ptr<VirtualDriveImpl> impl);
  std::unique_ptr<VirtualDriveImpl> impl_;
};

struct LoadResult {
  std::shared_ptr<VirtualDrive> drive;  // nullptr on failure
  std::string error;                    // "<file>: <field>: <what is wrong>" on failure
};

// A virtual disc file (.json) or a CUE sheet with its BIN files.
LoadResult LoadVirtualDrive(const std::string& path);
// The same from text already in memory; name is used for messages and as the drive's name;
// baseDir resolves relative image paths.
LoadResult LoadVirtualDriveFromJson(const std::string& json, const std::string& name,
                                    const std::string& baseDir);
// The built-in demo drive and disc (--demo).
LoadResult LoadDemoDrive();

}  // namespace kestrune::emu
