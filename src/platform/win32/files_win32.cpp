// Files and folders on Windows: wide-character APIs, UTF-8 strings at the interface.
#include <windows.h>
// windows.h maps these names to their W/A forms; here they are this room's own functions.
#undef SetCurrentDirectory

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/win32/win_text.hpp"

namespace kestrune::platform {

namespace {

using win32::EnvironmentVariable;
using win32::Narrow;
using win32::Widen;

// The warnings of the program-folder look-up; the styled helpers live above this room, so they go
// out in the console's warning attribute (bright yellow).
void PrintWarningLine(const char* text) {
  std::cout.flush();
  SetTextAttribute(0x0E);
  std::cout << text;
  std::cout.flush();
  // The colour returns to the fixed attribute 0x07, not to whatever was set before the call.
  SetTextAttribute(0x07);
}

// Both separators count, because Windows accepts either in a path and typed paths mix them.
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// "C:\" and "\\server\share\" style roots keep their last separator.
bool IsRoot(const std::string& path) {
  // Two shapes match: three characters such as "C:\" or "C:/", and a lone separator. "C:" on its
  // own is not a root here.
  return (path.size() == 3 && path[1] == ':' && IsSeparator(path[2])) ||
         (path.size() == 1 && IsSeparator(path[0]));
}

// The root test runs before each character is dropped, so "C:\data\\" becomes "C:\data", while
// "C:\\" stops at "C:\" and does not shrink to "C:", which would mean the current folder of that
// drive.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && IsSeparator(path.back()) && !IsRoot(path)) path.pop_back();
  return path;
}

// Expects a path without trailing separators, or the result is the same folder again. "C:\a\b"
// gives "C:\a", "C:\a" gives "C:\" with its separator, and a root or a bare name gives "", which
// is what ends the climbs in CreateDirectories and NearestExistingParent.
std::string ParentOf(const std::string& path) {
  if (IsRoot(path)) return "";
  const size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return "";
  std::string parent = path.substr(0, separator + 1);
  return IsRoot(parent) ? parent : WithoutTrailingSeparators(path.substr(0, separator));
}

}  // namespace

std::string ReportsDirectory() {
  // The program's own folder, as the module file name tells it.
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0) {
    PrintWarningLine("Failed to get module path, using current directory\n");
    return CurrentDirectory();
  }
  // A path that does not fit is cut off and the returned length equals the buffer size, so this is
  // the sign of truncation and not an error return. One retry follows with a much larger buffer.
  if (length >= buffer.size()) {
    buffer.assign(32767, L'\0');
    length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) {
      PrintWarningLine("Path too long, using current directory\n");
      return ".";
    }
  }
  const std::string module = Narrow(std::wstring(buffer.data(), length));
  const size_t separator = module.find_last_of("\\/");
  return separator == std::string::npos ? module : module.substr(0, separator);
}

std::string CurrentDirectory() {
  // Called with no buffer, the function returns the size needed including the terminating null;
  // the second call returns the length without it. A second result of at least the first means the
  // folder changed to a longer one in between, and "." is returned instead.
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return ".";
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
  if (length == 0 || length >= needed) return ".";
  return Narrow(std::wstring(buffer.data(), length));
}

bool SetCurrentDirectory(const std::string& path) {
  return !path.empty() && SetCurrentDirectoryW(Widen(path).c_str()) != 0;
}

std::string HomeDirectory() {
  if (std::string profile = EnvironmentVariable(L"USERPROFILE"); !profile.empty()) return profile;
  const std::string drive = EnvironmentVariable(L"HOMEDRIVE");
  const std::string path = EnvironmentVariable(L"HOMEPATH");
  // The two parts are used only together: "C:" and "\Users\x" join to "C:\Users\x", and either
  // alone would name the wrong place.
  if (!drive.empty() && !path.empty()) return drive + path;
  return "";
}

std::string ExpandUserPath(const std::string& path) {
  // Only "~" alone or "~" followed by a separator is expanded; "~name\x" comes back unchanged, as
  // does every path when no home folder is known.
  if (path.empty() || path[0] != '~' || (path.size() > 1 && !IsSeparator(path[1]))) return path;
  const std::string home = HomeDirectory();
  if (home.empty()) return path;
  if (path.size() == 1) return home;
  // Skips the "~" and its separator, so "~/a" with the home "C:\Users\x" becomes "C:\Users\x\a".
  return JoinPath(home, path.substr(2));
}

PathKind GetPathKind(const std::string& path) {
  if (path.empty()) return PathKind::Missing;
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILENAME_EXCED_RANGE) return PathKind::NameTooLong;
    // Only these errors mean that nothing is there. Others, such as access denied, give Other, so
    // that a caller does not take an unreadable path for a free name.
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
               ? PathKind::Missing
               : PathKind::Other;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
  return PathKind::File;
}

