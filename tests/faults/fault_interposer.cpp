// LD_PRELOAD interposer: KESTRUNE_FAULT_CREATE=text makes creating a file whose path holds text
// fail with EACCES; KESTRUNE_FAULT_WRITE=text makes every write to an open file whose path holds
// text fail with ENOSPC. Everything else goes to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A variable that is unset or empty matches nothing, so the library changes nothing until it is
// asked to. The empty check is needed because strstr finds an empty text in every path. The match
// is by substring: "journal" hits /tmp/journal.csv and also /tmp/journal-old/x.
bool Holds(const char* path, const char* variable) {
  const char* text = std::getenv(variable);
  return path != nullptr && text != nullptr && text[0] != '\0' && std::strstr(path, text) != nullptr;
}

// pwrite is handed a descriptor and no path, so the path is recovered from the link the kernel
// keeps under /proc/self/fd.
bool WriteFails(int fd) {
  // Tested first so that ordinary writes skip the readlink when no write fault is set.
  if (std::getenv("KESTRUNE_FAULT_WRITE") == nullptr) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  // readlink does not terminate its result. One byte is held back so that path[n] stays inside the
  // array even at the largest n, 4095.
  const ssize_t n = readlink(link, path, sizeof path - 1);
  // An unreadable link counts as no match: the write goes on to the C library, which reports a bad
  // descriptor itself.
  if (n <= 0) return false;
  path[n] = '\0';
  return Holds(path, "KESTRUNE_FAULT_WRITE");
}

// RTLD_NEXT searches the objects loaded after this one, so it finds the C library's function.
// Calling that function by its plain name would come back into the wrapper.
template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int OpenWith(const char* name, const char* path, int flags, mode_t mode) {
  using OpenFunction = int (*)(const char*, int, ...);
  static const OpenFunction open = Next<OpenFunction>(name);
  // The create fault needs O_CREAT as well as the path: opening without that flag passes, while
  // O_CREAT on a file that already exists fails too.
  if ((flags & O_CREAT) != 0 && Holds(path, "KESTRUNE_FAULT_CREATE")) {
    // The real open is not reached, so a refused create leaves no file behind.
    errno = EACCES;
    return -1;
  }
  return open(path, flags, mode);
}

}  // namespace

// open and open64, pwrite and pwrite64: the same functions under the two names the C library has.
#define KESTRUNE_INTERPOSE_OPEN(name)                                                 \
  __attribute__((visibility("default"))) int name(const char* path, int flags, ...) { \
    mode_t mode = 0;                                                                  \
    if ((flags & O_CREAT) != 0) {                                                     \
      va_list arguments;                                                              \
      va_start(arguments, flags);                                                     \
      mode = static_cast<mode_t>(va_arg(arguments, int));                             \
      va_end(arguments);                                                              \
    }                                                                                 \
    return OpenWith(#name, path, flags, mode);                                        \
  }
// The fault is decided before the real call, so a failing write puts no byte into the file.
#define KESTRUNE_INTERPOSE_PWRITE(name)                                                                      \
  __attribute__((visibility("default"))) ssize_t name(int fd, const void* data, size_t size, off_t offset) { \
    using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);                                     \
    static const PwriteFunction next = Next<PwriteFunction>(#name);                                          \
    if (WriteFails(fd)) {                                                                                    \
      errno = ENOSPC;                                                                                        \
      return -1;                                                                                             \
    }                                                                                                        \
    return next(fd, data, size, offset);                                                                     \
  }

extern "C" {
KESTRUNE_INTERPOSE_OPEN(open)
KESTRUNE_INTERPOSE_OPEN(open64)
KESTRUNE_INTERPOSE_PWRITE(pwrite)
KESTRUNE_INTERPOSE_PWRITE(pwrite64)
}  // extern "C"
