/*
 * Finds the folder for the program's settings, reads a small file with a size limit and replaces a
 * file in one step. Reading opens first and then examines the open descriptor, so the checks and
 * the read concern the same file. Writing goes through a new temporary file that is synced, closed
 * and renamed over the final name, after which the folder is synced too.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/config_files.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"

namespace kestrune::platform {

namespace {

std::string SystemReason(int error) {
  return std::strerror(error);
}

// write() may take only part of the text, so the loop goes on from what was taken and repeats a
// call a signal interrupted. On failure errno is left for the caller's message.
bool WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::string ConfigFolder() {
  // Taken as it stands, even when relative; an empty value counts as unset.
  if (const char* own = std::getenv("KESTRUNE_CONFIG_DIR"); own != nullptr && own[0] != '\0') return own;
  // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    return JoinPath(xdg, "kestrune");
  const std::string home = HomeDirectory();
  if (home.empty()) return "";
  return JoinPath(JoinPath(home, ".config"), "kestrune");
}

SmallFileRead ReadSmallFile(const std::string& path, uint64_t maxBytes) {
  SmallFileRead read;
  // O_NOFOLLOW: a link is refused rather than followed; O_NONBLOCK: a FIFO put in the file's place
  // does not hold the program up waiting for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is not a refusal: the result goes back as constructed, without a reason.
    if (errno == ENOENT) return read;
    read.status = SmallFileRead::Status::Refused;
    read.reason = errno == ELOOP ? "is a symbolic link" : "cannot be opened: " + SystemReason(errno);
    return read;
  }
  // Refused holds from here until the read has fully succeeded, so each failing branch needs only
  // to set its reason.
  read.status = SmallFileRead::Status::Refused;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    read.reason = "cannot be examined: " + SystemReason(errno);
  } else if (!S_ISREG(info.st_mode)) {
    read.reason = "is not a regular file";
  } else if (static_cast<uint64_t>(info.st_size) > maxBytes) {
    read.reason = "is larger than " + std::to_string(maxBytes) + " bytes";
  } else {
    // The extra byte reveals a file that grew after fstat: with a limit of 4096 the buffer holds
    // 4097, and a total of 4097 is refused while 4096 passes.
    std::vector<char> buffer(static_cast<size_t>(maxBytes) + 1);
    size_t total = 0;
    bool failed = false;
    while (total < buffer.size()) {
      const ssize_t got = ::read(fd, buffer.data() + total, buffer.size() - total);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failed = true;
        read.reason = "cannot be read: " + SystemReason(errno);
        break;
      }
      if (got == 0) break;
      total += static_cast<size_t>(got);
    }
    if (!failed && total > maxBytes) {
      read.reason = "is larger than " + std::to_string(maxBytes) + " bytes";  // it grew meanwhile
    } else if (!failed) {
      read.status = SmallFileRead::Status::Read;
      read.text.assign(buffer.data(), total);
    }
  }
  close(fd);
  return read;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& reason) {
  std::random_device random;
  // Placed beside the final file, since rename() cannot cross file systems.
  const std::string temporary =
      path + "." + std::to_string(getpid()) + "." + std::to_string(random()) + ".tmp";
  // O_EXCL fails rather than reuse an existing name. Mode 0600 keeps the file to its owner, and
  // the rename carries that mode to the final name.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    reason = "cannot create " + temporary + ": " + SystemReason(errno);
    return false;
  }
  bool ok = WriteAll(fd, text);
  if (!ok) reason = "cannot write " + temporary + ": " + SystemReason(errno);
  // Each step runs only while ok holds, so reason names the first failure; close() runs regardless
  // to free the descriptor.
  if (ok && fsync(fd) != 0) {
    reason = "cannot sync " + temporary + ": " + SystemReason(errno);
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    reason = "cannot close " + temporary + ": " + SystemReason(errno);
    ok = false;
  }
  // rename() replaces the final name itself, never a file a link there points to.
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    reason = "cannot rename " + temporary + " to " + path + ": " + SystemReason(errno);
    ok = false;
  }
  if (!ok) {
    (void)unlink(temporary.c_str());
    return false;
  }
  // The rename itself survives a crash only once the folder is synced. When this fails the new
  // content already stands under path, although the result is false.
  if (!SyncDirectory(FolderOf(path).empty() ? "." : FolderOf(path))) {
    reason = "cannot sync the folder of " + path;
    return false;
  }
  return true;
}

}  // namespace kestrune::platform
