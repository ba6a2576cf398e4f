/*
 * Prepares and interprets the memory block exchanged with the Windows SCSI pass-through driver.
 * BuildPassThroughBlock fills it before the DeviceIoControl call, and ReadPassThroughResult takes
 * status, sense and byte count out of the same block afterwards. AlignedBuffer supplies data
 * memory at an address the adapter accepts.
 */
#include "platform/win32/spti_block.hpp"

#include <algorithm>
#include <cstring>

namespace kestrune::platform::win32 {

void BuildPassThroughBlock(const PassThroughRequest& request, void* data, PassThroughBlock& block) {
  block = PassThroughBlock{};
  block.request.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  // A longer command is cut to the 16 bytes of Cdb; the memcpy at the end relies on this clamped
  // length.
  block.request.CdbLength =
      static_cast<UCHAR>(std::min<size_t>(request.cdb.size(), sizeof block.request.Cdb));
  block.request.SenseInfoLength = kSenseBytes;
  // DataIn 0 (to the drive) also serves commands without data.
  block.request.DataIn =
      request.direction == DataDirection::FromDevice ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
  block.request.DataTransferLength =
      request.direction == DataDirection::None ? 0 : static_cast<ULONG>(request.buffer.size());
  block.request.TimeOutValue =
      request.timeoutSeconds != 0 ? request.timeoutSeconds : kDefaultCommandTimeoutSeconds;
  block.request.DataBuffer = block.request.DataTransferLength != 0 ? data : nullptr;
  block.request.SenseInfoOffset = offsetof(PassThroughBlock, sense);
  std::memcpy(block.request.Cdb, request.cdb.data(), block.request.CdbLength);
}

PassThroughResult ReadPassThroughResult(const PassThroughBlock& block) {
  PassThroughResult result;
  result.osOk = true;
  result.scsiStatus = block.request.ScsiStatus;
  if (result.scsiStatus != 0) {
    result.senseLength = static_cast<uint8_t>(std::min<size_t>(block.request.SenseInfoLength, kSenseBytes));
    std::memcpy(result.sense.data(), block.sense, result.senseLength);
  }
  result.transferred = block.request.DataTransferLength;  // the driver writes back what moved
  return result;
}

uint8_t* AlignedBuffer(std::vector<uint8_t>& storage, size_t size, ULONG alignmentMask) {
  const size_t slack = static_cast<size_t>(alignmentMask);
  storage.assign(size + slack + 1, 0);
  const auto address = reinterpret_cast<uintptr_t>(storage.data());
  // Rounds up to a multiple of slack + 1, so the mask must be a power of two minus one. With mask
  // 3, address 0x1001 becomes 0x1004, 3 bytes in; the extra slack leaves room for size bytes after
  // it.
  const uintptr_t aligned = (address + slack) & ~static_cast<uintptr_t>(slack);
  return storage.data() + (aligned - address);
}

}  // namespace kestrune::platform::win32
