/*
 * Checks the disc rot analysis, whose first phase counts C2 errors per zone and whose second
 * re-reads samples to find sectors that change. AssessRotRisk turns both into a score and a level,
 * which the risk tests feed with hand-made figures from WithRates(). The last two tests run
 * RunDiscRotScan on a virtual drive, once to the end and once cancelled.
 */
#include "scans/disc_rot.hpp"

#include <gtest/gtest.h>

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
    std::vector<uint32_t> bad;
    int32_t score;
    const char* level;
  };
  std::vector<ErrorCluster> pinholes;
  // Eleven clusters of three sectors each (0 to 2, 100 to 102 and so on), one more than the ten
  // that fail to make a pinhole pattern further down.
  for (uint32_t i = 0; i < 11; ++i) pinholes.push_back({i * 100, i * 100 + 2, 2});
  DiscRotResult all = WithRates(0.5, 1.0, 3.0, 12.0);
  all.clusters = pinholes;
  // The scores add up: edge damage 25, progressive damage another 25 and unstable re-reads 35. The
  // remaining 15 of the full 100 come with the pinhole clusters. An inconsistency rate of 5
  // percent adds nothing, while 12 does.
  const Case cases[] = {
      {WithRates(1.0, 2.0, 1.5, 0), {1}, 0, "NONE"},   // nothing in particular
      {WithRates(0.5, 3.0, 3.0, 0), {1}, 25, "LOW"},   // edge alone
      {WithRates(0.5, 1.0, 3.0, 0), {1}, 50, "HIGH"},  // edge and progressive
      {WithRates(1.0, 2.0, 1.5, 12.0), {1}, 35, "MODERATE"},
      {all, {1}, 100, "CRITICAL"},
      // No phase-1 errors, but sectors that change on re-read: that is still found and scored.
      {WithRates(0, 0, 0, 12.0), {}, 35, "MODERATE"},
      {WithRates(0, 0, 0, 5.0), {}, 0, "NONE"},
  };
  // Taken by value because AssessRotRisk writes its verdict into the result and the cases are
  // const.
  for (Case c : cases) {
    AssessRotRisk(c.bad, c.r);
    EXPECT_EQ(c.r.riskScore, c.score) << c.level;
    EXPECT_EQ(c.r.riskLevel, c.level);
  }
  DiscRotResult ten = WithRates(1, 1, 1, 0);
  // Exactly ten small clusters are not yet a pattern.
  ten.clusters.assign(pinholes.begin(), pinholes.begin() + 10);
  AssessRotRisk({1}, ten);
  EXPECT_FALSE(ten.pinholePattern);
  ten.clusters.push_back({5000, 5002, 2});
  // A cluster of 101 sectors does not spoil the pattern as long as small ones dominate. The second
  // call must also work out the flag afresh on a result that was assessed before.
  ten.clusters.push_back({6000, 6100, 9});
  AssessRotRisk({1}, ten);
  EXPECT_TRUE(ten.pinholePattern) << "11 of 12 clusters span at most 3 sectors";
}

TEST(RotRisk, IntervalsAndTheReportAgreeWithPhaseTwo) {
  // The higher the error rate of phase 1, the closer together the samples of phase 2.
  EXPECT_EQ(SamplingInterval(0.05), 200);
  EXPECT_EQ(SamplingInterval(0.3), 100);
  EXPECT_EQ(SamplingInterval(2.0), 50);
  EXPECT_EQ(SamplingInterval(3.0), 20);
  DiscRotResult r = WithRates(0, 0, 0, 12.0);
  r.inconsistentSectors = 12;
  AssessRotRisk({}, r);
  CaptureStdout out;
  PrintDiscRotReport(r);
  // The instability must be reported although the zones show no errors at all.
  EXPECT_NE(out.Plain().find("YES  - Same sectors return different data on re-read (12% unstable)"),
            std::string::npos);
  const std::string file = FormatDiscRotReport(r);
  EXPECT_NE(file.find("# Inconsistent Sectors:  12 / 100 tested\n"), std::string::npos);
  EXPECT_NE(file.find("# Read Instability:      YES\n"), std::string::npos);
  EXPECT_NE(file.find("# Inner  (0-33%%):       0.00% (0/10000)\n"), std::string::npos);
  EXPECT_NE(file.find("Inner (0-33%),0.00,0,10000\n"), std::string::npos);
  EXPECT_NE(file.find("# Error Clusters (0 total)\n# ==============================\n"
                      "ClusterIndex,StartLBA,EndLBA,SectorCount,ErrorCount\n"),
            std::string::npos);
}

TEST(DiscRot, FlakySectorsAreFoundOnACachingDrive) {
  // The six LBAs are multiples of 200, 100, 50 and 20, the intervals tested above, so samples
  // counted from LBA 0 meet them at any of these. A re-read answered from the 1,024-sector cache
  // would repeat the same bytes, so finding all six shows that the scan gets past it.
  ScanSetup s(ThreeTrackDisc(R"({"lba": 1000, "c2": 4, "flaky": true}, {"lba": 1200, "c2": 4, "flaky": true},
      {"lba": 1400, "c2": 4, "flaky": true}, {"lba": 3000, "c2": 4, "flaky": true},
      {"lba": 6000, "c2": 4, "flaky": true}, {"lba": 8000, "c2": 4, "flaky": true})",
                             R"("cacheSectors": 1024)"));
  DiscRotResult r;
  CaptureStdout out;
  ASSERT_TRUE(RunDiscRotScan(s.drive, s.toc, r, 0, nullptr));
  EXPECT_EQ(r.inconsistentSectors, 6) << out.Plain().substr(out.Plain().find("DISC ROT"));
  EXPECT_TRUE(r.readInstability);
  // Each flaky sector also counts once as a phase 1 error in its zone.
  EXPECT_EQ(r.zoneErrors[0] + r.zoneErrors[1] + r.zoneErrors[2], 6);
  // Phase 1 reads each sector once with C2; phase 2's reads ask for none.
  size_t withC2 = 0;
  for (const auto& e : s.Commands(mmc::opcode::kReadCd)) withC2 += e.c2Selection != 0 ? 1 : 0;
  // The probe and one read for each of the 9,000 sectors.
  EXPECT_EQ(withC2, 9000u + 1);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
}

TEST(DiscRot, CancelInPhaseOneIsSilentAndGivesTheSpeedBack) {
  ScanSetup s(ThreeTrackDisc(""));
  DiscRotResult r;
  CaptureStdout out;
  EXPECT_FALSE(RunDiscRotScan(s.drive, s.toc, r, 4, test::CancelAtCall(50)));
  // Unlike the C2 and BLER scans, this one prints no cancel message of its own.
  EXPECT_EQ(out.Plain().find("cancelled"), std::string::npos);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
}

}  // namespace
}  // namespace kestrune::scans
