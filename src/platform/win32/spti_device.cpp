#include "platform/win32/spti_device.hpp"

#include "platform/drive_list.hpp"

// windows.h first: the driver headers use its types and do not include it themselves.
// clang-format off
#include <windows.h>
#include <winioctl.h>
#include <ntddcdrm.h>
#include <ntddscsi.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printable_text.hpp"
#include "platform/win32/spti_block.hpp"

namespace kestrune::platform {

namespace {

constexpr size_t kMaxCdbBytes = 16;

// The CD-ROM class driver's exclusive access (Windows Vista on); mingw-w64's headers lack it.
constexpr DWORD kIoctlCdromExclusiveAccess =
    CTL_CODE(IOCTL_CDROM_BASE, 0x0017, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
enum ExclusiveAccessRequest : int {
  kExclusiveAccessQueryState,
  kExclusiveAccessLock,
  kExclusiveAccessUnlock
};
constexpr ULONG kLockIgnoreVolume = 0x1;      // lock even with a file system mounted (an Enhanced CD)
constexpr ULONG kNoMediaNotifications = 0x2;  // no AutoPlay for the locked drive
struct ExclusiveAccess {
  ExclusiveAccessRequest request;
  ULONG flags;
};
struct ExclusiveLock {
  ExclusiveAccess access;
  UCHAR callerName[64];
};

// Locks the drive for this program: AutoPlay, Explorer and players then send it no commands of
// their own (which would come between the reads or change the speed). Best effort: a drive or a
// system that does not lock is used as it is.
bool LockCdromExclusive(HANDLE handle) {
  for (const ULONG flags : {kNoMediaNotifications, kNoMediaNotifications | kLockIgnoreVolume}) {
    ExclusiveLock lock{};
    lock.access.request = kExclusiveAccessLock;
    lock.access.flags = flags;
    std::memcpy(lock.callerName, "Kestrune", sizeof "Kestrune");
    DWORD returned = 0;
    if (DeviceIoControl(handle, kIoctlCdromExclusiveAccess, &lock, sizeof lock, nullptr, 0, &returned,
                        nullptr))
      return true;
  }
  return false;
}

void UnlockCdromExclusive(HANDLE handle) {
  ExclusiveLock unlock{};
  unlock.access.request = kExclusiveAccessUnlock;
  std::memcpy(unlock.callerName, "Kestrune", sizeof "Kestrune");
  DWORD returned = 0;
  DeviceIoControl(handle, kIoctlCdromExclusiveAccess, &unlock, sizeof unlock, nullptr, 0, &returned, nullptr);
}

// Stops at the first NUL or at size, whichever comes first, so text without a terminator is not
// read past its end. Only trailing spaces are trimmed.
std::string TrimmedText(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  std::string out = PrintableText(std::string_view(text, length));  // the console must not be steered by it
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class SptiDevice final : public Device {
 public:
  explicit SptiDevice(HANDLE handle) : handle_(handle) {
    // The alignment the adapter needs for data buffers (byte alignment when it does not say) and
    // the most one command may move (many USB and ATAPI adapters take 64 or 128 KiB).
    IO_SCSI_CAPABILITIES capabilities{};
    DWORD returned = 0;
    uint32_t maxLength = 0;
    uint32_t maxPages = 0;
    if (DeviceIoControl(handle_, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &capabilities, sizeof capabilities,
                        &returned, nullptr)) {
      if (returned >= offsetof(IO_SCSI_CAPABILITIES, AlignmentMask) + sizeof capabilities.AlignmentMask)
        alignmentMask_ = capabilities.AlignmentMask;
      if (returned >=
          offsetof(IO_SCSI_CAPABILITIES, MaximumPhysicalPages) + sizeof capabilities.MaximumPhysicalPages) {
        maxLength = capabilities.MaximumTransferLength;
        maxPages = capabilities.MaximumPhysicalPages;
      }
    }
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    maxTransferBytes_ = TransferLimitOfAdapter(maxLength, maxPages, system.dwPageSize);
  }
  ~SptiDevice() override {
    UnlockExclusiveUse();
    CloseHandle(handle_);
  }
  SptiDevice(const SptiDevice&) = delete;
  SptiDevice& operator=(const SptiDevice&) = delete;

  PassThroughResult PassThrough(const PassThroughRequest& request) override {
    PassThroughResult result;
    if (request.cdb.empty() || request.cdb.size() > kMaxCdbBytes || request.buffer.size() > ULONG_MAX) {
      result.osError = ERROR_INVALID_PARAMETER;
      result.failure = DeviceFailure::Rejected;
      return result;
    }
    // The adapter reads and writes the data where it lies: memory that misses its alignment goes
    // through an aligned copy.
    const bool hasData = request.direction != DataDirection::None && !request.buffer.empty();
    uint8_t* data = request.buffer.data();
    const bool bounce = hasData && (reinterpret_cast<uintptr_t>(data) & alignmentMask_) != 0;
    if (bounce) {
      data = win32::AlignedBuffer(bounce_, request.buffer.size(), alignmentMask_);
      if (request.direction == DataDirection::ToDevice)
        std::memcpy(data, request.buffer.data(), request.buffer.size());
    }
    win32::PassThroughBlock block{};
    win32::BuildPassThroughBlock(request, data, block);
    DWORD returned = 0;
    if (!DeviceIoControl(handle_, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block, sizeof block,
                         &returned, nullptr)) {
      result.osError = static_cast<int>(GetLastError());
      result.failure = ClassifyWindowsError(static_cast<uint32_t>(result.osError));
      return result;
    }
    result = win32::ReadPassThroughResult(block);
    if (bounce && request.direction == DataDirection::FromDevice) {
      std::memcpy(request.buffer.data(), data, std::min<size_t>(result.transferred, request.buffer.size()));
    }
    return result;
  }

  CheckVerifyResult CheckVerify() override {
    DWORD returned = 0;
    if (DeviceIoControl(handle_, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0, &returned, nullptr)) {
      return CheckVerifyResult::Ready;
    }
    switch (GetLastError()) {
      case ERROR_NOT_READY:
        return CheckVerifyResult::NotReady;
      case ERROR_MEDIA_CHANGED:
        return CheckVerifyResult::MediumChanged;
      default:
        return CheckVerifyResult::OtherError;
    }
  }

  bool ReadOsToc(std::array<uint8_t, 804>& toc) override {
    toc.fill(0);
    // The _EX form can answer in LBA form, the layout the callers read.
    CDROM_READ_TOC_EX request{};
    request.Format = CDROM_READ_TOC_EX_FORMAT_TOC;
    request.Msf = FALSE;
    request.SessionTrack = 1;
    DWORD returned = 0;
    // A reply under 4 bytes counts as a failure too, and the array is cleared again so that no
    // partial answer is left in it.
    if (!DeviceIoControl(handle_, IOCTL_CDROM_READ_TOC_EX, &request, sizeof request, toc.data(),
                         static_cast<DWORD>(toc.size()), &returned, nullptr) ||
        returned < 4) {
      toc.fill(0);
      return false;
    }
    return true;
  }

  std::string ProductName() override {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    alignas(8) char buffer[1024] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(handle_, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer, sizeof buffer,
                         &returned, nullptr)) {
      return "";
    }
    const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer);
    // Text offsets count from the start of the buffer. With 100 bytes returned, offset 90 leaves
    // at most 10 characters to read; offset 0, or 100 and above, yields an empty string.
    const size_t limit = std::min<size_t>(returned, sizeof buffer);
    auto textAt = [&](DWORD offset) -> std::string {
      if (offset == 0 || offset >= limit) return "";
      return TrimmedText(buffer + offset, limit - offset);
    };
    const std::string vendor = textAt(descriptor->VendorIdOffset);
    const std::string product = textAt(descriptor->ProductIdOffset);
    if (vendor.empty()) return product;
    if (product.empty()) return vendor;
    return vendor + " " + product;
  }

  uint32_t MaxTransferBytes() override { return maxTransferBytes_; }

  // The CD-ROM driver's exclusive access (no other program's commands, no AutoPlay), else an
  // exclusive lock of the volume; either ends with UnlockExclusiveUse or when this handle closes
  // (so a crash releases it too).
  bool LockExclusiveUse() override {
    if (lock_ != Lock::None) return true;
    DWORD returned = 0;
    if (LockCdromExclusive(handle_))
      lock_ = Lock::Cdrom;
    else if (DeviceIoControl(handle_, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr) != 0)
      lock_ = Lock::Volume;
    return lock_ != Lock::None;
  }
  void UnlockExclusiveUse() override {
    DWORD returned = 0;
    if (lock_ == Lock::Cdrom) UnlockCdromExclusive(handle_);
    if (lock_ == Lock::Volume)
      DeviceIoControl(handle_, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
    lock_ = Lock::None;
  }

  bool Eject() override {
    PREVENT_MEDIA_REMOVAL allow{};
    allow.PreventMediaRemoval = FALSE;
    DWORD returned = 0;
    // A drive whose medium is locked would refuse to eject, so removal is allowed first. This
    // result is ignored; the eject request alone decides the return value.
    DeviceIoControl(handle_, IOCTL_STORAGE_MEDIA_REMOVAL, &allow, sizeof allow, nullptr, 0, &returned,
                    nullptr);
    return DeviceIoControl(handle_, IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, &returned, nullptr) !=
           0;
  }

 private:
  HANDLE handle_;
  ULONG alignmentMask_ = 0;
  uint32_t maxTransferBytes_ = kAssumedTransferBytes;
  enum class Lock { None, Cdrom, Volume };
  Lock lock_ = Lock::None;
  std::vector<uint8_t> bounce_;  // the aligned copy of a caller's buffer
};

}  // namespace

std::unique_ptr<Device> OpenSptiDevice(char letter, bool readOnly) {
  if (letter < 'A' || letter > 'Z') return nullptr;
  const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(letter), L':', L'\0'};
  return OpenSptiDevice(path, readOnly);
}

std::unique_ptr<Device> OpenSptiDevice(const wchar_t* path, bool readOnly) {
  const DWORD access = readOnly ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
  HANDLE handle =
      CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    NoteDeviceOpenError(error == ERROR_SHARING_VIOLATION ? DeviceOpenError::InUse
                        : error == ERROR_ACCESS_DENIED   ? DeviceOpenError::AccessDenied
                                                         : DeviceOpenError::Other,
                        ClassifyWindowsError(error), static_cast<int>(error));
    return nullptr;
  }
  // The drive a copy or scan works on (opened to send commands) is locked for it; a look at a drive
  // (read only) is not.
  return std::make_unique<SptiDevice>(handle);
}

}  // namespace kestrune::platform