// Works from the deepest folder upwards: each call first makes sure its parent exists, recursing
// until it meets an existing folder or has no parent left, and then creates its own level. Folders
// already created stay when a deeper one fails.
bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  const std::string target = WithoutTrailingSeparators(path);
  if (GetPathKind(target) == PathKind::Directory) return true;
  const std::string parent = ParentOf(target);
  if (!parent.empty() && GetPathKind(parent) != PathKind::Directory && !CreateDirectories(parent))
    return false;
  if (!CreateDirectoryW(Widen(target).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return false;
  // "Already exists" is tolerated above because another process may have created the folder in the
  // meantime, but the name could also belong to a file, so the kind is checked once more.
  return GetPathKind(target) == PathKind::Directory;
}

std::string NearestExistingParent(const std::string& path) {
  if (path.empty()) return "";
  std::string candidate = WithoutTrailingSeparators(path);
  while (!candidate.empty()) {
    if (GetPathKind(candidate) == PathKind::Directory) return candidate;
    candidate = ParentOf(candidate);
  }
  // A relative path with no existing part, such as "new\reports", lies under the current folder. A
  // path with a drive or a leading separator must not fall back to it, since it may be on another
  // volume.
  const bool relative = !IsSeparator(path[0]) && !(path.size() > 1 && path[1] == ':');
  if (relative && GetPathKind(".") == PathKind::Directory) return ".";
  return "";
}

// The path itself need not exist yet: the space is asked for at the nearest folder that does,
// because the system call needs an existing one.
std::optional<uint64_t> FreeBytes(const std::string& path) {
  const std::string folder = NearestExistingParent(path);
  if (folder.empty()) return std::nullopt;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(Widen(folder).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;  // the bytes available to this caller (quotas included)
}

bool WriteTest(const std::string& folder) {
  if (folder.empty()) return false;
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::string name =
        JoinPath(folder, ".kestrune-write-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
    const std::wstring wide = Widen(name);
    HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      // Only a name collision is worth another attempt; any other failure to create the file
      // already answers the question.
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    static const char kProbe[4096] = {'k'};
    DWORD written = 0;
    // The flush makes the system write the data out now, so a failure that caching would delay
    // shows up in the result.
    const bool wrote = WriteFile(file, kProbe, sizeof kProbe, &written, nullptr) &&
                       written == sizeof kProbe && FlushFileBuffers(file);
    const bool closed = CloseHandle(file) != 0;
    // Runs even when the write failed, so the probe file is not left behind. It has to follow the
    // close: the handle shares nothing, and deletion would be refused while it is open.
    const bool removed = DeleteFileW(wide.c_str()) != 0;
    return wrote && closed && removed;
  }
  return false;
}

char PathSeparator() {
  return '\\';
}

// Puts exactly one separator between the parts when the folder ends in at most one: "C:\a" and
// "\b" give "C:\a\b". An empty folder returns the name untouched, leading separators included.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  size_t start = 0;
  while (start < name.size() && IsSeparator(name[start])) ++start;
  if (IsSeparator(folder.back())) return folder + name.substr(start);
  return folder + '\\' + name.substr(start);
}

namespace {

std::string SystemMessage(DWORD error) {
  if (error == 0) return "";
  wchar_t* text = nullptr;
  // Inserts are ignored because some system messages contain placeholders such as %1 and no
  // arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "error " + std::to_string(error);
  std::wstring wide(text, length);
  // The system allocated this text, so it is freed here, after the copy into `wide`.
  LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.'))
    wide.pop_back();
  return Narrow(wide);
}

// ReadFile and WriteFile move at most a DWORD at a time.
constexpr size_t kMaxTransfer = 1u << 30;

// Splits a 64-bit offset into the two halves the system takes: 0x180000000 gives Offset 0x80000000
// and OffsetHigh 1. The files here are opened without FILE_FLAG_OVERLAPPED, so the calls still
// wait, and each transfer starts at this offset whatever the file pointer says.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

}  // namespace

RandomAccessFile::~RandomAccessFile() {
  // A failed close goes unnoticed here; a caller that needs to know calls Close() first.
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

bool RandomAccessFile::IsOpen() const {
  return handle_ != nullptr;
}

// Must come straight after the failed call, since another system call may overwrite the last
// error.
void RandomAccessFile::NoteSystemError() {
  reason_ = SystemMessage(GetLastError());
}

bool RandomAccessFile::Create(const std::string& path) {
  if (handle_ != nullptr) (void)Close();
  // Cleared after the close above, which may itself have set a reason.
  reason_.clear();
  nameTaken_ = false;
  // CREATE_NEW fails on any name that exists, a symbolic link or junction included; with
  // FILE_FLAG_OPEN_REPARSE_POINT no reparse point is ever followed.
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // The failure value is not null, so it must not reach handle_, where null alone means closed.
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    nameTaken_ = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    NoteSystemError();
    return false;
  }
  handle_ = file;
  return true;
}

// Returns true only when all bytes are written; after a failure, earlier chunks may already be in
// the file. An empty span succeeds on an open file.
bool RandomAccessFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  if (handle_ == nullptr) return false;
  const uint8_t* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // 2.5 GiB, for example, goes out as 1 GiB, 1 GiB and 0.5 GiB.
    const DWORD chunk = static_cast<DWORD>(left < kMaxTransfer ? left : kMaxTransfer);
    OVERLAPPED position = At(offset);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data, chunk, &written, &position)) {
      NoteSystemError();
      return false;
    }
    // A successful call that wrote nothing would repeat this loop forever. It leaves no error code
    // to report, so it is reported as a full disk.
    if (written == 0) {
      reason_ = SystemMessage(ERROR_DISK_FULL);
      return false;
    }
    data += written;
    left -= written;
    offset += written;
  }
  return true;
}

