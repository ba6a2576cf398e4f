// The sector read log and the secure rip log: their rows, number formats and the cases where no
// file is written.
#include "rip/rip_logs.hpp"

#include <gtest/gtest.h>

#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "support/file_faults.hpp"

namespace kestrune::rip {
namespace {

// Pins the exact text of the two rip logs and the cases in which writing one fails. Timings go
// through WriteSectorLog, and a filled SecureRipLog through FormatSecureLog and WriteSecureLog;
// the files are read back from a scratch folder and compared whole, CRLF line ends included. The
// last test shares one folder and its captured streams across its steps, so their order matters.
TEST(SectorLog, OneRowPerTimedSector) {
  test::TempDir dir;
  // Each entry is milliseconds, track, LBA, the reverse of the row, and rows keep the input order
  // instead of sorting by LBA. 12.345 prints as 12.35 but 1000.005 as 1000.00, because the double
  // nearest to the second lies just below the tie.
  const std::vector<SectorTiming> timings = {{12.345, 1, 0}, {0.0, 2, 4294967295u}, {1000.005, -1, 150}};
  ASSERT_TRUE(WriteSectorLog(timings, dir / "a.log"));
  EXPECT_EQ(test::ReadText(dir / "a.log"),
            "# Sector Read Log\r\n# Format: LBA,Track,ReadTime(ms)\r\nLBA,Track,ReadTimeMs\r\n"
            "0,1,12.35\r\n4294967295,2,0.00\r\n150,-1,1000.00\r\n");
}

TEST(SecureLog, SettingsSummaryPhasesAndRows) {
  SecureRipLog log;
  log.modeName = "Standard";
  log.minPasses = 2;
  log.maxPasses = 16;
  log.requiredMatches = 2;
  log.c2Detection = true;
  log.cacheDefeat = false;
  log.totalSectors = 1000;
  // The three outcomes add up to the total: 997 + 2 + 1 = 1000.
  log.verified = 997;
  log.unsecure = 2;
  log.unsecureLbas = {151, 900};
  log.unreadable = 1;
  log.unreadableLbas = {152};
  // The rule text is built from the Standard preset, which requires two matches, hence "at least 2
  // reads" in the expected line.
  log.byteVoteRule = ByteVoteRuleText(ByteVoteRuleOf(SecurePreset(SecureMode::Standard)));
  log.byteVotedLbas = {300, 301};
  log.totalC2Errors = 37;
  log.totalSeconds = 12.34;
  log.quality = "Good";
  log.confidence = 99.7;
  // Phase 2's mean is 7.5 s over 1010 sectors, about 7.425 ms; it prints as 7.42 since the stored
  // double is slightly under 7.425.
  log.phases = {{1, 1000, 0, 1000, 4.0, 4.0}, {2, 1010, 996, 4, 7.5, 7.425}};
  log.sectors = {{150, 1, 1, 1, 1, 0, 3.456, false, 0x0abcdef0}, {151, 1, 3, 16, 1, 4, 40.0, false, 0}};
  const std::string text = FormatSecureLog(log);
  const std::string expected =
      "# Secure Rip Log\r\n"
      "# Mode: Standard\r\n"
      "# Passes: 2-16, Required matches: 2\r\n"
      "# C2 detection: YES, Cache defeat: NO\r\n"
      "# C2 error pointers: used for every read\r\n"
      "# Byte-wise rescue: each byte takes a value that at least 2 reads marked clean by the C2 pointers "
      "agree on, held by more than half of its clean reads; a byte flagged by C2 is never taken, and the "
      "sector counts as verified only when all 2352 bytes are settled so\r\n"
      "#\r\n"
      "# === Summary ===\r\n"
      "# Total sectors:    1000\r\n"
      "# Verified:         997 (99.7%)\r\n"
      "# Unsecure:         2\r\n"
      "# Unsecure sectors: 151 900\r\n"
      "# Unreadable:       1 (stored as silence)\r\n"
      "# Unreadable sectors: 152\r\n"
      "# Verified byte by byte: 2\r\n"
      "# Byte-verified sectors: 300 301\r\n"
      "# Total C2 errors:  37\r\n"
      "# Total duration:   12.3s\r\n"
      "# Quality:          Good\r\n"
      "# Confidence:       99.7%\r\n"
      "#\r\n"
      "# === Phase Breakdown ===\r\n"
      "# Phase 1: 1000 processed, 0 verified, 1000 failed, 4.0s (avg 4.00ms/sector)\r\n"
      "# Phase 2: 1010 processed, 996 verified, 4 failed, 7.5s (avg 7.42ms/sector)\r\n"
      "#\r\n"
      "LBA,Track,Phase,Passes,Matches,C2Errors,ReadTimeMs,Verified,Hash\r\n"
      "150,1,1,1,1,0,3.46,NO,0abcdef0\r\n"
      "151,1,3,16,1,4,40.00,NO,00000000\r\n";
  EXPECT_EQ(text, expected);

  test::TempDir dir;
  ASSERT_TRUE(WriteSecureLog(log, dir / "a_secure.log"));
  EXPECT_EQ(test::ReadText(dir / "a_secure.log"), expected);
}

TEST(RipLogs, NothingToLogOrNowhereToWriteMeansNoFile) {
  test::TempDir dir;
  test::CaptureStdout out;
  test::CaptureStderr err;
  const std::vector<SectorTiming> burst;  // a burst rip keeps no timings
  EXPECT_FALSE(WriteSectorLog(burst, dir / "b.log"));
  EXPECT_FALSE(WriteSecureLog(SecureRipLog{}, dir / "b_secure.log"));
  EXPECT_TRUE(test::FileNames(dir.Path()).empty());
  // Having nothing to log is silent. This must be checked before the next call puts an error into
  // the same capture.
  EXPECT_TRUE(err.Text().empty());

  const std::vector<SectorTiming> standard = {{1.0, 1, 0}};
  // The missing folder is not created: the call fails and names the path on standard error.
  EXPECT_FALSE(WriteSectorLog(standard, dir / "missing/c.log"));
  EXPECT_NE(err.Text().find(dir / "missing/c.log"), std::string::npos);
  {
    const test::FileFaults full("", "full.log.");
    EXPECT_FALSE(WriteSectorLog(standard, dir / "full.log"));
    EXPECT_NE(out.Plain().find("Warning: Cannot write log: "), std::string::npos);
    // Lists the whole folder, so a leftover under a temporary name would fail this too.
    EXPECT_TRUE(test::FileNames(dir.Path()).empty()) << "a partial log was left";
  }
}

}  // namespace
}  // namespace kestrune::rip
