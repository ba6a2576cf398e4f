#include "scans/bler_scan.hpp"

#include <iostream>

#include "drive/sector_read.hpp"
#include "platform/clock.hpp"
#include "scans/c2_report.hpp"
#include "scans/scan_common.hpp"
#include "ui/progress.hpp"

namespace kestrune::scans {

std::string BlerTrackStatus(int64_t c2Sum) {
  if (c2Sum > 100) return "Poor";
  if (c2Sum > 20) return "Fair";
  if (c2Sum > 0) return "Good";
  return "Perfect";
}

std::vector<BlerTrackRow> BlerTrackRows(const ErrorScanResult& result, const ScanRange& range) {
  std::vector<BlerTrackRow> rows;
  for (const ScanTrack& t : range.tracks) {
    BlerTrackRow row;
    row.number = t.number;
    row.lengthSeconds = static_cast<uint32_t>(disc::LengthSeconds(t.lengthSectors));
    // The average is over the seconds the scan read, the track's pregap included.
    const uint32_t scannedSeconds = t.Sectors() > 0 ? (t.Sectors() + 74) / 75 : 0;
    for (const SecondBucket& b : result.perSecond) {
      const auto first = static_cast<uint32_t>(b.firstLba);
      if (b.c2Errors > 0 && t.Sectors() > 0 && first >= t.first && first <= t.last) {
        row.c2Sum += b.c2Errors;
        ++row.errorSeconds;
      }
    }
    row.average = scannedSeconds > 0 ? static_cast<double>(row.c2Sum) / scannedSeconds : 0.0;
    row.status = BlerTrackStatus(row.c2Sum);
    rows.push_back(row);
  }
  return rows;
}

bool RunBlerScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, BlerScanRecord& record, int32_t speed,
                 const disc::CancelCheck& cancelled) {
  std::cout << "\n=== CD BLER Quality Scan ===\n"
            << "Note: C1 errors are not accessible via standard SCSI commands.\n"
            << "      This scan reports C2 (uncorrectable) errors only.\n\n";
  record = BlerScanRecord{};
  record.range = ScanRangeOf(toc);
  const ScanRange& range = record.range;
  if (range.totalSectors == 0) {
    std::cout << "No audio tracks.\n";
    return false;
  }
  if (!ProbeC2(drive, range)) {
    std::cout << "ERROR: C2 not supported.\n";
    return false;
  }
  ScanTally tally(record.result, range.edges, range.totalSectors);
  std::cout << "Scanning " << range.totalSectors << " sectors...\n"
            << "  (Press ESC or Ctrl+C to cancel)\n\n";
  ScanSpeed speedSet(drive, speed);
  ui::ProgressIndicator progress("  BLER Scan", 40);
  const uint64_t startNs = platform::NowNs();
  const SectorWalk walk = ReadEverySector(
      drive, range, ScanRequest(true), progress, cancelled,
      [&tally](const ScanTrack&, uint32_t lba, const drive::SectorReadResult& read) {
        tally.BeginSector(lba);
        if (!read.ok) {
          tally.ReadFailure(lba);
        } else if (read.c2Count > 0 && read.sense.key != mmc::SenseKey::RecoveredError) {
          tally.ErrorSector(lba, read.c2Count);
        } else {
          tally.Clean(lba);
        }
      });
  if (walk == SectorWalk::Stopped) return false;
  if (walk == SectorWalk::Cancelled) {
    speedSet.Restore();
    std::cout << "\n\n*** Scan cancelled by user ***\n";
    return false;
  }
  progress.Finish(true);
  record.reachedKBs = ReadRateKBs(tally.Processed(), platform::NowNs() - startNs);
  speedSet.Restore();
  tally.Finish(speed, ScanTally::Variant::Bler);
  PrintBlerScanReport(record.result, range, speed);
  return true;
}

void PrintBlerDistributionChart(const ErrorScanResult& result) {
  if (result.perSecond.empty()) return;
  std::cout << "\n=== C2 Error Distribution ===\n"
            << "  Each column = a time slice of the disc; height = C2 error count\n\n";
  const ChartGeometry g = ChartGeometryOf(result);
  for (int32_t row = kChartRows; row >= 1; --row) {
    std::string line = g.RowLabel(row) + " |";
    for (size_t c = 0; c < kChartColumns; ++c) {
      if (!g.Marked(c, row)) {
        line += ' ';
        continue;
      }
      const double share = static_cast<double>(g.columns[c]) / g.peak;
      line += share > 0.66 ? '#' : share > 0.33 ? '+' : '.';
    }
    std::cout << line << "\n";
  }
  std::cout << std::string(g.labelWidth, ' ') << " +" << std::string(kChartColumns, '-') << "\n";
  const std::string end = ChartEndLabel(result.durationSeconds);
  std::cout << std::string(g.labelWidth + 2, ' ') << "0:00";
  if (end.size() < 56) std::cout << std::string(56 - end.size(), ' ');
  std::cout << end << "\n"
            << std::string(g.labelWidth + 2, ' ')
            << "# = high (>66%)  + = moderate (33-66%)  . = low (<33%)\n";
}

