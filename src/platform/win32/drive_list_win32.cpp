#include <windows.h>

#include "platform/drive_list.hpp"
#include "platform/win32/spti_device.hpp"

namespace kestrune::platform {

// Every drive letter whose root is a CD-ROM type drive, 'A' to 'Z'; the letter is the key.
std::vector<DriveEntry> ListOsDrives() {
  std::vector<DriveEntry> drives;
  const DWORD mask = GetLogicalDrives();
  for (int k = 0; k < 26; ++k) {
    if ((mask & (DWORD{1} << k)) == 0) continue;
    const char letter = static_cast<char>('A' + k);
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    if (GetDriveTypeW(root) != DRIVE_CDROM) continue;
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
