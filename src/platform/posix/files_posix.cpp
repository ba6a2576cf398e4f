// Files and folders on POSIX systems.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/output_file.hpp"

namespace kestrune::platform {

namespace {

// The path without trailing separators ("/" stays "/").
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder part of a path: "/a/b" -> "/a", "/a" -> "/", "a" -> "", "/" -> "".
std::string ParentOf(const std::string& path) {
  // The root has no parent: this empty answer is what ends the climb in NearestExistingParent.
  if (path == "/") return "";
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  // Trimmed again because the separator may be doubled: "/a//b" is cut to "/a/" and has to become
  // "/a".
  return WithoutTrailingSeparators(path.substr(0, slash));
}

// write may take only part of the data, so the rest is offered again until nothing is left. A call
// interrupted by a signal is repeated; a write of zero bytes counts as failure, or the loop might
// never end.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  // Only ERANGE (buffer too small) is worth another try. The sizes run 4096, 8192 and so on; 1 MiB
  // is still doubled, so 2 MiB is the last one tried before "." is returned.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string ReportsDirectory() {
  return CurrentDirectory();
}

bool SetCurrentDirectory(const std::string& path) {
  return !path.empty() && chdir(path.c_str()) == 0;
}

// An empty HOME counts as unset, and the user database is asked instead. getpwuid_r can return 0
// without finding an entry, hence the test of found. Its strings lie in buffer, so the result must
// be copied out before that goes. An empty result means that no home is known.
std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "";
}

std::string ExpandUserPath(const std::string& path) {
  // Only the user's own home: "~name" would need a user database look-up the shell does not do
  // for a path typed at a prompt either.
  if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
  const std::string home = HomeDirectory();
  if (home.empty()) return path;
  if (path.size() == 1) return home;
  return JoinPath(home, path.substr(2));
}

// stat follows links: a link to a folder is a Directory, and a dangling link is Missing.
PathKind GetPathKind(const std::string& path) {
  if (path.empty()) return PathKind::Missing;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // A path that cannot be examined (no permission on a parent) exists for all we know, but is
    // neither a usable file nor a usable folder.
    if (errno == ENAMETOOLONG) return PathKind::NameTooLong;
    return (errno == ENOENT || errno == ENOTDIR) ? PathKind::Missing : PathKind::Other;
  }
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  if (S_ISREG(info.st_mode)) return PathKind::File;
  return PathKind::Other;
}

// lstat looks at the link itself, so a dangling link counts too, although GetPathKind calls it
// Missing.
bool IsLink(const std::string& path) {
  struct stat info {};
  return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  const std::string target = WithoutTrailingSeparators(path);
  // Create from the top down: every prefix ending before a separator, then the whole path.
  for (size_t at = target.find('/', 1);; at = target.find('/', at + 1)) {
    const std::string prefix = at == std::string::npos ? target : target.substr(0, at);
    // A doubled separator, as in "a//b", yields the prefix "a/", which is skipped. EEXIST is
    // accepted even if the name belongs to a plain file: the next mkdir below it or the final
    // check then fails.
    if (!prefix.empty() && prefix.back() != '/' && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      return false;
    }
    if (at == std::string::npos) break;
  }
  return GetPathKind(target) == PathKind::Directory;
}

// Climbs one folder at a time: for "/a/b/c" with only "/a" present it tries three paths and
// returns "/a". Only folders end the climb, so a file on the way is passed over.
std::string NearestExistingParent(const std::string& path) {
  if (path.empty()) return "";
  std::string candidate = WithoutTrailingSeparators(path);
  while (!candidate.empty()) {
    if (GetPathKind(candidate) == PathKind::Directory) return candidate;
    candidate = ParentOf(candidate);
  }
  // A relative path whose every folder is missing lies in the current directory.
  if (path[0] != '/' && GetPathKind(".") == PathKind::Directory) return ".";
  return "";
}

std::optional<uint64_t> FreeBytes(const std::string& path) {
  const std::string folder = NearestExistingParent(path);
  if (folder.empty()) return std::nullopt;
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // f_bavail is counted in units of f_frsize; f_bsize stands in when that is zero.
  const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return uint64_t{info.f_bavail} * unit;  // f_bavail: what an unprivileged user may still use
}

