/*
 * Tests the verification that reads sample sectors several times and compares hashes of the
 * copies. The first test checks the vote and the sample spacing on plain numbers; the others run
 * whole verifications on virtual discs and hold the record against the drive's journal. A copy
 * counts as proof only if it came from the disc, so both a disc larger than the drive's cache and
 * one smaller than it are used.
 */
#include "scans/multi_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/scan_reports.hpp"
#include "mmc/operations.hpp"
#include "scan_setup.hpp"
#include "support/capture.hpp"

namespace kestrune::scans {
namespace {

using test::CaptureStdout;
using test::ScanSetup;
using test::ThreeTrackDisc;

// firstPass is the index of the first pass that holds the winning hash, and count is how many
// passes share it. In 7, 8, 8, 7 both hashes have two votes and the earlier one wins; if all
// differ, pass 0 wins with a count of 1.
TEST(MultiPass, MajorityOfHashes) {
  struct Case {
    std::vector<uint32_t> hashes;
    size_t firstPass;
    int32_t count;
  };
  const Case cases[] = {
      {{7, 7, 9}, 0, 2}, {{7, 8, 9}, 0, 1}, {{7, 8, 8, 7}, 0, 2}, {{1, 2, 2}, 1, 2}, {{5, 5}, 0, 2},
  };
  for (const Case& c : cases) {
    const Majority m = MajorityOf(c.hashes);
    EXPECT_EQ(m.firstPass, c.firstPass);
    EXPECT_EQ(m.count, c.count);
  }
  EXPECT_EQ(SampleStep(333000), 333u);
  // 1500 / 1000 is cut to 1, so every sector is a sample.
  EXPECT_EQ(SampleStep(1500), 1u);
}

TEST(MultiPass, FlakyAndOnceFailingSectorsOnACachingDrive) {
  // Samples fall every 9 sectors from each track's first one (9,000 sectors / 1,000).
  ScanSetup s(ThreeTrackDisc(R"({"lba": 900, "c2": 6, "flaky": true}, {"lba": 3009, "c2": 6, "flaky": true},
      {"lba": 1800, "failOnReads": [2]})",
                             R"("cacheSectors": 1024)"));
  const MultiPassRecord record = RunMultiPassVerification(s.drive, s.toc, 3, 0, {});
  ASSERT_TRUE(record.ending.Done());
  // Counting starts afresh in each of the three tracks, which gives two samples more than 9000 /
  // 9.
  EXPECT_EQ(record.tested, 1002);
  EXPECT_EQ(record.unverified, 0);
  EXPECT_EQ(record.verdict, "INCONSISTENT");
  EXPECT_EQ(record.failed, 3) << "two flaky sectors (three different copies) and a read failure";
  EXPECT_EQ(record.perfect, 999);
  // The read-ahead from 1791 was the sector's first physical read; the second, failing one ends the
  // sample: the next command reads the next sample.
  const auto& journal = s.Virtual().Journal();
  const auto failed = std::find_if(journal.begin(), journal.end(), [](const emu::JournalEntry& e) {
    return e.lba == 1800 && e.senseKey == 3;
  });
  ASSERT_NE(failed, journal.end());
  ASSERT_NE(failed + 1, journal.end());
  EXPECT_EQ((failed + 1)->lba, 1809) << "no pass after the failed read";
  CaptureStdout out;
  app::PrintMultiPassReport(record);
  const std::string text = out.Plain();
  // 999 of 1002 is 99.70 percent.
  EXPECT_NE(text.find("  Perfect matches: 999 (99.7%)\n"), std::string::npos)
      << text.substr(text.find("==="));
  EXPECT_NE(text.find("  LBA   1800: READ FAILURE\n"), std::string::npos);
  // All three copies differ, so the best hash is held by one pass only.
  EXPECT_NE(text.find("  LBA    900: 1/3 matches (hash: "), std::string::npos);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
}

TEST(MultiPass, CancelBeforeTheFirstSample) {
  ScanSetup s(ThreeTrackDisc(""));
  app::ConsoleScanObserver observer(8);
  CaptureStdout out;
  // The cancel comes at the first check, yet the maximum speed still has to be given back.
  const MultiPassRecord record =
      RunMultiPassVerification(s.drive, s.toc, 3, 8, {&observer, test::CancelAtCall(1)});
  EXPECT_EQ(record.ending.outcome, disc::Outcome::Cancelled);
  EXPECT_NE(out.Plain().find("\n  Cancelled"), std::string::npos);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
}

// A disc shorter than the drive's cache: the copies of a flaky sector all come from the cache and
// agree, which proves nothing; such samples are unverified, not perfect, and the verdict says so.
TEST(MultiPass, CopiesThatMayComeFromTheCacheAreNotPerfect) {
  ScanSetup s(R"({"drive": {"cacheSectors": 1024}, "disc": {"sessions": [{"tracks": [{"length": 300}]}]},
      "faults": [{"lba": 120, "c2": 4, "flaky": true}]})");
  ASSERT_TRUE(s.ok());
  const MultiPassRecord record = RunMultiPassVerification(s.drive, s.toc, 3, 0, {});
  ASSERT_TRUE(record.ending.Done());
  // 300 / 1000 would be a step of 0; the step is 1 instead and the whole disc is sampled.
  EXPECT_EQ(record.tested, 300);
  EXPECT_EQ(record.perfect, 0);
  EXPECT_EQ(record.unverified, 300);
  EXPECT_EQ(record.verdict, "UNPROVEN");
  // Starts at -1 so that the first read of the sector brings it to 0 and only later reads count as
  // re-reads.
  int physicalRereads = 0, rereads = -1;
  for (const auto& e : s.Commands(mmc::opcode::kReadCd)) {
    if (e.lba != 120) continue;
    ++rereads;
    physicalRereads += rereads > 0 && e.physical ? 1 : 0;
  }
  EXPECT_EQ(physicalRereads, 0) << "the journal: no copy after the first came from the disc";
  CaptureStdout out;
  app::PrintMultiPassReport(record);
  EXPECT_NE(out.Plain().find("may have come from the drive's cache"), std::string::npos) << out.Plain();
  // Unverified samples must not pass for a good result, even though none of them failed.
  EXPECT_NE(out.Plain().find("  Verdict: UNPROVEN\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::scans
