// A drive opened through the Windows SCSI pass-through direct interface (\\.\X:).
#pragma once

#include <memory>

#include "platform/device.hpp"

namespace kestrune::platform {

// readOnly: the short-lived probe handle (read access); otherwise the command handle (read and
// write access). nullptr when the drive cannot be opened.
std::unique_ptr<Device> OpenSptiDevice(char letter, bool readOnly);
// The same for a device path (\\.\CdRom1, for a drive without a letter).
std::unique_ptr<Device> OpenSptiDevice(const wchar_t* path, bool readOnly);

}  // namespace kestrune::platform
