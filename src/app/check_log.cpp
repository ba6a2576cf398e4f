/*
 * Checks a rip log file from the command line: it refuses a path that is no regular file or is too
 * large, reads the whole file into memory and lets rip::CheckLogChecksum judge the bytes. The
 * answer goes to one stream, file problems to the other.
 */
#include "app/check_log.hpp"

#include <fstream>
#include <iterator>

#include "platform/files.hpp"
#include "platform/printable_text.hpp"
#include "platform/regular_file.hpp"
#include "platform/utf8_path.hpp"
#include "rip/copy_log.hpp"

namespace kestrune::app {

namespace {

// Far beyond any rip log (a log naming every sector of a full disc is a few megabytes); a larger
// file is no rip log and is not read into memory.
constexpr std::uintmax_t kMaxLogBytes = 256u << 20;

}  // namespace

int CheckLog(const std::string& path, std::ostream& out, std::ostream& errors) {
  const std::string shown = platform::PrintableText(path);
  if (const std::string notFile = platform::NotARegularFile(path); !notFile.empty()) {
    // The rewording depends on the exact text "no such file" from NotARegularFile; other reasons
    // are passed on as they are.
    errors << "Error: " << shown << ": " << (notFile == "no such file" ? "no such log file" : notFile)
           << "\n";
    return 2;
  }
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(platform::PathFromUtf8(path), ec);
  // A file of exactly 268435456 bytes (256 << 20) is still read.
  if (ec || size > kMaxLogBytes) {
    errors << "Error: " << shown << (ec ? ": the file cannot be read\n" : ": too large for a rip log\n");
    return 2;
  }
  std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that failed to open has failbit set without eofbit and ends here; an empty file passes
  // and goes on to the checksum test.
  if (!in.good() && !in.eof()) {
    errors << "Error: " << shown << ": the file cannot be read\n";
    return 2;
  }
  switch (rip::CheckLogChecksum(bytes)) {
    case rip::LogCheck::Intact:
      out << "Log checksum OK: the log is as it was written.\n";
      return 0;
    case rip::LogCheck::Changed:
      out << "Log checksum mismatch: the log was changed after it was written.\n";
      return 1;
    case rip::LogCheck::NoChecksumLine:
      errors << "Error: " << shown << ": the last line is not a \"" << rip::kLogChecksumLabel
             << "...\" line; this file carries no rip log checksum\n";
      return 2;
    case rip::LogCheck::MalformedChecksum:
      errors << "Error: " << shown << ": the checksum line is malformed (expected \""
             << rip::kLogChecksumLabel << "\" and 64 lowercase hexadecimal digits)\n";
      return 2;
  }
  // Reached only by a value outside the four cases.
  return 2;
}

}  // namespace kestrune::app
