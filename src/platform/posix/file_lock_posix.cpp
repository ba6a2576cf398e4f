// The lock file of a name on POSIX systems: flock on a file opened without following links.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.hpp"

namespace kestrune::platform {

FileLock::Result FileLock::Acquire(const std::string& lockPath) {
  Release();
  reason_.clear();
  // A holder removes the file before it lets go: a file locked here that is no longer the one
  // under the name was let go of that way, and the name is tried again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      reason_ = std::strerror(errno);
      return Result::Failed;
    }
    int locked = 0;
    do {
      locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int error = errno;
      (void)close(fd);
      if (error == EWOULDBLOCK) return Result::Busy;
      reason_ = std::strerror(error);
      return Result::Failed;
    }
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) == 0 && lstat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      path_ = lockPath;
      held_ = true;
      wayOut_.emplace([this] { Unlock(); });
      return Result::Locked;
    }
    (void)close(fd);
  }
  reason_ = "the lock file keeps changing";
  return Result::Failed;
}

void FileLock::Unlock() {
  if (!held_) return;
  held_ = false;
  // Removed while still locked, so that nobody locks a file that is about to go.
  (void)unlink(path_.c_str());
  (void)close(fd_);
  fd_ = -1;
}

void FileLock::Release() {
  Unlock();
  wayOut_.reset();
}

}  // namespace kestrune::platform
