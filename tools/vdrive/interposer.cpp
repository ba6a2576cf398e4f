// LD_PRELOAD interposer: answers SG_IO for one device path from a virtual drive.
//
// What kestrune-vdrive preloads into the command it runs; the tests preload it the same way.
// KESTRUNE_SGIO_DEVICE names the path (it need not exist); KESTRUNE_SGIO_DISC the virtual disc
// file. Opening that path (or a link that resolves to it) gives a real descriptor (of /dev/null)
// that this library remembers, and so do its duplicates (dup, dup2, dup3, fcntl F_DUPFD);
// ioctl(fd, SG_IO, header) on it is answered the way the kernel's block layer answers it, from
// the virtual drive's PassThrough. The sg driver's own ioctls that programs ask before their
// first command (version, reserved buffer, emulated host, table size, timeout, BLKSECTGET) are
// answered as the Linux sg driver answers them, with the reserved size and timeout kept per open
// file as it keeps them; so are the cdrom driver's ioctls (cdrom_ioctls.hpp). stat and its
// relatives show the path as an sr block device, and access and realpath find it, even where
// nothing is there. Every other call goes to the C library unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cdrom_ioctls.hpp"
#include "emu/virtual_drive.hpp"

namespace {

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using CloseFunction = int (*)(int);
using IoctlFunction = int (*)(int, unsigned long, ...);
using DupFunction = int (*)(int);
using Dup2Function = int (*)(int, int);
using Dup3Function = int (*)(int, int, int);
using FcntlFunction = int (*)(int, int, ...);

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

constexpr unsigned kMaxCdbBytes = 16;  // BLK_MAX_CDB
// Far above any drive's limit; the kernel says EIO beyond its own.
constexpr unsigned kMaxTransferBytes = 1u << 24;
constexpr unsigned char kDriverSense = 0x08;

// What the sg driver reports for the drive's host and queue: the figures of a drive on an AHCI
// host.
constexpr int kSgVersionNum = 30536;          // sg driver 3.5.36
constexpr int kDefaultReservedBytes = 32768;  // the driver's def_reserved_size
constexpr unsigned short kMaxSectors = 240;   // 512-byte sectors per command (max_sectors_kb 120)
constexpr int kMaxReservedBytes = kMaxSectors * 512;
constexpr int kSgTableSize = 168;                   // the host's scatter/gather entries (AHCI)
constexpr int kUserHz = 100;                        // the unit of SG_SET_TIMEOUT, as in times(2)
constexpr int kDefaultTimeoutTicks = 60 * kUserHz;  // SG_DEFAULT_TIMEOUT

// One open of the device; duplicated descriptors share it, as they share the kernel's open file.
struct OpenFile {
  std::unique_ptr<kestrune::platform::Device> device;
  int reservedBytes = kDefaultReservedBytes;
  int timeoutTicks = kDefaultTimeoutTicks;
  bool exclusive = false;  // opened with O_EXCL: the block device's exclusive claim
};

struct State {
  // Recursive: loading the disc file opens and closes files, which comes back through here.
  std::recursive_mutex mutex;
  std::shared_ptr<kestrune::emu::VirtualDrive> drive;
  std::map<int, std::shared_ptr<OpenFile>> files;
};

State& TheState() {
  static State* state = new State;  // never destroyed: calls may arrive during exit
  return *state;
}

// Programs that find a drive's cache by timing its reads (cdparanoia -A, whipper drive analyze)
// see no difference on a drive whose commands take no time of their clock, so reads take real
// time here unless KESTRUNE_VDRIVE_TIMING says otherwise ("file": what the disc file says).
kestrune::emu::Timing InterposerTiming(kestrune::emu::Timing fromFile) {
  using kestrune::emu::Timing;
  const char* wanted = std::getenv("KESTRUNE_VDRIVE_TIMING");
  const std::string name = wanted != nullptr ? wanted : "realtime";
  if (name == "file") return fromFile;
  if (name == "instant") return Timing::Instant;
  if (name == "simulated") return Timing::Simulated;
  return Timing::Realtime;
}

// The path itself, or the file it resolves to: a program may open the device through a link or
// a name of its own making (cdparanoia resolves links before it opens).
bool IsTestDevice(const char* path) {
  const char* device = std::getenv("KESTRUNE_SGIO_DEVICE");
  if (path == nullptr || device == nullptr || device[0] == '\0') return false;
  if (std::strcmp(path, device) == 0) return true;
  static const auto realRealpath = Next<char* (*)(const char*, char*)>("realpath");
  char resolvedPath[PATH_MAX];
  char resolvedDevice[PATH_MAX];
  return realRealpath(path, resolvedPath) != nullptr && realRealpath(device, resolvedDevice) != nullptr &&
         std::strcmp(resolvedPath, resolvedDevice) == 0;
}

int OpenTestDevice(int flags) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  if (!state.drive) {
    const char* disc = std::getenv("KESTRUNE_SGIO_DISC");
    if (disc == nullptr) {
      std::fprintf(stderr, "sgio interposer: KESTRUNE_SGIO_DISC is not set\n");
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
    state.drive->SetTiming(InterposerTiming(state.drive->TimingMode()));
  }
  // As for a block device: an exclusive open fails with EBUSY while another exclusive open of
  // the device lasts; other opens share it.
  if ((flags & O_EXCL) != 0) {
    for (const auto& open : state.files) {
      if (open.second->exclusive) {
        errno = EBUSY;
        return -1;
      }
    }
  }
  static const OpenFunction realOpen = Next<OpenFunction>("open");
  const int fd = realOpen("/dev/null", (flags & O_ACCMODE) | (flags & O_CLOEXEC));
  if (fd < 0) return -1;
  auto file = std::make_shared<OpenFile>();
  file->exclusive = (flags & O_EXCL) != 0;
  file->device = state.drive->OpenDevice();
  state.files[fd] = std::move(file);
  return fd;
}

// The caller holds the state's mutex.
OpenFile* FileFor(int fd) {
  State& state = TheState();
  const auto found = state.files.find(fd);
  return found == state.files.end() ? nullptr : found->second.get();
}

// After a successful duplication of `from` into `to`: `to` is the same open file, or no longer
// the device at all when `from` was something else (dup2 closed what `to` was).
void Duplicated(int from, int to) {
  if (to < 0) return;
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  const auto found = state.files.find(from);
  if (found != state.files.end()) {
    state.files[to] = found->second;
  } else {
    state.files.erase(to);
  }
}

int Fail(int error) {
  errno = error;
  return -1;
}

// The sg driver's ioctls other than SG_IO; false for a request it does not know, which then goes
// to the C library (and fails there as on a device that lacks it).
bool AnswerSgIoctl(OpenFile& file, unsigned long request, void* argument, int& result) {
  auto put = [&](auto value) {
    if (argument == nullptr) {
      result = Fail(EFAULT);
    } else {
      std::memcpy(argument, &value, sizeof value);
      result = 0;
    }
    return true;
  };
  auto get = [&](int& value) {
    if (argument == nullptr) return false;
    std::memcpy(&value, argument, sizeof value);
    return true;
  };
  int value = 0;
  switch (request) {
    case SG_GET_VERSION_NUM:
      return put(kSgVersionNum);
    case SG_EMULATED_HOST:
      return put(0);
    case SG_GET_SG_TABLESIZE:
      return put(kSgTableSize);
    case SG_GET_RESERVED_SIZE:
      return put(std::min(file.reservedBytes, kMaxReservedBytes));
    case BLKSECTGET:
      return put(kMaxSectors);
    case SG_SET_RESERVED_SIZE:
      if (!get(value)) {
        result = Fail(EFAULT);
      } else if (value < 0) {
        result = Fail(EINVAL);
      } else {
        file.reservedBytes = std::min(value, kMaxReservedBytes);
        result = 0;
      }
      return true;
    case SG_SET_TIMEOUT:
      if (!get(value)) {
        result = Fail(EFAULT);
      } else if (value < 0) {
        result = Fail(EIO);
      } else {
        file.timeoutTicks = value;
        result = 0;
      }
      return true;
    case SG_GET_TIMEOUT:
      result = file.timeoutTicks;
      return true;  // the ioctl's value, not through the argument
    default:
      return false;
  }
}

int AnswerSgIo(kestrune::platform::Device& device, sg_io_hdr_t* header) {
  using kestrune::platform::DataDirection;
  if (header == nullptr) return Fail(EFAULT);
  if (header->interface_id != 'S') return Fail(EINVAL);
  if (header->cmd_len == 0 || header->cmd_len > kMaxCdbBytes || header->cmdp == nullptr) return Fail(EINVAL);
  if (header->iovec_count != 0) return Fail(EINVAL);  // scatter lists: not needed by the program
  if (header->dxfer_len > kMaxTransferBytes) return Fail(EIO);
  // As the block layer's SG_IO: the direction matters only when there is data to move, so a
  // command without data (TEST UNIT READY, REZERO) may come with any direction, 0 included.
  DataDirection direction = DataDirection::None;
  if (header->dxfer_len > 0) {
    switch (header->dxfer_direction) {
      case SG_DXFER_TO_DEV:
        direction = DataDirection::ToDevice;
        break;
      case SG_DXFER_FROM_DEV:
      case SG_DXFER_TO_FROM_DEV:
        direction = DataDirection::FromDevice;
        break;
      default:
        return Fail(EINVAL);
    }
  }
  const unsigned length = header->dxfer_len;
  if (length > 0 && header->dxferp == nullptr) return Fail(EFAULT);

  kestrune::platform::PassThroughRequest request;
  request.cdb = {header->cmdp, header->cmd_len};
  request.buffer = {static_cast<uint8_t*>(header->dxferp), length};
  request.direction = direction;
  request.timeoutSeconds = (header->timeout + 999) / 1000;
  const auto start = std::chrono::steady_clock::now();
  const kestrune::platform::PassThroughResult result = device.PassThrough(request);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (!result.osOk) return Fail(result.osError != 0 ? result.osError : EIO);

  header->status = result.scsiStatus;
  header->masked_status = (result.scsiStatus >> 1) & 0x7F;
  header->msg_status = 0;
  header->host_status = 0;
  const unsigned char senseBytes = std::min<unsigned char>(result.senseLength, header->mx_sb_len);
  header->sb_len_wr = header->sbp != nullptr ? senseBytes : 0;
  if (header->sb_len_wr > 0) std::memcpy(header->sbp, result.sense.data(), header->sb_len_wr);
  header->driver_status = (result.scsiStatus == 0x02 || header->sb_len_wr > 0) ? kDriverSense : 0;
  header->resid = static_cast<int>(length - std::min<uint32_t>(result.transferred, length));
  header->duration = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  header->info = (header->status != 0 || header->driver_status != 0) ? SG_INFO_CHECK : SG_INFO_OK;
  return 0;
}


// The device as stat shows a CD-ROM drive: a block device of the SCSI CD-ROM driver (major 11),
// so programs take it for an sr drive whether the path is a node of that kind (made by root), a
// plain file, or nothing at all. A minor no drive of an ordinary machine has keeps programs from
// matching it with a real sr or sg device.
constexpr unsigned kSrMajor = 11;
constexpr unsigned kSrMinor = 200;

template <typename Stat>
void ShowAsDrive(Stat* buffer, bool existed) {
  if (!existed) {
    std::memset(buffer, 0, sizeof *buffer);
    buffer->st_uid = getuid();
    buffer->st_gid = getgid();
    buffer->st_nlink = 1;
  }
  buffer->st_mode = S_IFBLK | 0660;
  buffer->st_rdev = makedev(kSrMajor, kSrMinor);
  buffer->st_size = 0;
  buffer->st_blksize = 2048;
  buffer->st_blocks = 0;
}

// A stat-like call's result for the device path: the real answer when it exists, dressed as the
// drive; a made-up one when it does not.
template <typename Stat>
int StatDevice(int realResult, Stat* buffer) {
  if (buffer == nullptr) return realResult;
  const bool existed = realResult == 0;
  if (existed && S_ISBLK(buffer->st_mode) && major(buffer->st_rdev) == kSrMajor) return 0;
  ShowAsDrive(buffer, existed);
  errno = 0;
  return 0;
}

bool IsOpenDevice(int fd) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  return FileFor(fd) != nullptr;
}

