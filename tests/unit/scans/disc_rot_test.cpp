#include "scans/disc_rot.hpp"

#include <gtest/gtest.h>

#include "app/scan_entries.hpp"
#include "app/scan_reports.hpp"
#include "mmc/operations.hpp"
#include "scan_setup.hpp"
#include "support/capture.hpp"

namespace kestrune::scans {
namespace {

using test::CaptureStdout;
using test::ScanSetup;
using test::ThreeTrackDisc;

// Phase-1 figures for the risk tests: zone counts giving the rates (percent) asked for.
DiscRotResult WithRates(double inner, double middle, double outer, double inconsistency) {
  DiscRotResult r;
  // With 10,000 sectors in a zone, one percent is 100 errors: a rate of 0.5 becomes 50. In the
  // same way 100 tested sectors make the inconsistency rate and the sector count the same number.
  r.zoneSectors = {10000, 10000, 10000};
  r.zoneErrors = {static_cast<int32_t>(inner * 100), static_cast<int32_t>(middle * 100),
                  static_cast<int32_t>(outer * 100)};
  r.testedSectors = 100;
  r.inconsistentSectors = static_cast<int32_t>(inconsistency);
  r.inconsistencyRate = inconsistency;
  return r;
}

TEST(RotRisk, ScoresAndBands) {
  struct Case {
    DiscRotResult r;
    uint32_t bad;
    int32_t score;
    const char* level;
  };
  std::vector<ErrorCluster> pinholes;
  for (uint32_t i = 0; i < 11; ++i) pinholes.push_back({i * 100, i * 100 + 2, 2});
  DiscRotResult all = WithRates(0.5, 1.0, 3.0, 12.0);
  all.clusters = pinholes;
  const Case cases[] = {
      {WithRates(1.0, 2.0, 1.5, 0), 1, 0, "NONE"},   // nothing in particular
      {WithRates(0.5, 3.0, 3.0, 0), 1, 25, "LOW"},   // edge alone
      {WithRates(0.5, 1.0, 3.0, 0), 1, 50, "HIGH"},  // edge and progressive
      {WithRates(1.0, 2.0, 1.5, 12.0), 1, 35, "MODERATE"},
      {all, 1, 100, "CRITICAL"},
      // No phase-1 errors, but sectors that change on re-read: that is still found and scored.
      {WithRates(0, 0, 0, 12.0), 0, 35, "MODERATE"},
      {WithRates(0, 0, 0, 5.0), 0, 0, "NONE"},
  };
  for (Case c : cases) {
    AssessRotRisk(c.bad, c.r);
    EXPECT_EQ(c.r.riskScore, c.score) << c.level;
    EXPECT_EQ(c.r.riskLevel, c.level);
  }
  DiscRotResult ten = WithRates(1, 1, 1, 0);
  ten.clusters.assign(pinholes.begin(), pinholes.begin() + 10);
  AssessRotRisk(1, ten);
  EXPECT_FALSE(ten.pinholePattern);
  ten.clusters.push_back({5000, 5002, 2});
  ten.clusters.push_back({6000, 6100, 9});
  AssessRotRisk(1, ten);
  EXPECT_TRUE(ten.pinholePattern) << "11 of 12 clusters span at most 3 sectors";
}

TEST(RotRisk, IntervalsAndTheReportAgreeWithPhaseTwo) {
  EXPECT_EQ(SamplingInterval(0.05), 200);
  EXPECT_EQ(SamplingInterval(0.3), 100);
  EXPECT_EQ(SamplingInterval(2.0), 50);
  EXPECT_EQ(SamplingInterval(3.0), 20);
  DiscRotResult r = WithRates(0, 0, 0, 12.0);
  r.inconsistentSectors = 12;
  AssessRotRisk({}, r);
  CaptureStdout out;
  app::PrintDiscRotReport(r);
  // Wrapped at 80 columns, the rest under the verdict's words.
  EXPECT_NE(
      out.Plain().find("  Read instability:    YES  - Same sectors return different data on re-read (12%\n" +
                       std::string(30, ' ') + "unstable)\n"),
      std::string::npos)
      << out.Plain();
  const std::string file = FormatDiscRotReport(r);
  EXPECT_NE(file.find("# Inconsistent Sectors:  12 / 100 tested\n"), std::string::npos);
  EXPECT_NE(file.find("# Read Instability:      YES\n"), std::string::npos);
  EXPECT_NE(file.find("# Inner  (0-33%):        0.00% (0/10000)\n"), std::string::npos);
  EXPECT_EQ(file.find("%%"), std::string::npos);
  EXPECT_NE(file.find("Inner (0-33%),0.00,0,10000\n"), std::string::npos);
  EXPECT_NE(file.find("# Error Clusters (0 total)\n# ==============================\n"
                      "ClusterIndex,StartLBA,EndLBA,SectorCount,ErrorCount\n"),
            std::string::npos);
}

TEST(DiscRot, FlakySectorsAreFoundOnACachingDrive) {
  ScanSetup s(ThreeTrackDisc(R"({"lba": 1000, "c2": 4, "flaky": true}, {"lba": 1200, "c2": 4, "flaky": true},
      {"lba": 1400, "c2": 4, "flaky": true}, {"lba": 3000, "c2": 4, "flaky": true},
      {"lba": 6000, "c2": 4, "flaky": true}, {"lba": 8000, "c2": 4, "flaky": true})",
                             R"("cacheSectors": 1024)"));
  const DiscRotResult r = RunDiscRotScan(s.drive, s.toc, 0, {});
  ASSERT_TRUE(r.ending.Done());
  EXPECT_EQ(r.inconsistentSectors, 6);
  EXPECT_EQ(r.uncertainSectors, 0);
  EXPECT_TRUE(r.readInstability);
  EXPECT_EQ(r.zoneErrors[0] + r.zoneErrors[1] + r.zoneErrors[2], 6);
  // Phase 1 reads each sector once with C2; phase 2's reads ask for none.
  size_t withC2 = 0;
  for (const auto& e : s.Commands(mmc::opcode::kReadCd)) withC2 += e.c2Selection != 0 ? 1 : 0;
  EXPECT_EQ(withC2, 9000u + 1);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
}

// The scan's speed is set for each phase, not for every sample, and the maximum is given back.
TEST(DiscRot, SetsTheSpeedOncePerPhase) {
  ScanSetup s(ThreeTrackDisc(R"({"lba": 1000, "c2": 4, "flaky": true})"));
  const DiscRotResult r = RunDiscRotScan(s.drive, s.toc, 8, {});
  ASSERT_TRUE(r.ending.Done());
  ASSERT_GT(r.testedSectors, 40) << "phase 2 tested its samples";
  std::vector<uint32_t> asked;
  for (const auto& e : s.Commands(mmc::opcode::kSetCdSpeed)) asked.push_back(e.requestedKBs);
  EXPECT_EQ(asked, (std::vector<uint32_t>{8 * 176, 8 * 176, 0xFFFF}));
}

TEST(DiscRot, CancelInPhaseOneSaysCancelledAndGivesTheSpeedBack) {
  ScanSetup s(ThreeTrackDisc(""));
  app::ConsoleScanObserver observer(4);
  CaptureStdout out;
  const DiscRotResult r = RunDiscRotScan(s.drive, s.toc, 4, {&observer, test::CancelAtCall(50)});
  EXPECT_EQ(r.ending.outcome, disc::Outcome::Cancelled);
  EXPECT_NE(out.Plain().find("\n  Cancelled"), std::string::npos);
  EXPECT_EQ(out.Plain().find("Failed"), std::string::npos);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
}

// Unreadable audio and one large patch of damage weigh in the risk: such a disc is never "NONE".
TEST(RotRisk, UnreadableSectorsAndLargeClustersWeigh) {
  struct Case {
    const char* faults;
    const char* level;
    int32_t unreadable;
  };
  const Case cases[] = {
      {R"({"lba": "4000-4599", "unreadable": true})", "CRITICAL", 600},
      {R"({"lba": 4000, "unreadable": true})", "LOW", 1},
      {R"({"lba": "4000-4599", "c2Burst": 8})", "LOW", 0},
      {R"({"lba": 4000, "c2Burst": 8})", "NONE", 0},
  };
  for (const Case& c : cases) {
    ScanSetup s(ThreeTrackDisc(c.faults));
    const DiscRotResult r = RunDiscRotScan(s.drive, s.toc, 0, {});
    ASSERT_TRUE(r.ending.Done()) << c.faults;
    EXPECT_EQ(r.unreadableSectors, c.unreadable) << c.faults;
    EXPECT_EQ(r.riskLevel, c.level) << c.faults << " scored " << r.riskScore;
    if (c.unreadable > 0) {
      EXPECT_NE(r.recommendation, RotRecommendation("NONE")) << c.faults;
      CaptureStdout out;
      app::PrintDiscRotReport(r);
      EXPECT_NE(out.Plain().find("  Unreadable sectors:  YES  - " + std::to_string(c.unreadable) +
                                 " of 9000 sectors failed to read\n"),
                std::string::npos);
      EXPECT_EQ(out.Plain().find("Disc appears healthy"), std::string::npos);
    }
  }
}

// A disc shorter than the drive's cache: no sector is far enough to empty it, so the re-reads of
// phase 2 are not taken for proof that the disc reads the same every time.
TEST(DiscRot, ReReadsThatMayComeFromTheCacheAreNotCountedAsConsistent) {
  ScanSetup s(R"({"drive": {"cacheSectors": 1024}, "disc": {"sessions": [{"tracks": [{"length": 300}]}]},
      "faults": [{"lba": 200, "c2": 4, "flaky": true}]})");
  ASSERT_TRUE(s.ok());
  const DiscRotResult r = RunDiscRotScan(s.drive, s.toc, 0, {});
  ASSERT_TRUE(r.ending.Done());
  // The journal agrees: the flaky sector (tested, in a damaged zone) was re-read from the cache
  // only, so its copies could not differ.
  int rereads = 0, physical = 0;
  bool first = true;
  for (const auto& e : s.Commands(mmc::opcode::kReadCd)) {
    if (e.c2Selection != 0 || e.lba != 200) continue;
    if (!first) {
      ++rereads;
      physical += e.physical ? 1 : 0;
    }
    first = false;
  }
  EXPECT_EQ(rereads, 2);
  EXPECT_EQ(physical, 0);
  EXPECT_EQ(r.inconsistentSectors, 0);
  EXPECT_EQ(r.testedSectors, 0);
  EXPECT_GT(r.uncertainSectors, 0);
  CaptureStdout out;
  app::PrintDiscRotReport(r);
  EXPECT_NE(out.Plain().find("may have come from the drive's cache"), std::string::npos) << out.Plain();
  EXPECT_EQ(out.Plain().find("Reads are consistent across re-reads"), std::string::npos);
  EXPECT_NE(FormatDiscRotReport(r).find("# Not Tested:            "), std::string::npos);
}

}  // namespace
}  // namespace kestrune::scans
