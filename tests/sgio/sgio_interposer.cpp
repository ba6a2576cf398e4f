// LD_PRELOAD interposer: answers SG_IO for one device path from a virtual drive.
//
// KESTRUNE_SGIO_DEVICE names the path (it need not exist); KESTRUNE_SGIO_DISC the virtual disc
// file. Opening that path gives a real descriptor (of /dev/null) that this library remembers;
// ioctl(fd, SG_IO, header) on it is answered the way the kernel's block layer answers it, from
// the virtual drive's PassThrough. Every other call goes to the C library unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "emu/virtual_drive.hpp"

namespace {

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using CloseFunction = int (*)(int);
using IoctlFunction = int (*)(int, unsigned long, ...);

// Looks past this library for the next definition of the name; calling the plain name instead
// would recurse into the wrappers below.
template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

constexpr unsigned kMaxCdbBytes = 16;           // BLK_MAX_CDB
constexpr unsigned kMaxTransferBytes = 1u << 24;  // far above any drive's limit; the kernel says EIO beyond its own
// Reported in driver_status when sense data comes with the answer.
constexpr unsigned char kDriverSense = 0x08;

// One per process. The mutex guards both the drive and the descriptor table.
struct State {
  // Recursive: loading the disc file opens and closes files, which comes back through here.
  std::recursive_mutex mutex;
  // Loaded by the first open of the device path and shared by later opens. A failed load leaves it
  // null, so the next open tries again.
  std::shared_ptr<kestrune::emu::VirtualDrive> drive;
  // Keyed by descriptor number. The map owns each handle, from a successful open until close()
  // erases it.
  std::map<int, std::unique_ptr<kestrune::platform::Device>> devices;
};

// Built on first use, since a wrapper may be called before this library's global objects would
// have been constructed.
State& TheState() {
  static State* state = new State;  // never destroyed: calls may arrive during exit
  return *state;
}

// The variable is read at each call, so a change made while the process runs takes effect at the
// next open. Unset or empty, it matches no path.
bool IsTestDevice(const char* path) {
  const char* device = std::getenv("KESTRUNE_SGIO_DEVICE");
  return path != nullptr && device != nullptr && device[0] != '\0' && std::strcmp(path, device) == 0;
}

int OpenTestDevice(int flags) {
  State& state = TheState();
  // Held over both the load and the registration, so two threads opening at once load the disc
  // file once.
  std::lock_guard lock(state.mutex);
  if (!state.drive) {
    const char* disc = std::getenv("KESTRUNE_SGIO_DISC");
    if (disc == nullptr) {
      std::fprintf(stderr, "sgio interposer: KESTRUNE_SGIO_DISC is not set\n");
      // The caller sees a missing device; the actual reason goes to stderr.
      errno = ENOENT;
      return -1;
    }
    kestrune::emu::LoadResult loaded = kestrune::emu::LoadVirtualDrive(disc);
    if (!loaded.drive) {
      std::fprintf(stderr, "sgio interposer: %s\n", loaded.error.c_str());
      errno = ENOENT;
      return -1;
    }
    state.drive = loaded.drive;
  }
  static const OpenFunction realOpen = Next<OpenFunction>("open");
  // A descriptor from the kernel cannot clash with the program's other open files. Just the access
  // mode and O_CLOEXEC are passed on, so flags such as O_CREAT or O_TRUNC never reach /dev/null
  // and no mode is needed.
  const int fd = realOpen("/dev/null", (flags & O_ACCMODE) | (flags & O_CLOEXEC));
  if (fd < 0) return -1;
  // Assignment replaces an entry still present under a reused number.
  state.devices[fd] = state.drive->OpenDevice();
  return fd;
}

// The pointer is borrowed from the table and is null for other descriptors. ioctl() keeps the lock
// while using it, so a close() in another thread cannot destroy the device midway; the recursive
// mutex allows the second lock here.
kestrune::platform::Device* DeviceFor(int fd) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  const auto found = state.devices.find(fd);
  return found == state.devices.end() ? nullptr : found->second.get();
}

int Fail(int error) {
  errno = error;
  return -1;
}