// Flushes the journal's last lines when the program ends without closing the drive, as most
// programs end.
__attribute__((destructor)) void FlushJournalAtExit() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  if (state.drive) state.drive->FlushJournal();
}

mode_t ModeArgument(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int))
                                                               : 0;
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
    state.files.erase(fd);
  }
  static const CloseFunction real = Next<CloseFunction>("close");
  return real(fd);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  {
    State& state = TheState();
    std::lock_guard lock(state.mutex);  // held while the drive answers: one command at a time
    if (OpenFile* file = FileFor(fd)) {
      if (request == SG_IO) return AnswerSgIo(*file->device, static_cast<sg_io_hdr_t*>(argument));
      int result = 0;
      if (AnswerSgIoctl(*file, request, argument, result)) return result;
      if (kestrune::vdrive::AnswerCdromIoctl(*file->device, request, argument, result)) return result;
    }
  }
  static const IoctlFunction real = Next<IoctlFunction>("ioctl");
  return real(fd, request, argument);
}

__attribute__((visibility("default"))) int dup(int fd) {
  static const DupFunction real = Next<DupFunction>("dup");
  const int copy = real(fd);
  Duplicated(fd, copy);
  return copy;
}

__attribute__((visibility("default"))) int dup2(int fd, int target) {
  static const Dup2Function real = Next<Dup2Function>("dup2");
  const int copy = real(fd, target);
  if (copy >= 0 && copy != fd) Duplicated(fd, copy);
  return copy;
}

