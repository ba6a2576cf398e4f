#include "scans/c2_report.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "drive/scsi_drive.hpp"
#include "scans/scan_common.hpp"
#include "ui/style.hpp"

namespace kestrune::scans {

namespace {

const std::string kEquals60(60, '=');

void Coloured(uint16_t attribute, const std::string& text) {
  ui::SetTextAttribute(attribute);
  std::cout << text;
  ui::ResetStyle();
}

std::string Hex2(uint8_t v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v);
  return text;
}

std::string Two(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", v);
  return text;
}

// m:ss of the bucket that starts at lba.
std::string AtTime(int32_t lba) {
  const int32_t m = lba / 4500;
  const int32_t s = lba / 75 - m * 60;
  return std::to_string(m) + ":" + Two(static_cast<uint32_t>(s));
}

void PrintZoneLine(const char* label, int32_t errors, int32_t sectors) {
  std::cout << label << Fixed(ZoneRate(errors, sectors), 2) << "% (" << errors << "/" << sectors << ")\n";
}

}  // namespace

std::string ChartGeometry::RowLabel(int32_t row) const {
  if (row == kChartRows) return RightAligned(peak, labelWidth);
  if (row == 5) return RightAligned(peak / 2, labelWidth);
  if (row == 1) return RightAligned(0, labelWidth);
  return std::string(labelWidth, ' ');
}

bool ChartGeometry::Marked(size_t column, int32_t row) const {
  const int32_t e = columns[column];
  return e > 0 && int64_t{e} >= int64_t{row} * peak / kChartRows;
}

ChartGeometry ChartGeometryOf(const ErrorScanResult& result) {
  ChartGeometry g;
  for (const SecondBucket& b : result.perSecond) g.peak = std::max(g.peak, b.c2Errors);
  g.columns.assign(kChartColumns, 0);
  const size_t count = result.perSecond.size();
  for (size_t i = 0; i < count; ++i) {
    const size_t column = std::min(i * kChartColumns / count, kChartColumns - 1);
    g.columns[column] = std::max(g.columns[column], result.perSecond[i].c2Errors);
  }
  g.labelWidth = std::max<size_t>(std::to_string(g.peak).size() + 1, 4);
  return g;
}

std::string ChartEndLabel(uint32_t durationSeconds) {
  return MinutesSeconds(durationSeconds);
}

void PrintC2DistributionChart(const ErrorScanResult& result) {
  if (result.perSecond.empty()) return;
  std::cout << "\n--- C2 Error Distribution Chart ---\n"
            << "  Time progression -> (each column = time slice)\n\n";
  const ChartGeometry g = ChartGeometryOf(result);
  for (int32_t row = kChartRows; row >= 1; --row) {
    std::cout << g.RowLabel(row) << " |";
    for (size_t c = 0; c < kChartColumns; ++c) {
      if (!g.Marked(c, row)) {
        std::cout << ' ';
        continue;
      }
      const double share = static_cast<double>(g.columns[c]) / g.peak;
      if (share > 0.66) {
        Coloured(ui::kAttrBrightRed, "#");
      } else if (share > 0.33) {
        Coloured(ui::kAttrBrightYellow, "=");
      } else {
        Coloured(ui::kAttrBrightGreen, "-");
      }
    }
    std::cout << "\n";
  }
  std::cout << std::string(g.labelWidth, ' ') << " +" << std::string(kChartColumns, '-') << "\n";
  const std::string end = ChartEndLabel(result.durationSeconds);
  std::cout << std::string(g.labelWidth + 2, ' ') << "0:00";
  if (kChartColumns - end.size() > 8) std::cout << std::string(kChartColumns - end.size() - 4, ' ') << end;
  std::cout << "\n\n";
  Coloured(ui::kAttrBrightGreen, "  - ");
  std::cout << "Low errors   ";
  Coloured(ui::kAttrBrightYellow, "= ");
  std::cout << "Medium errors   ";
  Coloured(ui::kAttrBrightRed, "# ");
  std::cout << "High errors\n";
}

