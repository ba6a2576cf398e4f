// Files and folders, the way the program needs them on each operating system.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune::platform {

// The folder for reports: the program's own folder on Windows; the current working directory on
// Linux (a program's own folder is not writable there).
std::string ReportsDirectory();

std::string CurrentDirectory();
// The current directory as it was when the program started, before it moved into the folder for
// reports: where a relative path the user types is meant from.
std::string StartDirectory();
bool SetCurrentDirectory(const std::string& path);
std::string HomeDirectory();

// "~" or "~/..." at the start of a typed path becomes the home folder; other paths are unchanged.
std::string ExpandUserPath(const std::string& path);

// NameTooLong: the file system refuses the path's length or the length of a name in it.
enum class PathKind { Missing, File, Directory, Other, NameTooLong };
PathKind GetPathKind(const std::string& path);

// Creates the folder and its missing parents; true when it exists afterwards.
bool CreateDirectories(const std::string& path);

// The nearest existing folder at or above path ("" when none).
std::string NearestExistingParent(const std::string& path);

// Free bytes available to this user on the file system holding path (or its nearest existing
// parent); nullopt when unknown.
std::optional<uint64_t> FreeBytes(const std::string& path);

// Creates, writes, closes and removes a small file in folder; true when all of it worked. Leaves
// nothing behind on any path.
bool WriteTest(const std::string& folder);

// Makes the folder's entries (files created or renamed in it) durable; true when that worked or
// the system keeps no such thing apart from the files themselves.
[[nodiscard]] bool SyncDirectory(const std::string& folder);

// Path separator of this platform's paths.
char PathSeparator();

// Joins a folder and a name with the platform's separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// A file opened for reading and writing at any position: the image of a copy is written sector by
// sector as it is read, and a sector read again later is rewritten where it lies. Every failure is
// reported with the system's reason; nothing is buffered here.
class RandomAccessFile {
 public:
  RandomAccessFile() = default;
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;
  ~RandomAccessFile();

  // Creates a new file under path: never opens what is already there, a link included (so that
  // nobody can point a name the program is about to write at another file). False when it cannot
  // be created; NameTaken() then says whether something stands under the name.
  [[nodiscard]] bool Create(const std::string& path);
  bool NameTaken() const { return nameTaken_; }
  // Writes all of bytes at offset; false on any failure (a full disk included).
  [[nodiscard]] bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
  // Reads exactly bytes.size() bytes at offset; false on a failure or when the file is shorter.
  [[nodiscard]] bool ReadAt(uint64_t offset, std::span<uint8_t> bytes);
  // Makes what was written durable (on the disk, not only in the system's cache).
  [[nodiscard]] bool Sync();
  // Closes the file; false when the system reports that written data was lost.
  [[nodiscard]] bool Close();

  bool IsOpen() const;
  // The system's reason for the last failure ("" when unknown).
  const std::string& Reason() const { return reason_; }

 private:
  void NoteSystemError();

#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE; INVALID_HANDLE_VALUE is never kept
#else
  int fd_ = -1;
#endif
  std::string reason_;
  bool nameTaken_ = false;
};

}  // namespace kestrune::platform