__attribute__((visibility("default"))) int dup3(int fd, int target, int flags) {
  static const Dup3Function real = Next<Dup3Function>("dup3");
  const int copy = real(fd, target, flags);
  Duplicated(fd, copy);
  return copy;
}

// Every fcntl command takes at most one argument, an int or a pointer; passing it on as a long
// keeps both intact.
__attribute__((visibility("default"))) int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const long argument = va_arg(arguments, long);
  va_end(arguments);
  static const FcntlFunction real = Next<FcntlFunction>("fcntl");
  const int result = real(fd, command, argument);
  if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) Duplicated(fd, result);
  return result;
}

// What fcntl is called as in a program built with 64-bit file offsets.
__attribute__((visibility("default"))) int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const long argument = va_arg(arguments, long);
  va_end(arguments);
  static const FcntlFunction real = Next<FcntlFunction>("fcntl64");
  const int result = real(fd, command, argument);
  if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) Duplicated(fd, result);
  return result;
}

// The stat family, under every name a program may call it by: the glibc 2.33 functions and the
// older versioned ones (__xstat ...) that binaries built before 2.33 still call.
#define KESTRUNE_PATH_STAT(name, StatType)                                                        \
  __attribute__((visibility("default"))) int name(const char* path, struct StatType* buffer) {      \
    static const auto real = Next<int (*)(const char*, struct StatType*)>(#name);                  \
    const int result = real(path, buffer);                                                          \
    return IsTestDevice(path) ? StatDevice(result, buffer) : result;                                \
  }
#define KESTRUNE_FD_STAT(name, StatType)                                                          \
  __attribute__((visibility("default"))) int name(int fd, struct StatType* buffer) {                \
    static const auto real = Next<int (*)(int, struct StatType*)>(#name);                          \
    const int result = real(fd, buffer);                                                            \
    return result == 0 && IsOpenDevice(fd) ? StatDevice(result, buffer) : result;                   \
  }
#define KESTRUNE_AT_STAT(name, StatType)                                                          \
  __attribute__((visibility("default"))) int name(int dirfd, const char* path, struct StatType* buffer, \
                                                  int flags) {                                      \
    static const auto real = Next<int (*)(int, const char*, struct StatType*, int)>(#name);        \
    const int result = real(dirfd, path, buffer, flags);                                            \
    if ((flags & AT_EMPTY_PATH) != 0 && path[0] == '\0')                        \
      return result == 0 && IsOpenDevice(dirfd) ? StatDevice(result, buffer) : result;              \
    return IsTestDevice(path) ? StatDevice(result, buffer) : result;                                \
  }
#define KESTRUNE_OLD_PATH_STAT(name, StatType)                                                    \
  __attribute__((visibility("default"))) int name(int version, const char* path, struct StatType* buffer) { \
    static const auto real = Next<int (*)(int, const char*, struct StatType*)>(#name);             \
    const int result = real(version, path, buffer);                                                 \
    return IsTestDevice(path) ? StatDevice(result, buffer) : result;                                \
  }
#define KESTRUNE_OLD_FD_STAT(name, StatType)                                                      \
  __attribute__((visibility("default"))) int name(int version, int fd, struct StatType* buffer) {   \
    static const auto real = Next<int (*)(int, int, struct StatType*)>(#name);                     \
    const int result = real(version, fd, buffer);                                                   \
    return result == 0 && IsOpenDevice(fd) ? StatDevice(result, buffer) : result;                   \
  }

KESTRUNE_PATH_STAT(stat, stat)
KESTRUNE_PATH_STAT(stat64, stat64)
KESTRUNE_PATH_STAT(lstat, stat)
KESTRUNE_PATH_STAT(lstat64, stat64)
KESTRUNE_FD_STAT(fstat, stat)
KESTRUNE_FD_STAT(fstat64, stat64)
KESTRUNE_AT_STAT(fstatat, stat)
KESTRUNE_AT_STAT(fstatat64, stat64)
KESTRUNE_OLD_PATH_STAT(__xstat, stat)
KESTRUNE_OLD_PATH_STAT(__xstat64, stat64)
KESTRUNE_OLD_PATH_STAT(__lxstat, stat)
KESTRUNE_OLD_PATH_STAT(__lxstat64, stat64)
KESTRUNE_OLD_FD_STAT(__fxstat, stat)
KESTRUNE_OLD_FD_STAT(__fxstat64, stat64)

// The device path exists for access() and is its own real path, even where nothing is there.
__attribute__((visibility("default"))) int access(const char* path, int mode) {
  static const auto real = Next<int (*)(const char*, int)>("access");
  const int result = real(path, mode);
  if (result != 0 && IsTestDevice(path) && (mode & X_OK) == 0) {
    errno = 0;
    return 0;
  }
  return result;
}

__attribute__((visibility("default"))) char* realpath(const char* path, char* resolved) {
  static const auto real = Next<char* (*)(const char*, char*)>("realpath");
  const int error = errno;
  char* result = real(path, resolved);
  if (result != nullptr || !IsTestDevice(path)) return result;
  errno = error;
  if (resolved == nullptr) return strdup(path);
  std::snprintf(resolved, PATH_MAX, "%s", path);
  return resolved;
}

}  // extern "C"
