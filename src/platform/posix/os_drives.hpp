// The optical drives of a Linux system, found in sysfs (or /dev when sysfs is absent).
#pragma once

#include <string>
#include <vector>

#include "platform/drive_list.hpp"

namespace kestrune::platform::posix {

// The srN devices under sysfsRoot/class/block whose SCSI device type is a CD/DVD device (5, or 4
// for the old write-once type), kept when devRoot/srN exists; without that sysfs folder, the srN
// nodes of devRoot. Sorted by N. Each opens devRoot/srN through SG_IO.
std::vector<DriveEntry> ListOpticalDrives(const std::string& sysfsRoot, const std::string& devRoot);

}  // namespace kestrune::platform::posix
