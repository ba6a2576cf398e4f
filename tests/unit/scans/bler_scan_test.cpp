/*
 * Runs the C2 error scan on an emulated three-track disc whose defects are written as JSON, then
 * checks the result record, the per-track rows, the printed report and the drive commands sent.
 * The last test skips the drive and gives hand-made results to the report code to pin its limits.
 */
#include "scans/bler_scan.hpp"

#include <gtest/gtest.h>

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
  BlerScanRecord record;
  CaptureStdout out;
  ASSERT_TRUE(RunBlerScan(s.drive, s.toc, record, 0, nullptr));
  const ErrorScanResult& r = record.result;
  // LBA 500 and 4500 to 4502 make four sectors. The burst of 24 counts as 3 errors and the three
  // bursts of 3 as 1 each, so the total is 6; the recovered sector 8200 adds nothing.
  EXPECT_EQ(r.sectorsWithC2, 4) << "a recovered sector is clean here";
  EXPECT_EQ(r.totalC2Errors, 6);
  EXPECT_EQ(r.readFailures, 1);
  EXPECT_EQ(r.qualityRating, "BAD");
  const std::vector<BlerTrackRow> rows = BlerTrackRows(r, record.range);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].c2Sum, 3);
  EXPECT_EQ(rows[1].c2Sum, 3);
  EXPECT_EQ(rows[1].errorSeconds, 1);
  EXPECT_EQ(rows[2].c2Sum, 0);
  // The unreadable sector 8000 lies in this track, yet the row stays Perfect: a row's status
  // follows its C2 sum, and the read failure shows in the overall rating.
  EXPECT_EQ(rows[2].status, "Perfect");
  EXPECT_EQ(s.Commands(mmc::opcode::kReadCd).size(), 9000u + 1);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
  const std::string text = out.Plain();
  // 9000 sectors at 75 a second last 120 seconds, and 6 / 120 = 0.05. Track 2 has 3 errors in 40
  // seconds, 0.075, printed as 0.1.
  EXPECT_NE(text.find("  Avg C2/sec:       0.05  [PASS]  (limit: 220/sec)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    2    0:40         3        1        0.1  Good\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  QUALITY: BAD\n  Read failures detected. Some data may be unrecoverable.\n"),
            std::string::npos);
}

TEST(BlerScan, RecoveredEverywhereIsExcellentAndCancelGivesTheSpeedBack) {
  {
    ScanSetup s(ThreeTrackDisc(R"({"lba": "0-8999", "recovered": true, "c2Burst": 1})"));
    BlerScanRecord record;
    CaptureStdout out;
    ASSERT_TRUE(RunBlerScan(s.drive, s.toc, record, 8, nullptr));
    EXPECT_EQ(record.result.qualityRating, "EXCELLENT");
    EXPECT_TRUE(record.result.clusters.empty());
    EXPECT_EQ(out.Plain().find("** Edge"), std::string::npos);
  }
  ScanSetup s(ThreeTrackDisc(""));
  BlerScanRecord record;
  CaptureStdout out;
  EXPECT_FALSE(RunBlerScan(s.drive, s.toc, record, 16, test::CancelAtCall(10)));
  EXPECT_NE(out.Text().find("\n\n*** Scan cancelled by user ***\n"), std::string::npos) << "without colour";
  // The first speed command carries the 16x asked for, at 176 kB/s per 1x. The last one must be
  // 0xFFFF, the drive's maximum, even though the scan was cancelled.
  EXPECT_EQ(s.Commands(mmc::opcode::kSetCdSpeed).front().requestedKBs, 16u * 176);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
}

TEST(BlerReport, TrackStatusBoundsAndRedBookLimit) {
  EXPECT_EQ(BlerTrackStatus(0), "Perfect");
  EXPECT_EQ(BlerTrackStatus(20), "Good");
  EXPECT_EQ(BlerTrackStatus(21), "Fair");
  EXPECT_EQ(BlerTrackStatus(100), "Fair");
  EXPECT_EQ(BlerTrackStatus(101), "Poor");
  ErrorScanResult r;
  r.durationSeconds = 1;
  r.perSecond.resize(2);
  r.qualityRating = "POOR";
  ScanRange range;
  // The length runs from INDEX 01: 18014 - 150 + 1 = 17865 sectors, or 238 whole seconds, 3:58.
  // Counted from LBA 0 it would come out as 4:00.
  range.tracks = {{1, 0, 18014, 150, 17865}};  // read from LBA 0, the track itself from INDEX 01
  // The limit itself already fails: 220.0 is a FAIL and 219.99 a PASS.
  for (const auto& [avg, verdict] : {std::pair{220.0, "  [FAIL]"}, std::pair{219.99, "  [PASS]"}}) {
    r.avgC2PerSecond = avg;
    CaptureStdout out;
    PrintBlerScanReport(r, range, 0);
    EXPECT_NE(out.Plain().find(verdict), std::string::npos) << avg;
    EXPECT_NE(out.Plain().find("    1    3:58   "), std::string::npos) << "17,865 sectors in whole seconds";
  }
}

}  // namespace
}  // namespace kestrune::scans