// Finds out by really writing a file, not by reading permission bits, so a full or read-only file
// system shows up as well. mkostemp replaces the X's in place: it needs a writable, terminated
// buffer, and unlink must use that buffer, not name.
bool WriteTest(const std::string& folder) {
  if (folder.empty()) return false;
  std::string name = JoinPath(folder, ".kestrune-write-test-XXXXXX");
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);  // O_CREAT | O_EXCL under a unique name
  if (fd < 0) return false;
  static constexpr char kProbe[4096] = {'k'};
  // Without fsync the data could still sit in the cache and a storage error would go unseen.
  const bool written = WriteAll(fd, kProbe, sizeof kProbe) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  // Close and unlink run whatever became of the write, so that a failed probe is not left in the
  // folder.
  const bool removed = unlink(pattern.data()) == 0;
  return written && closed && removed;
}

char PathSeparator() {
  return '/';
}

// Exactly one separator is put between the two, unless folder already ends in one: "/a" and "/b"
// give "/a/b". With an empty folder the name is returned untouched, leading separators included.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  size_t start = 0;
  while (start < name.size() && name[start] == '/') ++start;
  if (folder.back() == '/') return folder + name.substr(start);
  return folder + '/' + name.substr(start);
}

RandomAccessFile::~RandomAccessFile() {
  if (fd_ >= 0) (void)close(fd_);
}

bool RandomAccessFile::IsOpen() const {
  return fd_ >= 0;
}

// Must run right after the failed call, before another one changes errno. Callers set errno to 0
// first, so a failure that sets none gives an empty reason, not a stale one.
void RandomAccessFile::NoteSystemError() {
  const int error = errno;
  reason_ = error != 0 ? std::strerror(error) : "";
}

bool RandomAccessFile::Create(const std::string& path) {
  if (fd_ >= 0) (void)Close();
  reason_.clear();
  nameTaken_ = false;
  errno = 0;
  // O_EXCL also refuses a dangling link; O_NOFOLLOW says so for the case O_EXCL already covers.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    nameTaken_ = errno == EEXIST;
    NoteSystemError();
    return false;
  }
  return true;
}

// Works at an explicit offset and leaves the file position alone. If 10 bytes go to offset 100 and
// pwrite takes 4, the next round writes 6 at 104. An empty span succeeds without a system call.
bool RandomAccessFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  if (fd_ < 0) return false;
  const uint8_t* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    errno = 0;
    const ssize_t written = pwrite(fd_, data, left, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno; this gives the failure a reason to report.
      if (written == 0) errno = ENOSPC;
      NoteSystemError();
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
    offset += static_cast<uint64_t>(written);
  }
  return true;
}

bool RandomAccessFile::ReadAt(uint64_t offset, std::span<uint8_t> bytes) {
  if (fd_ < 0) return false;
  uint8_t* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    errno = 0;
    const ssize_t got = pread(fd_, data, left, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Zero means the end of the file came before the span was full; bytes already read stay in
      // it.
      if (got == 0) {
        reason_ = "the file is shorter than expected";
      } else {
        NoteSystemError();
      }
      return false;
    }
    data += got;
    left -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

bool RandomAccessFile::Sync() {
  if (fd_ < 0) return false;
  errno = 0;
  if (fsync(fd_) != 0) {
    NoteSystemError();
    return false;
  }
  return true;
}

// Makes the names in a folder durable, which syncing a file's contents need not do. The outcome is
// settled before close, which could change errno.
bool SyncDirectory(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems cannot sync a folder (EINVAL): their entries are durable with the files.
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  (void)close(fd);
  return synced;
}

bool RandomAccessFile::Close() {
  if (fd_ < 0) return false;
  errno = 0;
  const int result = close(fd_);
  // Forgotten whatever close returned: the number may already belong to another file, so it must
  // not be closed twice. EINTR is therefore taken as closed.
  fd_ = -1;
  if (result != 0 && errno != EINTR) {
    NoteSystemError();
    return false;
  }
  return true;
}

// rename replaces an existing file at the target and does not copy between file systems: such a
// move ends as Failed. The reason is written only on failure.
MoveOutcome SystemMove(const std::string& from, const std::string& to, std::string& reason) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return MoveOutcome::Moved;
  const int error = errno;
  reason = std::strerror(error);
  return error == EBUSY || error == ETXTBSY ? MoveOutcome::InUse : MoveOutcome::Failed;
}

}  // namespace kestrune::platform
