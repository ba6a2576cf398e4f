/*
 * Turns an error scan's result into a text log: a summary in lines that start with "#", then plain
 * comma-separated rows, one for each entry of perSecond. The C2 and BLER logs share FormatScanLog
 * and differ only in their title. Formatting touches no file; WriteScanLog hands the finished text
 * to SaveTextFile, which turns the line ends into CR LF.
 */
#include "scans/scan_logs.hpp"

#include <cstdio>

#include "scans/report_file.hpp"
#include "scans/scan_common.hpp"

namespace kestrune::scans {

std::string FormatScanLog(const ErrorScanResult& r, const std::string& title) {
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\n"; };
  line("# ==============================");
  line("# " + title);
  line("# ==============================");
  line("#");
  line("# Quality Rating:        " + r.qualityRating);
  line("# Total Sectors:         " + std::to_string(r.totalSectors));
  line("# Disc Length:           " + disc::FormatLength(r.totalSectors) + " (mm:ss)");
  line("#");
  line("# --- Error Statistics ---");
  line("# Total C2 Errors:       " + std::to_string(r.totalC2Errors) + " C2 pointer bytes");
  std::string withC2 = "# Sectors with C2:       " + std::to_string(r.sectorsWithC2);
  // Percent would give 0 for an empty total; the test leaves the percentage out altogether. For
  // example, 3 of 300,000 sectors show as 0.001%.
  if (r.totalSectors != 0) withC2 += " (" + Fixed(Percent(r.sectorsWithC2, r.totalSectors), 3) + "%)";
  line(withC2);
  line("# Read Failures:         " + std::to_string(r.readFailures));
  line("# Avg C2/sec:            " + Fixed(r.avgC2PerSecond, 2));
  line("# Max C2/sec:            " + std::to_string(r.maxC2PerSecond));
  std::string inSector = "# Max C2 in One Sector:  " + std::to_string(r.maxC2InSector);
  // The LBA is shown only when some sector had C2 errors, since with a maximum of 0 there is no
  // worst sector to name.
  if (r.maxC2InSector > 0) inSector += " (LBA " + std::to_string(r.maxC2SectorLba) + ")";
  line(inSector);
  line("# Longest Error Run:     " + std::to_string(r.longestErrorRun) + " sectors");
  line("#");
  line("# --- Red Book Compliance ---");
  std::string redBook =
      std::string("# Avg C2/sec Pass:       ") + (RedBookPass(r) ? "PASS" : "FAIL") + " (limit: 220/sec";
  // The parenthesis opened with the limit stays open here, so that the unreadable count can join
  // it; the line call below closes it.
  if (r.readFailures > 0) redBook += "; " + std::to_string(r.readFailures) + " sectors unreadable";
  line(redBook + ")");
  line("#");
  line("# --- Zone Error Rates ---");
  // Indexed by zone number, so the order must match zoneErrors and zoneSectors. If kZoneCount
  // grows, add a label too: a missing one would be a null pointer, and building a string from it
  // is undefined.
  static constexpr const char* kZoneLabels[kZoneCount] = {
      "# Inner  (0-33%):        ", "# Middle (33-66%):       ", "# Outer  (66-100%):      "};
  for (size_t z = 0; z < kZoneCount; ++z) {
    line(kZoneLabels[z] + Fixed(ZoneRate(r.zoneErrors[z], r.zoneSectors[z]), 2) + "% (" +
         std::to_string(r.zoneErrors[z]) + "/" + std::to_string(r.zoneSectors[z]) + ")");
  }
  line("#");
  if (!r.clusters.empty()) {
    // The omitted clusters go into this total as well, so it can be larger than the number of rows
    // listed below.
    line("# --- Error Clusters (" + std::to_string(ClusterCount(r.clusters, r.omittedClusters)) +
         " total) ---");
    line("# Largest Cluster: " + std::to_string(r.largestCluster) + " sectors");
    line(std::string("# Edge Concentration: ") + (r.edgeConcentration ? "YES" : "NO"));
    line(std::string("# Progressive Pattern: ") + (r.progressivePattern ? "YES" : "NO"));
    line("#");
    line("# ClusterIndex,StartLBA,EndLBA,SectorCount,ErrorCount");
    for (size_t i = 0; i < r.clusters.size(); ++i) {
      const ErrorCluster& c = r.clusters[i];
      line("# " + std::to_string(i) + "," + std::to_string(c.startLba) + "," + std::to_string(c.endLba) +
           "," + std::to_string(c.Span()) + "," + std::to_string(c.errorSectors));
    }
    if (r.omittedClusters.count > 0) line("# ... " + OmittedClustersText(r.omittedClusters));
    line("#");
  }
  line("# ==============================");
  line("# Per-Second C2 Error Data");
  line("# ==============================");
  // This header and the rows below carry no "#", so a reader that skips "#" lines is left with a
  // plain table.
  line("Time,Second,LBA,C2_Errors");
  for (size_t i = 0; i < r.perSecond.size(); ++i) {
    // The position in perSecond serves as the second itself: entry 65 begins its row with
    // "1:05,65". An entry left out of the vector would shift the time of every later row.
    line(MinutesSeconds(i) + "," + std::to_string(i) + "," + std::to_string(r.perSecond[i].firstLba) + "," +
         std::to_string(r.perSecond[i].c2Errors));
  }
  return s;
}

std::string FormatC2ScanLog(const C2ScanRecord& record) {
  return FormatScanLog(record.result, "C2 Error Scan Log");
}

std::string FormatBlerScanLog(const BlerScanRecord& record) {
  return FormatScanLog(record.result, "BLER Quality Scan Log");
}

bool WriteScanLog(const std::string& text, const std::string& path, std::string& reason) {
  return SaveTextFile(path, text, reason);
}

}  // namespace kestrune::scans