bool RandomAccessFile::ReadAt(uint64_t offset, std::span<uint8_t> bytes) {
  if (handle_ == nullptr) return false;
  uint8_t* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(left < kMaxTransfer ? left : kMaxTransfer);
    OVERLAPPED position = At(offset);
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), data, chunk, &got, &position)) {
      // Reading at or past the end with an explicit offset fails with this error, while other
      // cases report success with zero bytes; both get the same reason.
      if (GetLastError() == ERROR_HANDLE_EOF) {
        reason_ = "the file is shorter than expected";
      } else {
        NoteSystemError();
      }
      return false;
    }
    if (got == 0) {
      reason_ = "the file is shorter than expected";
      return false;
    }
    data += got;
    left -= got;
    offset += got;
  }
  return true;
}

bool RandomAccessFile::Sync() {
  if (handle_ == nullptr) return false;
  if (!FlushFileBuffers(static_cast<HANDLE>(handle_))) {
    NoteSystemError();
    return false;
  }
  return true;
}

bool IsLink(const std::string& path) {
  // Symbolic links, junctions and mount points are all reparse points.
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  // The attributes are those of the link itself, not of its target, so a link whose target is gone
  // still counts. A path that cannot be queried is not reported as a link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Replaces an existing target file. Copying is not allowed in the flags, so moving a file to
// another volume fails. `reason` is written only on failure.
MoveOutcome SystemMove(const std::string& from, const std::string& to, std::string& reason) {
  // Written through: the move is on the disk when the call returns, as a synced folder is on Linux.
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return MoveOutcome::Moved;
  const DWORD error = GetLastError();
  reason = SystemMessage(error);
  // A file another program has open without sharing its deletion cannot be renamed or replaced.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE
             ? MoveOutcome::InUse
             : MoveOutcome::Failed;
}

bool SyncDirectory(const std::string&) {
  // NTFS records renames in its journal; a folder handle cannot be flushed without
  // administrator rights. The files are flushed before they are renamed, and every rename is
  // written through (SystemMove).
  return true;
}

bool RandomAccessFile::Close() {
  if (handle_ == nullptr) return false;
  HANDLE file = static_cast<HANDLE>(handle_);
  // Cleared before the close, so that even after a failed close the destructor does not close the
  // same handle again.
  handle_ = nullptr;
  if (!CloseHandle(file)) {
    NoteSystemError();
    return false;
  }
  return true;
}

// The lock file of a name: LockFileEx on a file opened without following reparse points.
FileLock::Result FileLock::Acquire(const std::string& lockPath) {
  Release();
  reason_.clear();
  // The file is opened whether or not it exists, and shared, so a second run gets as far as the
  // lock and learns that it is busy. A leftover file means nothing by itself: only the lock
  // counts, and Windows drops it when the process ends.
  HANDLE file = CreateFileW(Widen(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason_ = SystemMessage(GetLastError());
    return Result::Failed;
  }
  const DWORD attributes = GetFileAttributesW(Widen(lockPath).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(file);
    reason_ = lockPath + " is a symbolic link";
    return Result::Failed;
  }
  OVERLAPPED whole{};
  // Locks one byte at offset 0, which works on an empty file too, since a lock may lie past the
  // end. It returns at once instead of waiting for the holder.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    // Read before CloseHandle, which could replace it.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Result::Busy;
    reason_ = SystemMessage(error);
    return Result::Failed;
  }
  handle_ = file;
  path_ = lockPath;
  held_ = true;
  // Calls Unlock and not Release, which would destroy this action while it runs. It keeps `this`,
  // so the object must stay where it is while the action is stored.
  wayOut_.emplace([this] { Unlock(); });
  return Result::Locked;
}

void FileLock::Unlock() {
  if (!held_) return;
  // Cleared first, so whichever comes second, the stored action or Release, returns at the check
  // above and does not close the handle twice.
  held_ = false;
  HANDLE file = static_cast<HANDLE>(handle_);
  handle_ = nullptr;
  // Must describe the same range that Acquire locked, one byte at offset 0, or the unlock fails.
  OVERLAPPED whole{};
  (void)UnlockFileEx(file, 0, 1, 0, &whole);
  CloseHandle(file);
  // Fails while another run has it open; that run then holds or removes it.
  (void)DeleteFileW(Widen(path_).c_str());
}

void FileLock::Release() {
  Unlock();
  wayOut_.reset();
}

}  // namespace kestrune::platform
