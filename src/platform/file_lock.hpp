// A name held by one run of the program at a time: a lock file beside it, locked by the system
// (flock on POSIX, LockFileEx on Windows). The system lets go of the lock when the process ends,
// however it ends, so a lock file that a crashed run left behind never blocks; only a live holder
// does.
#pragma once

#include <optional>
#include <string>

#include "platform/way_out.hpp"

namespace kestrune::platform {

class FileLock {
 public:
  enum class Result { Locked, Busy, Failed };

  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }

  // Creates (or opens) the lock file and locks it without waiting. Busy when another process holds
  // it; Failed (Reason() says why) when the file cannot be made or locked, a link under its name
  // included. Lets go of a lock held before.
  Result Acquire(const std::string& lockPath);
  // Removes the lock file and lets go of the lock; also done on the program's way out.
  void Release();

  bool Held() const { return held_; }
  const std::string& Reason() const { return reason_; }

 private:
  void Unlock();

  std::string path_;
#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE
#else
  int fd_ = -1;
#endif
  bool held_ = false;
  std::string reason_;
  std::optional<WayOutAction> wayOut_;
};

}  // namespace kestrune::platform