// Failures come in two kinds. A bad header or an OS failure returns -1 with errno set and leaves
// the header untouched; a command the drive rejects returns 0, with the status and sense in the
// header.
int AnswerSgIo(kestrune::platform::Device& device, sg_io_hdr_t* header) {
  using kestrune::platform::DataDirection;
  if (header == nullptr) return Fail(EFAULT);
  if (header->interface_id != 'S') return Fail(EINVAL);
  if (header->cmd_len == 0 || header->cmd_len > kMaxCdbBytes || header->cmdp == nullptr) return Fail(EINVAL);
  if (header->iovec_count != 0) return Fail(EINVAL);  // scatter lists: not needed by the program
  if (header->dxfer_len > kMaxTransferBytes) return Fail(EIO);
  DataDirection direction = DataDirection::None;
  switch (header->dxfer_direction) {
    case SG_DXFER_NONE: direction = DataDirection::None; break;
    case SG_DXFER_TO_DEV: direction = DataDirection::ToDevice; break;
    case SG_DXFER_FROM_DEV:
    // A two-way transfer is handled as a read: data flows into the caller's buffer.
    case SG_DXFER_TO_FROM_DEV: direction = DataDirection::FromDevice; break;
    default: return Fail(EINVAL);
  }
  const unsigned length = direction == DataDirection::None ? 0 : header->dxfer_len;
  // A null buffer is accepted as long as no data is to move.
  if (length > 0 && header->dxferp == nullptr) return Fail(EFAULT);

  kestrune::platform::PassThroughRequest request;
  request.cdb = {header->cmdp, header->cmd_len};
  request.buffer = {static_cast<uint8_t*>(header->dxferp), length};
  request.direction = direction;
  // Milliseconds rounded up to whole seconds: 5000 gives 5, 1500 gives 2, and 1 gives 1 rather
  // than 0.
  request.timeoutSeconds = (header->timeout + 999) / 1000;
  const kestrune::platform::PassThroughResult result = device.PassThrough(request);
  // EIO fills in when the device gives no error number, so a failure never returns with errno 0.
  if (!result.osOk) return Fail(result.osError != 0 ? result.osError : EIO);

  header->status = result.scsiStatus;
  // The sg interface's older form of the status, shifted right by one: CHECK CONDITION 0x02
  // becomes 1.
  header->masked_status = (result.scsiStatus >> 1) & 0x7F;
  header->msg_status = 0;
  header->host_status = 0;
  // Limited to the room the caller declared, so the copy below cannot run past its sense buffer.
  const unsigned char senseBytes = std::min<unsigned char>(result.senseLength, header->mx_sb_len);
  header->sb_len_wr = header->sbp != nullptr ? senseBytes : 0;
  if (header->sb_len_wr > 0) std::memcpy(header->sbp, result.sense.data(), header->sb_len_wr);
  header->driver_status = (result.scsiStatus == 0x02 || header->sb_len_wr > 0) ? kDriverSense : 0;
  // The bytes asked for but not moved: 4704 asked and 2352 transferred leave 2352. The min keeps
  // the unsigned subtraction from wrapping.
  header->resid = static_cast<int>(length - std::min<uint32_t>(result.transferred, length));
  header->duration = 0;
  header->info = (header->status != 0 || header->driver_status != 0) ? SG_INFO_CHECK : SG_INFO_OK;
  return 0;
}

// The caller passes a mode only with O_CREAT or O_TMPFILE, and reading an absent argument is
// undefined. O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; otherwise a
// plain directory open would look like it.
mode_t ModeArgument(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (IsTestDevice(path)) return OpenTestDevice(flags);
  static const OpenFunction real = Next<OpenFunction>("open");
  return real(path, flags, mode);
}

// Programs built for large files bind to this name instead of open.
__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (IsTestDevice(path)) return OpenTestDevice(flags);
  static const OpenFunction real = Next<OpenFunction>("open64");
  return real(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  // The path is compared as text, so dirfd plays no part for the device.
  if (IsTestDevice(path)) return OpenTestDevice(flags);
  static const OpenAtFunction real = Next<OpenAtFunction>("openat");
  return real(dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (IsTestDevice(path)) return OpenTestDevice(flags);
  static const OpenAtFunction real = Next<OpenAtFunction>("openat64");
  return real(dirfd, path, flags, mode);
}

// The checking variants a fortified build calls instead of open().
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  if (IsTestDevice(path)) return OpenTestDevice(flags);
  static const auto real = Next<int (*)(const char*, int)>("__open_2");
  return real(path, flags);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  if (IsTestDevice(path)) return OpenTestDevice(flags);
  static const auto real = Next<int (*)(const char*, int)>("__open64_2");
  return real(path, flags);
}

__attribute__((visibility("default"))) int close(int fd) {
  {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    // Erased before the real close: once the number is free, another thread's open may receive it,
    // and a later erase would drop that new entry. An unknown descriptor erases nothing.
    state.devices.erase(fd);
  }
  static const CloseFunction real = Next<CloseFunction>("close");
  return real(fd);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  // Read as a pointer whatever its real type, and handed on as it came.
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (request == SG_IO) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);  // held while the drive answers: one command at a time
    // SG_IO on a descriptor that is not in the table falls through to the C library.
    if (kestrune::platform::Device* device = DeviceFor(fd)) {
      return AnswerSgIo(*device, static_cast<sg_io_hdr_t*>(argument));
    }
  }
  static const IoctlFunction real = Next<IoctlFunction>("ioctl");
  return real(fd, request, argument);
}

}  // extern "C"
