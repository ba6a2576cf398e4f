// A drive opened through the Windows SCSI pass-through direct interface (\\.\X:).
#pragma once

#include <memory>

#include "platform/device.hpp"

namespace kestrune::platform {

// readOnly: the short-lived probe handle (read access); otherwise the command handle (read and
// write access). nullptr when the drive cannot be opened.
std::unique_ptr<Device> OpenSptiDevice(char letter, bool readOnly);

}  // namespace kestrune::platform
