// A file of the program's output (an image, a log, a report) that reports every failure: the open,
// each write and the close. A full disk or a folder that vanished must fail the save instead of leaving a
// short file that looks finished. Appends are collected into large chunks; a sector already written can be
// read back and rewritten where it lies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

namespace kestrune::platform {

// Paths are UTF-8 on every platform; this opens them as such.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the file under exactly this name, which must not exist yet (nor be a link); false when
  // it cannot be created.
  [[nodiscard]] bool Open(const std::string& path);
  // Creates a file of its own for finalPath to be moved to once complete: PartialNameFor(finalPath),
  // a new name tried again when one is taken. Path() is then that name.
  [[nodiscard]] bool OpenPartialFor(const std::string& finalPath);
  // Appends at the end of what was written so far.
  [[nodiscard]] bool Write(std::span<const uint8_t> bytes);
  [[nodiscard]] bool Write(std::string_view text);
  // Rewrites bytes already written (offset + size within Size()).
  [[nodiscard]] bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
  // Reads bytes already written (offset + size within Size()).
  [[nodiscard]] bool ReadAt(uint64_t offset, std::span<uint8_t> bytes);
  // Writes out what is collected and lets go of the chunk's memory (a file that is done for now).
  [[nodiscard]] bool Release();
  // Writes out what is collected and closes; false when anything written did not reach the file.
  // With durable, the file is also synced to the disk before it is closed.
  [[nodiscard]] bool Close(bool durable = false);

  bool IsOpen() const { return file_ != nullptr; }
  bool Failed() const { return failed_; }
  uint64_t Size() const { return flushed_ + pending_.size(); }
  const std::string& Path() const { return path_; }
  // The system's reason for the first failure ("" when unknown).
  const std::string& Reason() const { return reason_; }

 private:
  bool Flush();
  bool Fail();
  bool WriteFaulted();

  std::string path_;
  std::unique_ptr<RandomAccessFile> file_;
  std::vector<uint8_t> pending_;  // the bytes after flushed_, not yet written
  uint64_t flushed_ = 0;
  std::string reason_;
  bool failed_ = false;
  bool nameTaken_ = false;
};

// The suffix of a file that is still being written, and the name it is written under:
// "<finalPath>.<six hex digits>.partial", the digits from the system's random source. A name of its
// own per file and run: two copies, or a planted link, never share one.
inline constexpr std::string_view kPartialSuffix = ".partial";
inline constexpr size_t kPartialTagBytes = sizeof(".0123ab.partial") - 1;
std::string PartialNameFor(const std::string& finalPath);
// Whether path is a partial name of finalPath (as PartialNameFor makes them): how the leftovers of
// a run that crashed are recognised.
bool IsPartialNameOf(const std::string& path, const std::string& finalPath);

// Tests stand in a full disk or a folder that refuses a file: while set, creating a file whose
// name `createFails` accepts fails ("Permission denied"), and so does every write to one that
// `writeFails` accepts ("No space left on device"). Empty functions: no such failure.
using PathTest = std::function<bool(const std::string& path)>;
void SetFileFaultsForTests(PathTest createFails, PathTest writeFails);

// Removes a file if it exists; for the pieces of a save that failed.
void RemoveFile(const std::string& path);
// Whether path is a symbolic link (or, on Windows, another reparse point such as a junction): a
// name the program never writes through or replaces.
[[nodiscard]] bool IsLink(const std::string& path);
// The words for a final name that is a link, naming it.
std::string LinkRefusal(const std::string& path);
// Moves a finished file over its final name (replacing an earlier one); false on failure, and
// false when `to` is a link (the name is checked right before the move). reason, when given, says
// why.
[[nodiscard]] bool ReplaceFile(const std::string& from, const std::string& to, std::string* reason = nullptr);
// The same move, telling apart a file another program holds open (a player, an indexer, an
// anti-virus on Windows), which may well be free a moment later.
enum class MoveOutcome { Moved, InUse, Failed };
[[nodiscard]] MoveOutcome MoveOver(const std::string& from, const std::string& to,
                                   std::string* reason = nullptr);
// The system's own move: rename(2), or MoveFileExW written through to the disk before it returns.
[[nodiscard]] MoveOutcome SystemMove(const std::string& from, const std::string& to, std::string& reason);
// Text with each "\n" as this system's text files end their lines (CR LF on Windows).
std::string TextModeLines(std::string_view text);
// Writes a whole file under a partial name, synced, and moves it over path; false with the reason
// (nothing is left under the partial name then, and what stood under path is as it was).
[[nodiscard]] bool SaveWholeFile(const std::string& path, std::string_view bytes, std::string& reason);
// Whether anything (a file, a folder, a link) exists under path.
[[nodiscard]] bool PathExists(const std::string& path);
// The folder part of a file's path ("" for a bare name: the current folder).
std::string FolderOf(const std::string& path);

}  // namespace kestrune::platform
