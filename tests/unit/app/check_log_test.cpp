// `--check-log` on files: a log as written, the same with one byte changed anywhere above its
// checksum line, and files that cannot be checked at all.
#include "app/check_log.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/verify_image.hpp"
#include "rip/copy_log.hpp"

namespace kestrune::app {
namespace {

namespace fs = std::filesystem;

class CheckLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kestrune-check-log-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string Write(const std::string& bytes) {
    const fs::path path = folder_ / "AudioCD_rip.log";
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // The exit code; the printed lines land in out_ and errors_.
  int Check(const std::string& path) {
    out_.str("");
    errors_.str("");
    return CheckLog(path, out_, errors_);
  }

  fs::path folder_;
  std::ostringstream out_;
  std::ostringstream errors_;
};

TEST_F(CheckLogFile, AsWrittenIsOkAndEveryChangedByteAboveTheChecksumIsAMismatch) {
  const std::string above =
      "Kestrune 0.1.0 - rip log\r\nDate (UTC): 2024-05-01T10:00:00Z\r\n\r\n"
      "=== Verdict ===\r\nNOT an exact copy of the disc: 1 sector left out.\r\n\r\n";
  const std::string log = rip::WithLogChecksum(above);
  EXPECT_EQ(Check(Write(log)), 0);
  EXPECT_EQ(out_.str(), "Log checksum OK: the log is as it was written.\n");
  EXPECT_EQ(errors_.str(), "");
  // Every byte above the last line, the line breaks included.
  for (size_t at = 0; at < above.size(); ++at) {
    std::string changed = log;
    changed[at] = changed[at] == 'x' ? 'y' : 'x';
    ASSERT_EQ(Check(Write(changed)), 1) << "byte " << at;
    EXPECT_EQ(out_.str(), "Log checksum mismatch: the log was changed after it was written.\n");
  }
  // A digit of the checksum itself.
  std::string digit = log;
  char& last = digit[digit.size() - 3];
  last = last == '0' ? '1' : '0';
  EXPECT_EQ(Check(Write(digit)), 1);
  // A line removed, and one added above the checksum.
  EXPECT_EQ(Check(Write(rip::WithLogChecksum("x\r\n" + above).substr(3))), 1);
  EXPECT_EQ(Check(Write("extra\r\n" + log)), 1);
}

TEST_F(CheckLogFile, AFileWithoutAUsableChecksumLineOrNoFileAtAllIsExitTwo) {
  const std::string above = "Kestrune 0.1.0 - rip log\r\n\r\n";
  const std::string log = rip::WithLogChecksum(above);
  const std::string checksumLine = log.substr(above.size());
  const struct {
    std::string bytes;
    const char* says;
  } cases[] = {
      {above, "the last line is not a"},  // the checksum line removed
      {"", "the last line is not a"},     // an empty file
      {log + "a line after it\r\n", "the last line is not a"},
      {above + "Log checksum (SHA-256): 1234\r\n", "malformed"},
      {above + "Log checksum (SHA-256) " + checksumLine.substr(24), "malformed"},
      {above + "Log checksum (SHA-256): " + std::string(64, 'A') + "\r\n", "malformed"},
      {above + "Log checksum (SHA-256): " + std::string(63, 'a') + "g\r\n", "malformed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Check(Write(c.bytes)), 2) << c.bytes;
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(errors_.str().find(c.says), std::string::npos) << errors_.str();
  }
  EXPECT_EQ(Check((folder_ / "missing_rip.log").string()), 2);
  EXPECT_NE(errors_.str().find("missing_rip.log: no such log file"), std::string::npos) << errors_.str();
  EXPECT_EQ(Check(folder_.string()), 2) << "a folder is no log";
}

// A path that exists but is no file is named for what it is, never "not found", and nothing is read
// from it (a FIFO without a writer would block, /dev/zero never ends). The same for --verify.
TEST_F(CheckLogFile, AFolderAFifoOrADeviceIsSaidToBeWhatItIs) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs and /dev/zero are POSIX paths";
#else
  const std::string fifo = (folder_ / "pipe.cue").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {fifo, "is not a regular file (a FIFO)"},
      {"/dev/zero", "is not a regular file (a character device)"},
      {folder_.string(), "is a folder, not a file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Check(c.path), 2) << c.path;
    EXPECT_EQ(errors_.str(), "Error: " + c.path + ": " + c.says + "\n");
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(VerifyImage(c.path, out, errors), 2) << c.path;
    EXPECT_EQ(errors.str(), "Error: " + c.path + ": " + c.says + "\n");
  }
#endif
}

TEST_F(CheckLogFile, ALogCopiedWithPlainLineFeedsOrWithoutTheLastLineEndStillChecks) {
  // Only the checksum line's own ending may differ: the bytes above it are checked as they are.
  const std::string log = rip::WithLogChecksum("a\r\nb\r\n");
  EXPECT_EQ(Check(Write(log.substr(0, log.size() - 2))), 0);
  EXPECT_EQ(Check(Write(log.substr(0, log.size() - 2) + "\n")), 0);
}

}  // namespace
}  // namespace kestrune::app
