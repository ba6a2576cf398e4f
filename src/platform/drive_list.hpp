// The optical drives the program can use: those the operating system knows (Windows: drive letters
// of type CD-ROM; Linux: the /dev/srN nodes that are CD/DVD devices) followed by the virtual drives
// attached at start-up. Each entry carries the one-character key the user types to pick it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.hpp"

namespace kestrune::platform {

// Opens a device. readOnly: a short-lived probe handle (drive listing, disc status); otherwise the
// long-lived command handle. Returns nullptr when the drive cannot be opened.
using DeviceOpener = std::function<std::unique_ptr<Device>(bool readOnly)>;

struct DriveEntry {
  char key = 0;          // 'A'..'Z'; on Windows the drive letter
  std::string location;  // "/dev/sr0", "D:" or "virtual:<name>"
  DeviceOpener open;
  // Shown and chosen by its device path, not by its key (Linux drives: /dev/sr0); the key stays
  // the program's own handle on it.
  bool byName = false;
};

// Adds a drive that the OS does not know (the virtual drives). Attached drives follow the OS drives.
void AttachDrive(std::string location, DeviceOpener opener);

// Forgets every attached drive (tests).
void DetachAllDrives();

// The OS drives (looked up afresh on every call) followed by the attached ones, keys assigned.
std::vector<DriveEntry> ListDrives();

// Opens the drive whose key is `key` in ListDrives(); nullptr when there is none or it fails.
std::unique_ptr<Device> OpenDriveByKey(char key, bool readOnly);

// Why the last open of a drive on this thread failed, as far as the system said: InUse when
// another program holds the drive (the command handle is opened for exclusive use), AccessDenied
// when this user may not send it commands. An opener notes it; OpenDriveByKey clears it first.
enum class DeviceOpenError { None, InUse, AccessDenied, Other };
DeviceOpenError LastDeviceOpenError();
// failure and code: what the system said, when it said more (see LastDeviceOpenFailure).
void NoteDeviceOpenError(DeviceOpenError error, DeviceFailure failure = DeviceFailure::None, int code = 0);
// The system's reason for the last failed open on this thread: its kind (None when no open failed
// or the opener did not say) and its words.
DeviceFailure LastDeviceOpenFailure();
std::string LastDeviceOpenReason();

// The OS drives alone, as location + opener (implemented per operating system).
std::vector<DriveEntry> ListOsDrives();

// The words this system's users know: what the key of a drive is called ("drive letter" on
// Windows, "drive key" on Linux, where the keys stand beside the device names), and what a user
// needs to send commands to a drive.
std::string_view DriveKeyName();
std::string_view DriveAccessNote();
// What a user whom the system refused a drive can do ("run Kestrune as administrator").
std::string_view DriveAccessDeniedAdvice();

}  // namespace kestrune::platform
