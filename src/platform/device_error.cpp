/*
 * Turns a system's error number into one of the DeviceFailure kinds, and a kind back into a
 * sentence for the user. Both classifiers give None for 0 and Other for a number they do not list,
 * so a caller gets an answer for whatever number the system returns. The wording step takes the
 * kind and the original number together, because several numbers share one kind and only the
 * number tells them apart. No state is kept between calls.
 */
#include "platform/device_error.hpp"

#include <cerrno>

namespace kestrune::platform {

namespace {

// One row of the Windows table. The code is a plain integer, so the table compiles without the
// Windows headers and gives the same answers on Linux.
struct WindowsCode {
  uint32_t code;
  DeviceFailure failure;
};

// The codes DeviceIoControl and CreateFileW give for a drive, by the advice they lead to.
constexpr WindowsCode kWindowsCodes[] = {
    {1, DeviceFailure::Rejected},        // ERROR_INVALID_FUNCTION
    {2, DeviceFailure::Removed},         // ERROR_FILE_NOT_FOUND (no such device path)
    {3, DeviceFailure::Removed},         // ERROR_PATH_NOT_FOUND
    {5, DeviceFailure::AccessDenied},    // ERROR_ACCESS_DENIED
    {6, DeviceFailure::Removed},         // ERROR_INVALID_HANDLE (the device went with its handle)
    {8, DeviceFailure::NoResources},     // ERROR_NOT_ENOUGH_MEMORY
    {14, DeviceFailure::NoResources},    // ERROR_OUTOFMEMORY
    {21, DeviceFailure::NotReady},       // ERROR_NOT_READY
    {22, DeviceFailure::Rejected},       // ERROR_BAD_COMMAND
    {23, DeviceFailure::DeviceError},    // ERROR_CRC
    {24, DeviceFailure::Rejected},       // ERROR_BAD_LENGTH
    {31, DeviceFailure::DeviceError},    // ERROR_GEN_FAILURE
    {32, DeviceFailure::InUse},          // ERROR_SHARING_VIOLATION
    {33, DeviceFailure::InUse},          // ERROR_LOCK_VIOLATION
    {50, DeviceFailure::Rejected},       // ERROR_NOT_SUPPORTED
    {55, DeviceFailure::Removed},        // ERROR_DEV_NOT_EXIST
    {87, DeviceFailure::Rejected},       // ERROR_INVALID_PARAMETER
    {121, DeviceFailure::TimedOut},      // ERROR_SEM_TIMEOUT
    {122, DeviceFailure::Rejected},      // ERROR_INSUFFICIENT_BUFFER
    {170, DeviceFailure::InUse},         // ERROR_BUSY
    {433, DeviceFailure::Removed},       // ERROR_NO_SUCH_DEVICE
    {1110, DeviceFailure::NotReady},     // ERROR_MEDIA_CHANGED
    {1112, DeviceFailure::NotReady},     // ERROR_NO_MEDIA_IN_DRIVE
    {1117, DeviceFailure::DeviceError},  // ERROR_IO_DEVICE
    {1167, DeviceFailure::Removed},      // ERROR_DEVICE_NOT_CONNECTED
    {1450, DeviceFailure::NoResources},  // ERROR_NO_SYSTEM_RESOURCES
    {1460, DeviceFailure::TimedOut},     // ERROR_TIMEOUT
    {1617, DeviceFailure::Removed},      // ERROR_DEVICE_REMOVED
    {1784, DeviceFailure::Rejected},     // ERROR_INVALID_USER_BUFFER
};

#ifdef _WIN32
// The build picks these words, not the classifier that was used: a Windows code classified in a
// Linux build is still worded as "system error 5", with the Linux advice.
constexpr const char* kSystemCode = "Windows error ";
constexpr const char* kAccessAdvice = "run Kestrune as administrator";
#else
constexpr const char* kSystemCode = "system error ";
constexpr const char* kAccessAdvice = "the user needs read and write access to the device (the cdrom group)";
#endif

}  // namespace

// Scans the table from the top and takes the first match, so a code listed twice would follow its
// earlier row. 1117 gives DeviceError; 1118 has no row and gives Other.
DeviceFailure ClassifyWindowsError(uint32_t code) {
  // Success has no row in the table, so without this test 0 would come out as Other.
  if (code == 0) return DeviceFailure::None;
  for (const WindowsCode& known : kWindowsCodes) {
    if (known.code == code) return known.failure;
  }
  return DeviceFailure::Other;
}

// These are case labels, so two names with the same value on one system do not compile together;
// check for aliases before adding a name.
DeviceFailure ClassifyErrno(int code) {
  switch (code) {
    case 0:
      return DeviceFailure::None;
    case ENODEV:
    case ENXIO:
    case ENOENT:
    case EBADF:
      return DeviceFailure::Removed;
#ifdef ENOMEDIUM
    // Not every system defines this name, hence the guard; where it is missing, nothing here gives
    // NotReady.
    case ENOMEDIUM:
      return DeviceFailure::NotReady;
#endif
    case EACCES:
    case EPERM:
    case EROFS:
      return DeviceFailure::AccessDenied;
    case EBUSY:
      return DeviceFailure::InUse;
    case EINVAL:
    // ioctl gives ENOTTY when the device does not know the request, so it belongs with the refused
    // requests and not with a missing drive.
    case ENOTTY:
    case EFAULT:
    case EOVERFLOW:
      return DeviceFailure::Rejected;
    case ETIMEDOUT:
      return DeviceFailure::TimedOut;
    case EIO:
      return DeviceFailure::DeviceError;
    case ENOMEM:
      return DeviceFailure::NoResources;
    default:
      return DeviceFailure::Other;
  }
}

// None returns at once, even with a nonzero code. The switch has no default: a new kind needs its
// own case, or its text stays empty apart from the number. On Windows, Rejected with 87 gives "the
// system refused the command as invalid (Windows error 87)", while InUse with 32 gives its
// sentence alone.
std::string DeviceFailureText(DeviceFailure failure, int code) {
  std::string text;
  switch (failure) {
    case DeviceFailure::None:
      return "no error";
    case DeviceFailure::Removed:
      text = "the drive was removed or switched off";
      break;
    case DeviceFailure::NotReady:
      text = "the drive is not ready (no disc)";
      break;
    case DeviceFailure::AccessDenied:
      text = std::string("access to the drive was denied: ") + kAccessAdvice;
      break;
    case DeviceFailure::InUse:
      text = "another program is using the drive";
      break;
    case DeviceFailure::Rejected:
      text = "the system refused the command as invalid";
      break;
    case DeviceFailure::TimedOut:
      text = "the drive did not finish the command in time";
      break;
    case DeviceFailure::DeviceError:
      text = "the drive or its adapter reported an I/O error";
      break;
    case DeviceFailure::NoResources:
      text = "the system had no memory for the command";
      break;
    case DeviceFailure::Other:
      text = "the system call failed";
      break;
  }
  // A gone drive or one in use is all the user needs to know; the number helps with the others.
  const bool plain = failure == DeviceFailure::Removed || failure == DeviceFailure::NotReady ||
                     failure == DeviceFailure::InUse;
  // A code of 0 means no number is known, as when LastDeviceOpenReason has only the kind of
  // failure; the brackets are then left out.
  if (code != 0 && !plain) text += " (" + std::string(kSystemCode) + std::to_string(code) + ")";
  return text;
}

}  // namespace kestrune::platform
