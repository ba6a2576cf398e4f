// The drive list shared by every operating system: the OS drives, then the attached virtual
// drives, each with the key the user types.
#include "platform/drive_list.hpp"

#include <cctype>
#include <mutex>

#include "platform/debug.hpp"

namespace kestrune::platform {

namespace {

struct AttachedDrive {
  std::string location;
  DeviceOpener open;
};

std::mutex& AttachedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<AttachedDrive>& Attached() {
  static std::vector<AttachedDrive> drives;
  return drives;
}

constexpr char kFirstKey = 'D';  // A-C are floppies and the system disk by long habit
constexpr char kLastKey = 'Z';

}  // namespace

void AttachDrive(std::string location, DeviceOpener opener) {
  std::lock_guard lock(AttachedMutex());
  Attached().push_back({std::move(location), std::move(opener)});
}

void DetachAllDrives() {
  std::lock_guard lock(AttachedMutex());
  Attached().clear();
}

std::vector<DriveEntry> ListDrives() {
  std::vector<DriveEntry> drives;
  // OS drives that come with their own letter (Windows) keep it; the others are numbered on from
  // the last key used, so the list stays in key order with the OS drives first.
  char lastKey = kFirstKey - 1;
  for (DriveEntry& entry : ListOsDrives()) {
    if (entry.key == 0) {
      if (lastKey >= kLastKey) {
        DebugPrintf("drive list: no key left for %s\n", entry.location.c_str());
        continue;
      }
      entry.key = static_cast<char>(lastKey + 1);
    }
    if (entry.key > lastKey) lastKey = entry.key;
    drives.push_back(std::move(entry));
  }
  std::lock_guard lock(AttachedMutex());
  for (const AttachedDrive& attached : Attached()) {
    if (lastKey >= kLastKey) {
      DebugPrintf("drive list: no key left for %s\n", attached.location.c_str());
      break;
    }
    lastKey = static_cast<char>(lastKey + 1);
    drives.push_back({lastKey, attached.location, attached.open, false});
  }
  return drives;
}

namespace {
thread_local DeviceOpenError lastOpenError = DeviceOpenError::None;
thread_local DeviceFailure lastOpenFailure = DeviceFailure::None;
thread_local int lastOpenCode = 0;
}  // namespace

DeviceOpenError LastDeviceOpenError() {
  return lastOpenError;
}

void NoteDeviceOpenError(DeviceOpenError error, DeviceFailure failure, int code) {
  lastOpenError = error;
  lastOpenFailure = failure;
  lastOpenCode = code;
}

DeviceFailure LastDeviceOpenFailure() {
  return lastOpenFailure;
}

std::string LastDeviceOpenReason() {
  if (lastOpenFailure != DeviceFailure::None) return DeviceFailureText(lastOpenFailure, lastOpenCode);
  if (lastOpenError == DeviceOpenError::AccessDenied) return DeviceFailureText(DeviceFailure::AccessDenied, 0);
  return lastOpenError == DeviceOpenError::InUse ? "another program is using the drive" : "";
}

std::unique_ptr<Device> OpenDriveByKey(char key, bool readOnly) {
  NoteDeviceOpenError(DeviceOpenError::None);
  const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
  for (const DriveEntry& entry : ListDrives()) {
    if (entry.key == wanted) return entry.open ? entry.open(readOnly) : nullptr;
  }
  return nullptr;
}

}  // namespace kestrune::platform
