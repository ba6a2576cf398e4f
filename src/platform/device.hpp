// One opened optical drive, as the operating system (or the virtual drive) offers it.
//
// Everything above platform/ talks to a drive through this interface only: real drives
// (SG_IO on Linux, SCSI pass-through direct on Windows) and the software drive of emu/
// implement it alike.
#pragma once

#include <algorithm>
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

// What a real drive's path is taken to carry when the system does not say: the 64 KiB that
// every USB bridge and ATAPI adapter takes.
inline constexpr uint32_t kAssumedTransferBytes = 64 * 1024;

// The transfer limit a Windows adapter reports (IOCTL_SCSI_GET_CAPABILITIES): its
// MaximumTransferLength, and no more than MaximumPhysicalPages pages, of which a buffer that does
// not start on a page boundary needs one more than its length fills. A figure of 0 says nothing;
// kAssumedTransferBytes when neither says anything.
inline uint32_t TransferLimitOfAdapter(uint32_t maximumTransferLength, uint32_t maximumPhysicalPages,
                                       uint32_t pageBytes) {
  uint64_t limit = maximumTransferLength;
  if (maximumPhysicalPages > 1 && pageBytes > 0) {
    const uint64_t pages = uint64_t{maximumPhysicalPages - 1} * pageBytes;
    limit = limit == 0 ? pages : std::min<uint64_t>(limit, pages);
  }
  if (limit == 0) return kAssumedTransferBytes;
  return static_cast<uint32_t>(std::min<uint64_t>(limit, UINT32_MAX));
}

// The transfer limit of a Linux SCSI device: the block queue's largest request (BLKSECTGET, in
// 512-byte sectors) and the SG_IO reserved buffer (SG_GET_RESERVED_SIZE, bytes), the smaller one;
// a value the system did not give is negative or 0. kAssumedTransferBytes when neither is known.
inline uint32_t TransferLimitOfSgDevice(int64_t blockSectors, int64_t reservedBytes) {
  uint64_t limit = 0;
  if (blockSectors > 0) limit = static_cast<uint64_t>(blockSectors) * 512;
  if (reservedBytes > 0) {
    const auto reserved = static_cast<uint64_t>(reservedBytes);
    limit = limit == 0 ? reserved : std::min(limit, reserved);
  }
  if (limit == 0) return kAssumedTransferBytes;
  return static_cast<uint32_t>(std::min<uint64_t>(limit, UINT32_MAX));
}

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

  // The most data one command may move through the system's path to this drive, in bytes (the
  // adapter's or driver's limit); 0: no limit. A longer transfer fails there as a whole, so the
  // reads above split theirs to it.
  virtual uint32_t MaxTransferBytes() { return 0; }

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
