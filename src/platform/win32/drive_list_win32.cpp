#include <windows.h>
#include <winioctl.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/debug.hpp"
#include "platform/drive_list.hpp"
#include "platform/storage_descriptor.hpp"
#include "platform/win32/spti_device.hpp"

namespace kestrune::platform {

namespace {

// \\.\CdRomN numbers may have gaps (a drive unplugged); this many are looked at.
constexpr int kCdRomNumbers = 32;

// A handle without read or write access: enough for the storage queries below, and open to a user
// who may not send commands to the drive.
class QueryHandle {
 public:
  explicit QueryHandle(const std::wstring& path)
      : handle_(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr)) {}
  ~QueryHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  QueryHandle(const QueryHandle&) = delete;
  QueryHandle& operator=(const QueryHandle&) = delete;
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

  std::optional<DWORD> DeviceNumber() const {
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    if (!DeviceIoControl(handle_, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                         &returned, nullptr) ||
        returned < sizeof number || number.DeviceType != FILE_DEVICE_CD_ROM) {
      return std::nullopt;
    }
    return number.DeviceNumber;
  }

  // The bus type and names of the drive; nullopt when the system does not say.
  std::optional<StorageDescriptor> Descriptor() const {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    alignas(8) uint8_t buffer[1024] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(handle_, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer, sizeof buffer,
                         &returned, nullptr)) {
      return std::nullopt;
    }
    return ParseStorageDescriptor(
        std::span<const uint8_t>(buffer, std::min<size_t>(returned, sizeof buffer)));
  }

 private:
  HANDLE handle_;
};

bool IsImageMount(const QueryHandle& handle, const std::string& location) {
  const std::optional<StorageDescriptor> descriptor = handle.Descriptor();
  if (!descriptor || !IsMountedImage(*descriptor)) return false;
  DebugPrintf("drive list: %s is a mounted image (%s %s), left out\n", location.c_str(),
              descriptor->vendor.c_str(), descriptor->product.c_str());
  return true;
}

}  // namespace

// Every drive letter whose root is a CD-ROM type drive, 'A' to 'Z' (the letter is the key), then
// the CD-ROM devices that have no letter (\\.\CdRomN), each without the ISO images Windows mounts.
std::vector<DriveEntry> ListOsDrives() {
  std::vector<DriveEntry> drives;
  std::set<DWORD> lettered;  // device numbers of the drives listed by letter
  const DWORD mask = GetLogicalDrives();
  for (int k = 0; k < 26; ++k) {
    if ((mask & (DWORD{1} << k)) == 0) continue;
    const char letter = static_cast<char>('A' + k);
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    if (GetDriveTypeW(root) != DRIVE_CDROM) continue;
    DriveEntry entry;
    entry.key = letter;
    entry.location = std::string(1, letter) + ":";
    const QueryHandle handle(std::wstring(L"\\\\.\\") + static_cast<wchar_t>(letter) + L":");
    if (handle) {
      if (IsImageMount(handle, entry.location)) continue;
      if (const std::optional<DWORD> number = handle.DeviceNumber()) lettered.insert(*number);
    }
    entry.open = [letter](bool readOnly) { return OpenSptiDevice(letter, readOnly); };
    drives.push_back(std::move(entry));
  }
  for (int n = 0; n < kCdRomNumbers; ++n) {
    const std::wstring path = L"\\\\.\\CdRom" + std::to_wstring(n);
    const QueryHandle handle(path);
    if (!handle) continue;
    const std::optional<DWORD> number = handle.DeviceNumber();
    if (number && lettered.count(*number) != 0) continue;
    DriveEntry entry;
    entry.key = 0;  // numbered on after the letters
    entry.location = "\\\\.\\CdRom" + std::to_string(n);
    if (IsImageMount(handle, entry.location)) continue;
    entry.open = [path](bool readOnly) { return OpenSptiDevice(path.c_str(), readOnly); };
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
