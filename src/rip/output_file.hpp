// A file of the rip's output that reports every failure: the open, each write and the close. A
// full disk or a folder that vanished must fail the save instead of leaving a short file that
// looks finished.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::rip {

// Paths are UTF-8 on every platform; this opens them as such.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates (or truncates) the file; false when it cannot be created.
  [[nodiscard]] bool Open(const std::string& path);
  [[nodiscard]] bool Write(std::span<const uint8_t> bytes);
  [[nodiscard]] bool Write(std::string_view text);
  // Flushes and closes; false when anything written did not reach the file.
  [[nodiscard]] bool Close();

  bool IsOpen() const { return stream_ != nullptr; }
  const std::string& Path() const { return path_; }
  // The system's reason for the last failure ("" when unknown).
  const std::string& Reason() const { return reason_; }

 private:
  void NoteFailure();

  std::string path_;
  std::unique_ptr<std::ofstream> stream_;
  std::unique_ptr<char[]> buffer_;
  std::string reason_;
  bool failed_ = false;
};

// Removes a file if it exists; for the pieces of a save that failed.
void RemoveFile(const std::string& path);
// Moves a finished file over its final name (replacing an earlier one); false on failure.
[[nodiscard]] bool ReplaceFile(const std::string& from, const std::string& to);

}  // namespace kestrune::rip
