// One opened optical drive, as the operating system (or the virtual drive) offers it.
//
// Everything above platform/ talks to a drive through this interface only: real drives
// (SG_IO on Linux, SCSI pass-through direct on Windows) and the software drive of emu/
// implement it alike.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/device_error.hpp"

namespace kestrune::platform {

// Direction of the data phase. None and ToDevice share the Windows DataIn value 0.
enum class DataDirection : uint8_t { None, ToDevice, FromDevice };

inline constexpr uint32_t kDefaultCommandTimeoutSeconds = 60;
inline constexpr size_t kSenseBytes = 32;

struct PassThroughRequest {
  std::span<const uint8_t> cdb;  // 6, 10, 12 or 16 bytes
  std::span<uint8_t> buffer;     // data to send or room for data to receive; may be empty
  DataDirection direction = DataDirection::None;
  uint32_t timeoutSeconds = kDefaultCommandTimeoutSeconds;
};

struct PassThroughResult {
  bool osOk = false;                         // false: the OS call itself failed; nothing below is meaningful
  int osError = 0;                           // errno (Linux) or GetLastError (Windows) when osOk is false
  DeviceFailure failure = DeviceFailure::None;  // what osError means, when osOk is false
  uint8_t scsiStatus = 0;                    // 0 GOOD, 2 CHECK CONDITION, ...
  std::array<uint8_t, kSenseBytes> sense{};  // fixed-format sense data
  uint8_t senseLength = 0;                   // valid bytes in sense
  uint32_t transferred = 0;                  // bytes actually moved in the data phase
};

enum class CheckVerifyResult { Ready, NotReady, MediumChanged, OtherError };

class Device {
 public:
  virtual ~Device() = default;

  // Sends one CDB and waits for its completion.
  virtual PassThroughResult PassThrough(const PassThroughRequest& request) = 0;

  // Is a medium present and ready? (IOCTL_STORAGE_CHECK_VERIFY / TEST UNIT READY)
  virtual CheckVerifyResult CheckVerify() = 0;

  // The OS-level TOC used to classify a disc (IOCTL_CDROM_READ_TOC): fills `toc` in the layout of
  // READ TOC format 0 with LBA addresses (4-byte header, 8-byte descriptors, lead-out last) and
  // returns false when no TOC can be read.
  virtual bool ReadOsToc(std::array<uint8_t, 804>& toc) = 0;

  // Vendor and product joined by one blank, trailing blanks removed; empty when unknown.
  virtual std::string ProductName() = 0;

  // Opens the tray (or ejects the disc); true on success.
  virtual bool Eject() = 0;

  // Keeps other programs (AutoPlay, Explorer, players) from sending commands to the drive while a
  // copy runs, until UnlockExclusiveUse or the device is closed. False when the system refuses;
  // the copy then runs as before.
  virtual bool LockExclusiveUse() { return true; }
  virtual void UnlockExclusiveUse() {}

  // The clock that times this drive's commands: the system's for a real drive; a virtual drive on
  // simulated time has its own, which moves as its commands take time. Timings of a drive read it,
  // so two drives of one run never share a clock that only one of them moves.
  virtual Clock& DeviceClock() { return SystemClock(); }
};

}  // namespace kestrune::platform
