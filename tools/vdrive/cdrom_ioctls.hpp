// The Linux cdrom driver's ioctls (and the two SCSI ones programs ask of an sr device), answered
// as the sr driver answers them: by sending the MMC commands it would send to the drive.
#pragma once

#include "platform/device.hpp"

namespace kestrune::vdrive {

// False for a request that is not one of these; otherwise the ioctl's return value in `result`
// (with errno set when it is -1).
bool AnswerCdromIoctl(platform::Device& device, unsigned long request, void* argument, int& result);

}  // namespace kestrune::vdrive