void PrintBlerScanReport(const ErrorScanResult& r, const ScanRange& range, int32_t speed) {
  const std::string equals(60, '=');
  std::cout << "\n"
            << equals << "\n"
            << "              BLER QUALITY SCAN REPORT\n"
            << equals << "\n"
            << "\n--- Scan Configuration ---\n"
            << "  Speed:           " << ScanSpeedText(speed) << "\n"
            << "  Sectors scanned: " << r.totalSectors << "\n"
            << "  Disc length:     " << disc::FormatLength(r.totalSectors) << " (mm:ss)\n"
            << "\n--- Red Book Compliance ---\n"
            << "  Avg C2/sec:       " << Fixed(r.avgC2PerSecond, 2)
            << (r.avgC2PerSecond < 220.0 ? "  [PASS]" : "  [FAIL]") << "  (limit: 220/sec)\n"
            << "  Max C2/sec:       " << r.maxC2PerSecond;
  if (r.maxC2PerSecond > 0) {
    const int32_t m = r.maxC2PerSecondLba / 4500;
    const int32_t s = r.maxC2PerSecondLba / 75 - m * 60;
    std::cout << "  at " << MinutesSeconds(static_cast<uint64_t>(m) * 60 + static_cast<uint64_t>(s));
  }
  std::cout << "\n\n--- Error Statistics ---\n"
            << "  Total C2 errors:      " << r.totalC2Errors << "\n"
            << "  Sectors with C2:      " << r.sectorsWithC2;
  if (r.totalSectors != 0) std::cout << " (" << Fixed(Percent(r.sectorsWithC2, r.totalSectors), 3) << "%)";
  std::cout << "\n  Read failures:        " << r.readFailures << "\n"
            << "  Max C2 in one sector: " << r.maxC2InSector;
  if (r.maxC2InSector > 0) std::cout << "  (LBA " << r.maxC2SectorLba << ")";
  std::cout << "\n  Longest error run:    " << r.longestErrorRun << " sectors\n"
            << "\n--- Zone Error Distribution ---\n";
  static constexpr const char* kLabels[kZoneCount] = {
      "  Inner  (0-33%):   ", "  Middle (33-66%):  ", "  Outer  (66-100%): "};
  for (size_t z = 0; z < kZoneCount; ++z) {
    std::cout << kLabels[z] << Fixed(ZoneRate(r.zoneErrors[z], r.zoneSectors[z]), 2) << "% ("
              << r.zoneErrors[z] << "/" << r.zoneSectors[z] << ")\n";
  }
  if (r.edgeConcentration) std::cout << "  ** Edge concentration detected **\n";
  if (r.progressivePattern) std::cout << "  ** Progressive degradation pattern detected **\n";
  if (!r.clusters.empty()) {
    std::cout << "\n--- Error Clusters ---\n"
              << "  Cluster count:    " << r.clusters.size() << "\n"
              << "  Largest cluster:  " << r.largestCluster << " sectors\n";
  }
  std::cout << "\n--- Per-Track Summary ---\n"
            << "  Track  Length     C2 Errors  Seconds  Avg/sec   Status\n"
            << "  " << std::string(58, '-') << "\n";
  for (const BlerTrackRow& row : BlerTrackRows(r, range)) {
    std::cout << "  " << RightAligned(row.number, 3) << "    " << MinutesSeconds(row.lengthSeconds) << "   "
              << RightAligned(row.c2Sum, 7) << "     " << RightAligned(row.errorSeconds, 4) << "     "
              << RightAligned(Fixed(row.average, 1), 6) << "  " << row.status << "\n";
  }
  PrintBlerDistributionChart(r);
  std::cout << "\n"
            << std::string(60, '-') << "\n"
            << "  QUALITY: " << r.qualityRating << "\n";
  const std::string& q = r.qualityRating;
  if (q == "EXCELLENT") {
    std::cout << "  No C2 errors. Disc is in excellent condition.\n";
  } else if (q == "GOOD") {
    std::cout << "  Minor errors within acceptable limits. Disc is safe to rip.\n";
  } else if (q == "ACCEPTABLE") {
    std::cout << "  Moderate error rate. Recommend secure rip mode.\n";
  } else if (q == "POOR") {
    std::cout << "  High error rate. Use Paranoid rip mode. Consider cleaning disc.\n";
  } else {
    std::cout << "  Read failures detected. Some data may be unrecoverable.\n";
  }
  std::cout << equals << "\n";
}

}  // namespace kestrune::scans
