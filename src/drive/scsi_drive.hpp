// The open drive and the one way to talk to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/device.hpp"

namespace kestrune::drive {

// How the sector reads ask for C2 information (set by DetectC2Mode).
enum class C2Mode : int { None = 0, ErrorPointers = 1, ErrorBlock = 2, Plextor = 3 };

inline constexpr uint16_t kMaxReadSpeed = 0xFFFF;
inline constexpr uint16_t kKBPerX = 176;  // "1x"

struct ScsiDrive {
  std::unique_ptr<platform::Device> handle;  // nullptr = closed (the invalid handle)
  uint16_t readSpeed = kMaxReadSpeed;        // kB/s last sent with SetReadSpeed
  C2Mode c2Mode = C2Mode::None;
  // The drive rejected both READ CD forms of C2 information: C2 reads go out without them.
  bool c2Rejected = false;
  // Frames a cache-defeating seek moves away, from the buffer size the drive reports; 0 until the
  // first cache defeat asks for it (see CacheDefeatDistance). Reset whenever a drive is opened.
  uint32_t cacheDefeatDistance = 0;
  // The buffer of the batch reads (ReadSectorBatch), kept so that a copy allocates it once.
  std::vector<uint8_t> batchBuffer;
};

using platform::DataDirection;

// The clock that times this drive (see platform::Device::DeviceClock); the system's when closed.
inline platform::Clock& ClockOf(const ScsiDrive& drive) {
  return drive.handle ? drive.handle->DeviceClock() : platform::SystemClock();
}

// The outcome of one command: the OS call, the SCSI status and the sense data, never hidden state.
struct CommandResult {
  bool sent = false;  // false: closed drive, nothing was sent
  bool osOk = false;  // the OS call itself worked
  int osError = 0;
  platform::DeviceFailure osFailure = platform::DeviceFailure::None;  // what osError means
  uint8_t status = 0;       // SCSI status
  uint8_t senseKey = 0;     // low 4 bits of sense byte 2
  uint8_t asc = 0;          // sense byte 12
  uint8_t ascq = 0;         // sense byte 13
  bool senseValid = false;  // the drive returned sense data (fixed or descriptor format)
  // The sense's information field is valid: for a failed read, the LBA of the sector it failed on.
  bool informationValid = false;
  uint32_t information = 0;
  uint32_t transferred = 0;
  uint32_t required = 0;  // bytes the caller needs; a shorter transfer is a failure (0: any)

  // GOOD, or CHECK CONDITION with NO SENSE or RECOVERED ERROR (the data is valid). A CHECK
  // CONDITION without sense data is not taken for NO SENSE.
  [[nodiscard]] bool Succeeded() const {
    if (!sent || !osOk || transferred < required) return false;
    if (status == 0) return true;
    return status == 2 && senseValid && senseKey <= 1;
  }
  // Succeeded, or the drive reports RECOVERED ERROR whatever the status (sector reads count
  // these as read).
  [[nodiscard]] bool ReadSucceeded() const {
    return Succeeded() || (sent && osOk && transferred >= required && senseValid && senseKey == 1);
  }
};

// The bytes of `buffer` the drive actually sent.
inline std::span<const uint8_t> ReceivedBytes(const std::vector<uint8_t>& buffer, const CommandResult& r) {
  return std::span<const uint8_t>(buffer).first(std::min<size_t>(r.transferred, buffer.size()));
}

// Sense key, ASC and ASCQ of fixed-format sense data (70h/71h); descriptor format (72h/73h) is
// read too. Only the bytes given are trusted; what is missing reads as 0.
struct SenseFields {
  uint8_t senseKey = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  bool informationValid = false;  // VALID bit (fixed) or an information descriptor (descriptor format)
  uint32_t information = 0;       // its low 32 bits
};
SenseFields ParseSense(std::span<const uint8_t> sense);

// Opens the drive with the key shown in the drive list; true when the handle is valid.
[[nodiscard]] bool OpenDrive(ScsiDrive& drive, char key);
void CloseDrive(ScsiDrive& drive);
// Leaving a drive for good: sets it back to its maximum read speed when another one was set, then
// closes it. Does nothing to a closed drive.
void ReleaseDrive(ScsiDrive& drive);

// Sends a CDB (6, 10 or 12 bytes); buffer holds the data to send or room for the data to receive.
[[nodiscard]] bool SendCommand(ScsiDrive& drive, std::span<const uint8_t> cdb, std::span<uint8_t> buffer,
                               DataDirection direction);
// The same, returning status and sense for callers that need them.
// required: bytes of the answer the caller needs (see CommandResult::required).
[[nodiscard]] CommandResult SendCommandWithSense(ScsiDrive& drive, std::span<const uint8_t> cdb,
                                                 std::span<uint8_t> buffer, DataDirection direction,
                                                 uint32_t required = 0);

// The two-pass read of a response that starts with its own length: send the command with an
// allocation of headerBytes, read the length field (2 bytes big-endian at 0 when lengthFieldBytes is
// 2, 4 bytes when 4), then send it again for length + lengthFieldBytes bytes (at most maxBytes).
// makeCdb builds the command for a given allocation length. `out` gets the bytes actually
// transferred of the second pass (never more than the length field promises). False when either
// command fails or the header is too short; `result` (optional) holds the last command's outcome.
using CdbForAllocation = std::function<std::vector<uint8_t>(uint16_t allocation)>;
[[nodiscard]] bool ReadLengthPrefixed(ScsiDrive& drive, const CdbForAllocation& makeCdb, uint16_t headerBytes,
                                      uint8_t lengthFieldBytes, uint16_t maxBytes, std::vector<uint8_t>& out,
                                      CommandResult* result = nullptr);

// SET CD SPEED; stores the speed in readSpeed whatever the drive answers. kB/s, 0xFFFF = maximum.
void SetReadSpeed(ScsiDrive& drive, uint16_t kbPerSecond);

// True when the open drive answers the storage check-verify request with a disc ready.
[[nodiscard]] bool MediumPresent(ScsiDrive& drive);
// The answer itself (TEST UNIT READY): ready, no disc (not ready), a changed medium, or an error;
// OtherError for a closed drive.
[[nodiscard]] platform::CheckVerifyResult CheckMedium(ScsiDrive& drive);

// INQUIRY vendor (bytes 8-15) and product (16-31), trailing blanks removed.
[[nodiscard]] bool ReadInquiry(ScsiDrive& drive, std::string& vendor, std::string& product);
// The same with the product revision (bytes 32-35).
[[nodiscard]] bool ReadInquiry(ScsiDrive& drive, std::string& vendor, std::string& product,
                               std::string& revision);

// Text of an INQUIRY field with trailing blanks and NULs removed, control characters made '?'.
std::string TrimInquiryText(std::span<const uint8_t> field);

// Plextor drives offer the vendor READ CD-DA with C2 (vendor text of 7+ characters naming them).
bool IsPlextorVendor(const std::string& vendor);

std::string SenseKeyName(uint8_t senseKey);
std::string DescribeAscAscq(uint8_t asc, uint8_t ascq);

}  // namespace kestrune::drive
