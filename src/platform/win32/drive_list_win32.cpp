#include <windows.h>
#include <winioctl.h>

#include <cstddef>

#include "platform/drive_list.hpp"
#include "platform/win32/spti_device.hpp"

namespace kestrune::platform {

namespace {

// A disc image Windows mounted as a drive (Explorer's "Mount" of an ISO) is a CD-ROM drive to
// GetDriveTypeW too; it has no disc to copy.
bool IsMountedImage(char letter) {
  const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(letter), L':', L'\0'};
  // No access asked: the query needs none (and no administrator).
  HANDLE handle =
      CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  STORAGE_DEVICE_DESCRIPTOR descriptor{};
  DWORD returned = 0;
  const bool answered = DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                        &descriptor, sizeof descriptor, &returned, nullptr) != 0;
  CloseHandle(handle);
  return answered && returned >= offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof descriptor.BusType &&
         descriptor.BusType == BusTypeFileBackedVirtual;
}

}  // namespace

// Every drive letter whose root is a CD-ROM type drive, 'A' to 'Z', mounted images aside; the
// letter is the key.
std::vector<DriveEntry> ListOsDrives() {
  std::vector<DriveEntry> drives;
  const DWORD mask = GetLogicalDrives();
  for (int k = 0; k < 26; ++k) {
    if ((mask & (DWORD{1} << k)) == 0) continue;
    const char letter = static_cast<char>('A' + k);
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    if (GetDriveTypeW(root) != DRIVE_CDROM || IsMountedImage(letter)) continue;
    DriveEntry entry;
    entry.key = letter;
    entry.location = std::string(1, letter) + ":";
    entry.open = [letter](bool readOnly) { return OpenSptiDevice(letter, readOnly); };
    drives.push_back(std::move(entry));
  }
  return drives;
}

std::string_view DriveKeyName() {
  return "drive letter";
}

std::string_view DriveAccessDeniedAdvice() {
  return "run Kestrune as administrator";
}

std::string_view DriveAccessNote() {
  return "Note: Administrator privileges are recommended for SCSI pass-through commands.";
}

}  // namespace kestrune::platform
