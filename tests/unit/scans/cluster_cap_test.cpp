// A scan keeps only its first clusters; the figures over all of them, and every place that states
// them, must not change with that cap.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/scan_reports.hpp"
#include "scan_setup.hpp"
#include "scans/bler_scan.hpp"
#include "scans/c2_scan.hpp"
#include "scans/disc_rot.hpp"
#include "scans/scan_logs.hpp"
#include "scans/scan_summary.hpp"
#include "support/capture.hpp"

namespace kestrune::scans {
namespace {

using test::CaptureStdout;
using test::ScanSetup;
using test::ThreeTrackDisc;

// Five clusters at maximum speed (gap 3): four pinholes and, third in order, one of span 30.
const std::string kFaults = R"(
    {"lba": 1000, "c2Burst": 4},
    {"lba": 1010, "c2Burst": 4},
    {"lba": "1020-1049", "c2Burst": 2},
    {"lba": 1060, "unreadable": true},
    {"lba": 1070, "c2Burst": 4})";

// One shape for the outcome of all three scans, so that a single loop can compare them. The first
// fields come from the record, and the last three are the same record as console report, log file
// and JSON summary.
struct Rendered {
  std::vector<ErrorCluster> kept;
  OmittedClusters omitted;
  size_t count = 0;
  int32_t largest = 0;
  // Kept as text so that a rating and a risk score can be compared in the same way.
  std::string score;  // what else the clusters feed: rating or risk
  std::string screen, file, json;
};

// Runs the scan once with the given cap and renders that one record three ways, so any
// disagreement between the texts comes from the rendering and not from a second scan.
Rendered RunC2(ScanSetup& s, size_t cap) {
  ScanHooks hooks;
  hooks.clusterListCap = cap;
  const C2ScanRecord rec = RunC2ErrorScan(s.drive, s.toc, 0, hooks);
  EXPECT_TRUE(rec.ending.Done());
  // Filled by position, so the order has to follow the fields of Rendered; the three empty values
  // are the texts set below.
  Rendered r{rec.result.clusters,
             rec.result.omittedClusters,
             ClusterCount(rec.result.clusters, rec.result.omittedClusters),
             rec.result.largestCluster,
             rec.result.qualityRating,
             {},
             {},
             {}};
  CaptureStdout out;
  app::PrintC2ScanReport(rec);
  r.screen = out.Plain();
  r.file = FormatC2ScanLog(rec);
  r.json = C2ScanSummary({}, rec);
  return r;
}

// Follows the same path as RunC2 with the BLER scan's own report, log and summary.
Rendered RunBler(ScanSetup& s, size_t cap) {
  ScanHooks hooks;
  hooks.clusterListCap = cap;
  const BlerScanRecord rec = RunBlerScan(s.drive, s.toc, 0, hooks);
  EXPECT_TRUE(rec.ending.Done());
  Rendered r{rec.result.clusters,
             rec.result.omittedClusters,
             ClusterCount(rec.result.clusters, rec.result.omittedClusters),
             rec.result.largestCluster,
             rec.result.qualityRating,
             {},
             {},
             {}};
  CaptureStdout out;
  app::PrintBlerScanReport(rec);
  r.screen = out.Plain();
  r.file = FormatBlerScanLog(rec);
  r.json = BlerScanSummary({}, rec);
  return r;
}

// This record has its clusters at the top level and no stored largest span, so the span is worked
// out from the kept list and the omitted figures together.
Rendered RunRot(ScanSetup& s, size_t cap) {
  ScanHooks hooks;
  hooks.clusterListCap = cap;
  const DiscRotResult rec = RunDiscRotScan(s.drive, s.toc, 0, hooks);
  EXPECT_TRUE(rec.ending.Done());
  Rendered r{rec.clusters,
             rec.omittedClusters,
             ClusterCount(rec.clusters, rec.omittedClusters),
             LargestClusterSpan(rec.clusters, rec.omittedClusters),
             rec.riskLevel + " " + std::to_string(rec.riskScore) + (rec.pinholePattern ? " pinholes" : ""),
             {},
             {},
             {}};
  CaptureStdout out;
  app::PrintDiscRotReport(rec);
  r.screen = out.Plain();
  r.file = FormatDiscRotReport(rec);
  r.json = DiscRotSummary({}, rec);
  return r;
}

// Scans the same damage twice, once with the normal cap and once with a cap of 2, and requires
// equal figures from both. Only the cluster listing may differ.
TEST(ClusterCap, FiguresStayExactAndEveryPlaceSaysHowManyWereLeftOut) {
  struct Case {
    const char* scan;
    std::function<Rendered(ScanSetup&, size_t)> run;
    const char* screenCount;  // the count line on screen, over every cluster
  };
  const Case cases[] = {
      {"c2", RunC2, "  Clusters found:        5\n"},
      {"bler", RunBler, "  Cluster count:    5\n"},
      {"rot", RunRot, "  Total clusters:  5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    // Two separate setups, so that the second scan does not start from a drive the first one has
    // used.
    ScanSetup whole(ThreeTrackDisc(kFaults));
    ScanSetup capped(ThreeTrackDisc(kFaults));
    ASSERT_TRUE(whole.ok() && capped.ok());
    const Rendered all = c.run(whole, kClusterListCap);
    const Rendered two = c.run(capped, 2);

    // The comparison needs a normal cap of at least 5; otherwise the full run would omit clusters
    // too.
    ASSERT_EQ(all.kept.size(), 5u);
    EXPECT_EQ(all.omitted.count, 0u);
    EXPECT_EQ(all.file.find("more clusters not listed"), std::string::npos);

    // The cap keeps the first clusters and counts the rest, with their largest among them.
    ASSERT_EQ(two.kept.size(), 2u);
    EXPECT_EQ(two.kept[0].startLba, 1000u);
    EXPECT_EQ(two.kept[1].startLba, 1010u);
    // Left out are 1020 to 1049, 1060 and 1070. The first spans 1049 - 1020 + 1 = 30 sectors and
    // the other two are pinholes of one sector each.
    EXPECT_EQ(two.omitted.count, 3u);
    EXPECT_EQ(two.omitted.largestSpan, 30u);
    EXPECT_EQ(two.omitted.pinholes, 2u);
    // The figures are those of the whole list.
    EXPECT_EQ(two.count, 5u);
    // Both kept clusters span a single sector, so a maximum over the kept list alone would give 1.
    EXPECT_EQ(two.largest, 30);
    EXPECT_EQ(two.largest, all.largest);
    // For the rot scan this includes the pinhole verdict, which depends on clusters that the
    // capped list no longer holds.
    EXPECT_EQ(two.score, all.score);

    // Capped or not, each text has to state the full count of 5 and, in the JSON, the largest span
    // of 30.
    for (const Rendered* r : {&all, &two}) {
      EXPECT_NE(r->screen.find(c.screenCount), std::string::npos) << r->screen;
      EXPECT_NE(r->file.find("5 total"), std::string::npos) << r->file;
      EXPECT_NE(r->json.find("\"clusters\": 5"), std::string::npos) << r->json;
      EXPECT_NE(r->json.find("\"largestCluster\": 30"), std::string::npos) << r->json;
    }
    // Start, end, sector count and error count of a cluster that is one sector long.
    EXPECT_NE(two.file.find("1010,1010,1,1\n"), std::string::npos) << "the second cluster is listed";
    EXPECT_EQ(two.file.find(",1020,1049,"), std::string::npos) << "the third is not";
    EXPECT_NE(two.file.find("# ... and 3 more clusters not listed (the largest of them spans 30 sectors)\n"),
              std::string::npos)
        << two.file;
    // The omitted count stands beside the full count of 5, so a reader of the JSON can tell that 2
    // were kept.
    EXPECT_NE(two.json.find("\"clustersOmitted\": 3"), std::string::npos) << two.json;
  }
}

}  // namespace
}  // namespace kestrune::scans
