// A file of the program's output (an image, a log, a report) that reports every failure: the open,
// each write and the close. A full disk or a folder that vanished must fail the save instead of leaving a
// short file that looks finished. Appends are collected into large chunks; a sector already written can be
// read back and rewritten where it lies.
#pragma once

#include <cstdint>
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

  // Creates (or truncates) the file; false when it cannot be created.
  [[nodiscard]] bool Open(const std::string& path);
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

  std::string path_;
  std::unique_ptr<RandomAccessFile> file_;
  std::vector<uint8_t> pending_;  // the bytes after flushed_, not yet written
  uint64_t flushed_ = 0;
  std::string reason_;
  bool failed_ = false;
};

// Removes a file if it exists; for the pieces of a save that failed.
void RemoveFile(const std::string& path);
// Moves a finished file over its final name (replacing an earlier one); false on failure.
[[nodiscard]] bool ReplaceFile(const std::string& from, const std::string& to);
// Whether anything (a file, a folder, a link) exists under path.
[[nodiscard]] bool PathExists(const std::string& path);
// The folder part of a file's path ("" for a bare name: the current folder).
std::string FolderOf(const std::string& path);

}  // namespace kestrune::platform