void PrintC2ScanReport(const ErrorScanResult& r, int32_t speed) {
  std::cout << "\n"
            << kEquals60 << "\n"
            << "                C2 ERROR SCAN REPORT\n"
            << kEquals60 << "\n"
            << "\n--- Scan Summary ---\n"
            << "  Sectors scanned:   " << r.totalSectors << "\n"
            << "  Disc length:       " << disc::FormatLength(r.totalSectors) << " (mm:ss)\n"
            << "  Scan speed:        " << ScanSpeedText(speed) << "\n"
            << "\n--- C2 Error Statistics ---\n"
            << "  Total C2 errors:       " << r.totalC2Errors << "\n"
            << "  Sectors with errors:   " << r.sectorsWithC2;
  if (r.totalSectors != 0) std::cout << " (" << Fixed(Percent(r.sectorsWithC2, r.totalSectors), 3) << "%)";
  std::cout << "\n"
            << "  Read failures:         " << r.readFailures << "\n"
            << "  Avg C2 errors/second:  " << Fixed(r.avgC2PerSecond, 2) << "\n"
            << "  Max C2 errors/second:  " << r.maxC2PerSecond;
  if (r.maxC2PerSecond > 0) std::cout << " (at " << AtTime(r.maxC2PerSecondLba) << ")";
  std::cout << "\n  Max errors in 1 sector: " << r.maxC2InSector;
  if (r.maxC2InSector > 0) std::cout << " (LBA " << r.maxC2SectorLba << ")";
  std::cout << "\n  Longest error run:      " << r.longestErrorRun << " sectors\n";
  std::cout << "\n--- Zone Error Rates ---\n";
  PrintZoneLine("  Inner  (0-33%):    ", r.zoneErrors[0], r.zoneSectors[0]);
  PrintZoneLine("  Middle (33-66%):   ", r.zoneErrors[1], r.zoneSectors[1]);
  PrintZoneLine("  Outer  (66-100%):  ", r.zoneErrors[2], r.zoneSectors[2]);
  if (!r.clusters.empty()) {
    std::cout << "\n--- Error Clusters ---\n"
              << "  Clusters found:        " << r.clusters.size() << "\n"
              << "  Largest cluster:       " << r.largestCluster << " sectors\n"
              << "  Edge concentration:    " << (r.edgeConcentration ? "YES" : "NO") << "\n"
              << "  Progressive pattern:   " << (r.progressivePattern ? "YES" : "NO") << "\n";
  }
  PrintC2DistributionChart(r);
  std::cout << "\n" << std::string(60, '-') << "\n";
  Coloured(ui::kAttrBrightCyan, "  QUALITY RATING: ");
  const std::string& rating = r.qualityRating;
  if (rating == "EXCELLENT") {
    Coloured(ui::kAttrBrightGreen, rating);
    std::cout << "\n  No C2 errors detected. Disc is in perfect condition.\n";
  } else if (rating == "GOOD") {
    Coloured(ui::kAttrBrightGreen, rating);
    std::cout << "\n  Minor errors within acceptable limits.\n"
              << "  Disc is safe to rip with standard settings.\n";
  } else if (rating == "ACCEPTABLE") {
    Coloured(ui::kAttrBrightYellow, rating);
    std::cout << "\n  Moderate error rate detected.\n"
              << "  Recommend using Secure rip mode for best results.\n";
  } else if (rating == "POOR") {
    Coloured(ui::kAttrBrightRed, rating);
    std::cout << "\n  High error rate detected.\n"
              << "  Recommend:\n"
              << "    - Clean the disc surface\n"
              << "    - Use Paranoid rip mode\n"
              << "    - Enable C2 error detection\n"
              << "    - Use low read speed (4x or lower)\n";
  } else {
    Coloured(ui::kAttrBrightRed, rating);
    std::cout << "\n  CRITICAL: Read failures detected.\n"
              << "  Some data may be unrecoverable.\n"
              << "  Disc may be severely damaged or suffering from disc rot.\n";
  }
  std::cout << kEquals60 << "\n";
}

