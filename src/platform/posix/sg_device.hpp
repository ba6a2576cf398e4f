// A drive opened through the Linux SCSI generic pass-through (ioctl SG_IO on /dev/srN).
#pragma once

#include <scsi/sg.h>

#include <memory>
#include <string>

#include "platform/device.hpp"
#include "platform/drive_list.hpp"

namespace kestrune::platform {

// Opens the device read-only (readOnly: the short-lived probe handle) or read-write (the command
// handle, for exclusive use; read-only when writing is not permitted). nullptr when it cannot be
// opened, with the reason noted for LastDeviceOpenError().
std::unique_ptr<Device> OpenSgDevice(const std::string& path, bool readOnly);

namespace posix {

// The outcome of one SG_IO call: ioctlResult and savedErrno as the call left them, the header as
// the kernel filled it, sense the buffer the header pointed to.
PassThroughResult ResultFromSgHeader(int ioctlResult, int savedErrno, const sg_io_hdr_t& header,
                                     const uint8_t* sense, uint32_t requestedBytes);

// The open's errno as the drive list tells it: EBUSY is a drive another program holds.
DeviceOpenError OpenErrorOf(int error);

// TEST UNIT READY's answer as a check-verify result.
CheckVerifyResult CheckVerifyFromResult(const PassThroughResult& result);

// Descriptor-format sense (response codes 72h/73h) rewritten as fixed format, the form every
// caller reads; fixed-format sense is returned unchanged.
void NormaliseSense(PassThroughResult& result);

}  // namespace posix
}  // namespace kestrune::platform
