// The request block of one SCSI pass-through direct command: SCSI_PASS_THROUGH_DIRECT followed by
// the sense buffer, passed as both input and output of one DeviceIoControl call. 88 bytes on
// 64-bit Windows, 76 on 32-bit; every field is checked at its offset for both.
#pragma once

// windows.h first: the driver headers use its types and do not include it themselves.
// clang-format off
#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/device.hpp"

namespace kestrune::platform::win32 {

struct PassThroughBlock {
  SCSI_PASS_THROUGH_DIRECT request;
  UCHAR sense[kSenseBytes];
};

// Where each field lies, as the driver reads it.
struct PassThroughLayout {
  size_t length, scsiStatus, pathId, targetId, lun, cdbLength, senseInfoLength, dataIn, dataTransferLength,
      timeOutValue, dataBuffer, senseInfoOffset, cdb, request, sense, block;
};
inline constexpr PassThroughLayout kLayout64{0, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 36, 56, 56, 88};
inline constexpr PassThroughLayout kLayout32{0, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 28, 44, 44, 76};
inline constexpr PassThroughLayout kLayout = sizeof(void*) == 8 ? kLayout64 : kLayout32;

static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Length) == kLayout.length);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, ScsiStatus) == kLayout.scsiStatus);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, PathId) == kLayout.pathId);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TargetId) == kLayout.targetId);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Lun) == kLayout.lun);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, CdbLength) == kLayout.cdbLength);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoLength) == kLayout.senseInfoLength);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) == kLayout.dataIn);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == kLayout.dataTransferLength);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == kLayout.timeOutValue);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == kLayout.dataBuffer);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == kLayout.senseInfoOffset);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == kLayout.cdb);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == kLayout.request);
static_assert(offsetof(PassThroughBlock, sense) == kLayout.sense);
static_assert(sizeof(PassThroughBlock) == kLayout.block);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT::Cdb) == 16);

// Fills the block for one command whose data phase uses `data` (the caller's buffer or an aligned
// copy of it; may be null when there is no data).
void BuildPassThroughBlock(const PassThroughRequest& request, void* data, PassThroughBlock& block);

// The outcome of a command whose DeviceIoControl call succeeded: the SCSI status, the sense data
// when the status is not GOOD (as long as the driver says it wrote), and the bytes moved.
PassThroughResult ReadPassThroughResult(const PassThroughBlock& block);

// Memory of `size` bytes inside `storage` whose address satisfies the adapter's alignment mask
// (IOCTL_SCSI_GET_CAPABILITIES: AlignmentMask, 0 for byte alignment).
uint8_t* AlignedBuffer(std::vector<uint8_t>& storage, size_t size, ULONG alignmentMask);

}  // namespace kestrune::platform::win32