std::vector<BadSectorEntry> SortedBadSectors(const std::vector<BadSectorEntry>& entries) {
  std::vector<BadSectorEntry> sorted = entries;
  std::stable_sort(sorted.begin(), sorted.end(), [](const BadSectorEntry& a, const BadSectorEntry& b) {
    const bool af = a.c2Errors < 0, bf = b.c2Errors < 0;
    if (af != bf) return af;
    return a.c2Errors > b.c2Errors;
  });
  return sorted;
}

void PrintBadSectorTable(const std::vector<BadSectorEntry>& entries, const ScanRange& range) {
  if (entries.empty()) return;
  const std::string equals80(80, '=');
  const std::string hyphens78(78, '-');
  std::cout << "\n"
            << equals80 << "\n"
            << "                    BAD SECTORS DETECTED\n"
            << equals80 << "\n\n"
            << "  LBA      Track  Time      C2 Errs  Sense  ASC/ASCQ  Description\n"
            << "  " << hyphens78 << "\n";
  int32_t failures = 0, recovered = 0, corruption = 0, unrecoverable = 0;
  for (const BadSectorEntry& e : SortedBadSectors(entries)) {
    const auto lba = static_cast<uint32_t>(e.lba);
    std::cout << "  " << RightAligned(e.lba, 8) << " " << RightAligned(range.TrackOf(lba), 5) << "  "
              << Two(lba / 4500) << ":" << Two((lba / 75) % 60) << "." << Two(lba % 75) << "  ";
    if (e.c2Errors < 0) {
      Coloured(ui::kAttrBrightRed, "  FAILED");
      std::cout << "  ";
    } else {
      const uint16_t colour = e.c2Errors > 100  ? ui::kAttrBrightRed
                              : e.c2Errors > 10 ? ui::kAttrBrightYellow
                                                : ui::kAttrBrightGreen;
      Coloured(colour, RightAligned(e.c2Errors, 7) + "  ");
    }
    std::cout << " 0x" << Hex2(e.senseKey) << "  " << Hex2(e.asc) << "/" << Hex2(e.ascq) << "  ";
    const std::string named = drive::SenseKeyName(e.senseKey) + " - " + drive::DescribeAscAscq(e.asc, e.ascq);
    if (e.c2Errors < 0) {
      Coloured(ui::kAttrBrightRed, named);
    } else if (e.senseKey == 1) {
      Coloured(ui::kAttrBrightYellow, "Recovered (" + drive::DescribeAscAscq(e.asc, e.ascq) + ")");
    } else if (e.senseKey == 0 && e.c2Errors > 0) {
      Coloured(ui::kAttrBrightRed, "Uncorrectable data corruption");
    } else if (e.senseKey == 3) {
      Coloured(ui::kAttrBrightRed, named);
    } else {
      Coloured(ui::kAttrBrightYellow, named);
    }
    std::cout << "\n";
    if (e.c2Errors < 0) {
      ++failures;
    } else if (e.c2Errors > 0 && e.senseKey == 1) {
      ++recovered;
    } else if (e.senseKey == 0 && e.c2Errors > 0) {
      ++corruption;
    } else if (e.senseKey == 3) {
      ++unrecoverable;
    }
  }
  std::cout << "\n  " << hyphens78 << "\n"
            << "  Total bad sectors: " << entries.size() << "\n"
            << "  Read failures:     " << failures << " (SCSI command failed)\n"
            << "  Recovered errors:  " << recovered << " (drive fixed internally)\n"
            << "  Data corruption:   " << corruption << " (C2 errors, sense=0x00)\n"
            << "  Unrecoverable:     " << unrecoverable << " (other SCSI errors)\n"
            << "\n  Note: Sense code 0x00/00/00 with C2 errors means:\n"
            << "        - SCSI read command succeeded\n"
            << "        - BUT data has uncorrectable corruption (C2 errors)\n"
            << "        - This is the most common error type on degraded discs\n"
            << "\n  Legend:\n";
  Coloured(ui::kAttrBrightRed, "    RED");
  std::cout << "    - Critical/Unrecoverable errors or data corruption\n";
}

}  // namespace kestrune::scans
