/*
 * Checks how finished scan results become text, using hand-made figures and no drive. Buckets
 * supplies a result with one error sum per second, which feeds both the chart and the logs, and
 * ChartRows cuts the plot out of the captured console text. The table test follows raw entries
 * through sorting to the printed lines. Expected strings are matched character by character, so a
 * changed column width or wording breaks them.
 */
#include "scans/c2_report.hpp"

#include <gtest/gtest.h>

#include "app/scan_reports.hpp"
#include "scans/scan_logs.hpp"
#include "support/capture.hpp"

namespace kestrune::scans {
namespace {

using test::CaptureStdout;

// Bucket i starts at LBA i * 75 and the last one marks the end, so 91 sums make 90 seconds and
// 6750 sectors. The vector must not be empty: size() - 1 is unsigned and would wrap.
ErrorScanResult Buckets(std::vector<int32_t> sums) {
  ErrorScanResult r;
  r.durationSeconds = static_cast<uint32_t>(sums.size() - 1);
  r.totalSectors = r.durationSeconds * 75;
  for (size_t i = 0; i < sums.size(); ++i) r.perSecond.push_back({static_cast<int32_t>(i * 75), sums[i]});
  return r;
}

// The chart's lines between its heading and its axis.
std::vector<std::string> ChartRows(const std::string& text) {
  std::vector<std::string> rows;
  size_t at = text.find("(each column = time slice)\n\n");
  if (at == std::string::npos) return rows;
  // One newline ends the heading's line and the next is the blank line, so + 2 lands on the first
  // row.
  at = text.find('\n', at) + 2;
  for (int i = 0; i < 10; ++i) {
    const size_t end = text.find('\n', at);
    rows.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return rows;
}

TEST(C2Chart, GeometryOfPeakColumnsAndLabels) {
  ErrorScanResult flawless = Buckets(std::vector<int32_t>(91, 0));
  ChartGeometry g = ChartGeometryOf(flawless);
  // With every sum 0 the peak is still 1, so the scale is never zero.
  EXPECT_EQ(g.peak, 1);
  EXPECT_EQ(g.labelWidth, 4u);
  {
    CaptureStdout out;
    app::PrintC2DistributionChart(flawless);
    // A flawless disc draws no glyph at all: a column without errors is blank.
    for (const std::string& row : ChartRows(out.Plain()))
      EXPECT_EQ(row.find_first_of("-=#", 5), std::string::npos) << row;
    // The two time labels span the 60 columns: 4 + 52 + 4 characters, after six characters of left
    // margin.
    EXPECT_NE(out.Plain().find("      0:00" + std::string(52, ' ') + "1:30\n"), std::string::npos);
  }
  std::vector<int32_t> sums(91, 0);
  sums[0] = 3;
  sums[1] = 12345;  // buckets 0 and 1 share column 0
  sums[90] = 4000;
  g = ChartGeometryOf(Buckets(sums));
  EXPECT_EQ(g.peak, 12345);
  // Five digits and a leading blank; the flawless chart stays at 4 although its peak has one
  // digit.
  EXPECT_EQ(g.labelWidth, 6u);
  // A column takes the largest of its buckets, not their sum, which would be 12348.
  EXPECT_EQ(g.columns[0], 12345);
  EXPECT_EQ(g.columns[59], 4000);
  EXPECT_EQ(g.RowLabel(10), " 12345");
  // Half of 12345 is 6172.5, cut to 6172.
  EXPECT_EQ(g.RowLabel(5), "  6172");
  EXPECT_EQ(g.RowLabel(1), "     0");
  EXPECT_EQ(g.RowLabel(7), "      ");
  EXPECT_TRUE(g.Marked(0, 10));
  // 4000 is about 3.2 tenths of the peak, so the bar reaches row 3 but not row 4.
  EXPECT_TRUE(g.Marked(59, 3));
  EXPECT_FALSE(g.Marked(59, 4));
  EXPECT_FALSE(g.Marked(30, 1));
  EXPECT_EQ(ChartEndLabel(245 * 75 + 74), "4:05") << "the length of the sectors scanned, in whole seconds";
}

TEST(BadSectorTable, FailuresFirstThenMostErrorsWithTiesInLbaOrderAndCategories) {
  // The second value is the C2 count, -1 for a failed read; the sense key and its two additional
  // codes follow.
  const std::vector<BadSectorEntry> entries = {
      {100, 5, 0, 0, 0}, {200, -1, 3, 0x11, 0x05}, {300, 40, 3, 0x11, 0x05},
      {400, 5, 0, 0, 0}, {500, 7, 1, 0x17, 0x01},
  };
  const std::vector<BadSectorEntry> sorted = SortedBadSectors(entries);
  std::vector<int32_t> order;
  for (const auto& e : sorted) order.push_back(e.lba);
  EXPECT_EQ(order, (std::vector<int32_t>{200, 300, 500, 100, 400}));

  ScanRange range;
  range.tracks = {{1, 0, 249, 150}, {2, 250, 999, 250}};
  CaptureStdout out;
  app::PrintBadSectorTable(entries, range);
  const std::string text = out.Plain();
  // Times are LBA / 75 without the 150-sector offset, so LBA 300 is 4 seconds; it lies in 250 to
  // 999, hence track 2.
  EXPECT_NE(text.find("       300     2  00:04:00       40   0x03  11/05  Medium Error - "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("       200     1  00:02:50    FAILED   0x03"), std::string::npos) << text;
  // A failed read is counted before its sense key is looked at: 200 also has key 3, yet only 300
  // is unrecoverable.
  EXPECT_NE(text.find("  Total bad sectors: 5\n"
                      "  Read failures:     1 (SCSI command failed)\n"
                      "  Recovered errors:  1 (drive fixed internally)\n"
                      "  Data corruption:   2 (C2 errors, sense=0x00)\n"
                      "  Unrecoverable:     1 (other SCSI errors)\n"),
            std::string::npos)
      << text;
  // Sense key 3 with 40 errors: the count in bright yellow, the description in bright red.
  EXPECT_NE(out.Text().find("\x1b[93m     40  "), std::string::npos);
}

TEST(ScanLog, LayoutOfTheCsvLog) {
  ErrorScanResult r = Buckets({0, 9, 0});
  r.totalSectors = 150;
  r.qualityRating = "GOOD";
  r.totalC2Errors = 9;
  r.sectorsWithC2 = 1;
  // Exactly the limit, which already fails: the average has to be below 220.
  r.avgC2PerSecond = 220.0;
  r.zoneErrors = {1, 0, 0};
  r.zoneSectors = {49, 50, 51};
  C2ScanRecord c2;
  c2.result = r;
  std::string log = FormatC2ScanLog(c2);
  // Each log names its scan and what its C2 count counts; a percent sign is one percent sign.
  EXPECT_EQ(log.rfind("# ==============================\n# C2 Error Scan Log\n", 0), 0u) << log;
  EXPECT_NE(log.find("# Total C2 Errors:       9 C2 pointer bytes\n"), std::string::npos);
  EXPECT_EQ(log.find("%%"), std::string::npos);
  EXPECT_EQ(log.find("bits"), std::string::npos);
  EXPECT_NE(log.find("# Sectors with C2:       1 (0.667%)\n"), std::string::npos);
  EXPECT_NE(log.find("# Avg C2/sec Pass:       FAIL (limit: 220/sec)\n"), std::string::npos);
  EXPECT_NE(log.find("# Inner  (0-33%):        2.04% (1/49)\n"), std::string::npos) << log;
  BlerScanRecord bler;
  bler.result = r;
  bler.result.avgC2PerSecond = 1.0;
  // The average of 1.0 would pass; these failures alone turn the line to FAIL.
  bler.result.readFailures = 3;
  const std::string blerLog = FormatBlerScanLog(bler);
  EXPECT_EQ(blerLog.rfind("# ==============================\n# BLER Quality Scan Log\n", 0), 0u);
  EXPECT_NE(blerLog.find("# Avg C2/sec Pass:       FAIL (limit: 220/sec; 3 sectors unreadable)\n"),
            std::string::npos)
      << "an unreadable sector fails the Red Book line";
  EXPECT_EQ(log.find("Error Clusters"), std::string::npos);
  EXPECT_NE(log.find("Time,Second,LBA,C2_Errors\n0:00,0,0,0\n0:01,1,75,9\n0:02,2,150,0\n"),
            std::string::npos);
  // The end is inclusive: 75 to 80 is 6 sectors, with 2 errors.
  r.clusters = {{75, 80, 2}};
  r.largestCluster = 6;
  c2.result = r;
  log = FormatC2ScanLog(c2);
  EXPECT_NE(log.find("# --- Error Clusters (1 total) ---\n# Largest Cluster: 6 sectors\n"),
            std::string::npos);
  EXPECT_NE(log.find("# ClusterIndex,StartLBA,EndLBA,SectorCount,ErrorCount\n# 0,75,80,6,2\n#\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrune::scans
