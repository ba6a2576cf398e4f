// The one writer of the scans' report files: text whose every "\n" becomes CR LF, every write and
// the close checked, and a file that could not be written in full removed rather than left short.
// The text is written under a partial name of its own and moved over the report's name once
// complete, so that a link or a file planted under a name it writes is never written through.
#pragma once

#include <string>
#include <string_view>

#include "platform/output_file.hpp"

namespace kestrune::scans {

class CrLfFile {
 public:
  // Creates the partial file of path; false when it cannot be created (or path is a link).
  [[nodiscard]] bool Open(const std::string& path);
  // Appends text, each "\n" written as CR LF. After a failure later writes do nothing.
  bool Write(std::string_view text);
  // Appends one line (text without its line end) and CR LF.
  bool WriteLine(std::string_view text);
  // Closes the file and moves it over path (an earlier report under it is replaced); on any failure
  // so far (or of the close or the move) removes it and returns false.
  [[nodiscard]] bool Close();
  // Removes what was written.
  void Discard();

  bool IsOpen() const { return file_.IsOpen(); }
  bool Failed() const { return failed_; }
  // Why it failed, for the user ("" when the system gave no reason).
  std::string Reason() const;

 private:
  platform::OutputFile file_;
  std::string path_;
  std::string line_;
  std::string reason_;  // a failure of this writer's own (a link, the move), else the file's
  bool failed_ = false;
};

// Writes a whole text as a CR LF file. False (and no file) when it could not be written in full;
// reason then says why.
[[nodiscard]] bool SaveTextFile(const std::string& path, std::string_view text, std::string& reason);

}  // namespace kestrune::scans
