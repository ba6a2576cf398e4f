#include "scans/bler_scan.hpp"

#include <gtest/gtest.h>

#include "app/scan_reports.hpp"
#include "mmc/operations.hpp"
#include "scan_setup.hpp"
#include "support/capture.hpp"

namespace kestrune::scans {
namespace {

using test::CaptureStdout;
using test::ScanSetup;
using test::ThreeTrackDisc;

TEST(BlerScan, CountsPerSecondAndPerTrackWithOneReadPerSector) {
  ScanSetup s(ThreeTrackDisc(R"({"lba": 500, "c2Burst": 24}, {"lba": "4500-4502", "c2Burst": 3},
      {"lba": 8200, "recovered": true, "c2Burst": 5}, {"lba": 8000, "unreadable": true})"));
  const BlerScanRecord record = RunBlerScan(s.drive, s.toc, 0, {});
  ASSERT_TRUE(record.ending.Done());
  const ErrorScanResult& r = record.result;
  EXPECT_EQ(r.sectorsWithC2, 4) << "a recovered sector is clean here";
  EXPECT_EQ(r.totalC2Errors, 6);
  EXPECT_EQ(r.readFailures, 1);
  EXPECT_EQ(r.qualityRating, "BAD");
  EXPECT_FALSE(record.redBookPass) << "an unreadable sector fails the disc";
  const std::vector<BlerTrackRow>& rows = record.tracks;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].c2Sum, 3);
  EXPECT_EQ(rows[1].c2Sum, 3);
  EXPECT_EQ(rows[1].errorSeconds, 1);
  EXPECT_EQ(rows[2].c2Sum, 0);
  EXPECT_EQ(rows[2].readFailures, 1);
  EXPECT_EQ(rows[2].status, "Bad");
  EXPECT_EQ(s.Commands(mmc::opcode::kReadCd).size(), 9000u + 1);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
  CaptureStdout out;
  app::PrintBlerScanReport(record);
  const std::string text = out.Plain();
  EXPECT_NE(text.find("  Avg C2/sec:       0.05  [FAIL]  (limit: 220/sec; 1 sectors unreadable)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    2    0:40         3        1        0.1  Good\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    3    0:40         0        0        0.0  Bad (1 sectors unreadable)\n"),
            std::string::npos);
  EXPECT_NE(text.find("  QUALITY: BAD\n  Read failures detected. Some data may be unrecoverable.\n"),
            std::string::npos);
}

// A track of unreadable sectors is never "Good", and errors are credited to the track that holds
// them, even inside a second of scanned audio that began in the track before.
TEST(BlerScan, TrackRowsCountReadFailuresAndSplitSecondsAtTrackStarts) {
  // Track 1 is 2,990 sectors long, so the 40th second of scanned audio (LBA 2925-2999) ends in
  // track 2: its error at LBA 2995 is track 2's.
  ScanSetup s(R"({"drive": {"cacheSectors": 0}, "disc": {"sessions": [{"tracks": [
      {"length": 2990}, {"length": "0:40:00", "pregap": 0}, {"length": "0:40:00", "pregap": 0}]}]},
      "faults": [{"lba": 2980, "c2Burst": 8}, {"lba": 2995, "c2Burst": 16}, {"lba": "6500-7099", "unreadable": true}]})");
  ASSERT_TRUE(s.ok());
  const BlerScanRecord record = RunBlerScan(s.drive, s.toc, 0, {});
  ASSERT_TRUE(record.ending.Done());
  ASSERT_EQ(record.tracks.size(), 3u);
  struct Row {
    int64_t c2;
    int32_t seconds, failures;
    const char* status;
  };
  const Row expected[] = {{1, 1, 0, "Good"}, {2, 1, 0, "Good"}, {0, 0, 600, "Bad"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(record.tracks[i].c2Sum, expected[i].c2) << "track " << i + 1;
    EXPECT_EQ(record.tracks[i].errorSeconds, expected[i].seconds) << "track " << i + 1;
    EXPECT_EQ(record.tracks[i].readFailures, expected[i].failures) << "track " << i + 1;
    EXPECT_EQ(record.tracks[i].status, expected[i].status) << "track " << i + 1;
  }
  EXPECT_EQ(record.result.perSecond[39].firstLba, 2925);
  EXPECT_EQ(record.result.perSecond[39].c2Errors, 3) << "one second holds both errors";
  EXPECT_FALSE(record.redBookPass);
}

TEST(BlerScan, RecoveredEverywhereIsExcellentAndCancelGivesTheSpeedBack) {
  {
    ScanSetup s(ThreeTrackDisc(R"({"lba": "0-8999", "recovered": true, "c2Burst": 1})"));
    const BlerScanRecord record = RunBlerScan(s.drive, s.toc, 8, {});
    EXPECT_EQ(record.result.qualityRating, "EXCELLENT");
    EXPECT_TRUE(record.redBookPass);
    EXPECT_TRUE(record.result.clusters.empty());
    CaptureStdout out;
    app::PrintBlerScanReport(record);
    EXPECT_EQ(out.Plain().find("** Edge"), std::string::npos);
    EXPECT_NE(out.Plain().find("  [PASS]  (limit: 220/sec)\n"), std::string::npos);
  }
  ScanSetup s(ThreeTrackDisc(""));
  app::ConsoleScanObserver observer(16);
  CaptureStdout out;
  const BlerScanRecord record = RunBlerScan(s.drive, s.toc, 16, {&observer, test::CancelAtCall(10)});
  EXPECT_EQ(record.ending.outcome, disc::Outcome::Cancelled);
  EXPECT_NE(out.Plain().find("\n  Cancelled"), std::string::npos);
  EXPECT_EQ(s.Commands(mmc::opcode::kSetCdSpeed).front().requestedKBs, 16u * 176);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
}

TEST(BlerReport, TrackStatusBoundsAndRedBookLimit) {
  EXPECT_EQ(BlerTrackStatus(0, 0), "Perfect");
  EXPECT_EQ(BlerTrackStatus(20, 0), "Good");
  EXPECT_EQ(BlerTrackStatus(21, 0), "Fair");
  EXPECT_EQ(BlerTrackStatus(100, 0), "Fair");
  EXPECT_EQ(BlerTrackStatus(101, 0), "Poor");
  EXPECT_EQ(BlerTrackStatus(0, 1), "Bad");
  BlerScanRecord record;
  ErrorScanResult& r = record.result;
  r.durationSeconds = 1;
  r.perSecond.resize(2);
  r.qualityRating = "POOR";
  record.tracks = {{1, 241, 0, 0, 0, 0.0, "Perfect"}};
  for (const auto& [avg, verdict] : {std::pair{220.0, "  [FAIL]"}, std::pair{219.99, "  [PASS]"}}) {
    r.avgC2PerSecond = avg;
    record.redBookPass = RedBookPass(r);
    CaptureStdout out;
    app::PrintBlerScanReport(record);
    EXPECT_NE(out.Plain().find(verdict), std::string::npos) << avg;
    EXPECT_NE(out.Plain().find("    1    4:01   "), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrune::scans
