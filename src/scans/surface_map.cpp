#include "scans/surface_map.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "drive/sector_read.hpp"
#include "platform/clock.hpp"
#include "scans/report_file.hpp"
#include "scans/scan_common.hpp"
#include "ui/progress.hpp"
#include "ui/style.hpp"

namespace kestrune::scans {

namespace {

// "LBA,Track,Region,C2_Errors,Status" of one sector, without allocating.
std::string_view MapRow(char (&buffer)[80], uint32_t lba, uint32_t track, bool pregap, int32_t c2, bool ok) {
  const int n = std::snprintf(buffer, sizeof buffer, "%u,%u,%s,%d,%s", lba, track,
                              pregap ? "PREGAP" : "AUDIO", c2, ok ? "OK" : "FAIL");
  return std::string_view(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

std::string SurfaceCondition(int32_t failures, int32_t c2Sectors, int32_t scanned) {
  if (failures > 0) return "DAMAGED - unreadable sectors present";
  if (c2Sectors == 0) return "CLEAN - no errors detected";
  const double p = Percent(c2Sectors, scanned);
  if (p < 0.01) return "GOOD - very minor surface wear";
  if (p < 0.1) return "FAIR - some surface damage";
  return "POOR - significant surface damage";
}

bool RunSurfaceMap(drive::ScsiDrive& drive, const disc::DiscToc& toc, const std::string& mapPath,
                   int32_t speed, const disc::CancelCheck& cancelled, SurfaceMapRecord& record) {
  std::cout << "\n=== Generating Disc Surface Map ===\n";
  record = SurfaceMapRecord{};
  record.range = ScanRangeOf(toc);
  const ScanRange& range = record.range;
  if (range.totalSectors == 0) {
    std::cout << "No audio tracks to scan.\n";
    return false;
  }
  // Without C2 reporting every row would read as damage-free or failed: say so instead.
  if (!drive::DetectC2Mode(drive)) {
    ui::PrintError("ERROR: Drive does not support C2 error reporting.\n");
    return false;
  }
  ScanSpeed speedSet(drive, speed);
  CrLfFile map;
  if (!mapPath.empty()) {
    if (!map.Open(mapPath)) {
      std::cout << "ERROR: Cannot create map file.\n";
      return false;
    }
    (void)map.WriteLine("LBA,Track,Region,C2_Errors,Status");
  }
  record.cells.assign(kSurfaceCells, SurfaceCell{});
  ui::ProgressIndicator progress("  Surface Scan", 40);
  const uint64_t startNs = platform::NowNs();
  for (const ScanTrack& track : range.tracks) {
    if (track.first > track.last)
      std::cout << "WARNING: Track " << track.number << " has invalid boundaries (start > end).\n";
  }
  char row[80];
  const SectorWalk walk = ReadEverySector(
      drive, range, ScanRequest(false), progress, cancelled,
      [&](const ScanTrack& track, uint32_t lba, const drive::SectorReadResult& read) {
        const int32_t c2 = read.ok ? read.c2Count : 0;
        if (!read.ok) ++record.failures;
        if (c2 > 0) {
          ++record.c2Sectors;
          record.totalC2 += c2;
        }
        SurfaceCell& cell = record.cells[static_cast<size_t>(uint64_t{static_cast<uint32_t>(record.scanned)} *
                                                             kSurfaceCells / range.totalSectors)];
        if (cell.sectors++ == 0) cell.firstLba = lba;
        cell.maxC2 = std::max(cell.maxC2, c2);
        cell.failures += read.ok ? 0 : 1;
        if (map.IsOpen()) (void)map.WriteLine(MapRow(row, lba, track.number, lba < track.start, c2, read.ok));
        ++record.scanned;
      });
  if (walk == SectorWalk::Stopped) {
    map.Discard();
    return false;
  }
  if (walk == SectorWalk::Cancelled) {
    speedSet.Restore();
    progress.Finish(false);
    if (map.IsOpen() && !map.Close())
      ui::PrintError("ERROR: Could not write the map file: " + map.Reason() + "\n");
    return false;
  }
  progress.Finish(true);
  record.reachedKBs = ReadRateKBs(static_cast<uint64_t>(record.scanned), platform::NowNs() - startNs);
  speedSet.Restore();

  const std::string equals(60, '=');
  std::cout << "\n"
            << equals << "\n"
            << "              SURFACE MAP SUMMARY\n"
            << equals << "\n"
            << "  Sectors scanned:  " << record.scanned << "\n"
            << "  C2 error sectors: " << record.c2Sectors;
  if (record.scanned > 0) std::cout << " (" << Fixed(Percent(record.c2Sectors, record.scanned), 3) << "%)";
  std::cout << "\n  Total C2 errors:  " << record.totalC2 << "\n"
            << "  Read failures:    " << record.failures << "\n"
            << "\n  Surface condition: "
            << SurfaceCondition(record.failures, record.c2Sectors, record.scanned) << "\n";
  if (!mapPath.empty()) {
    if (map.Close()) {
      std::cout << "  Map saved to:     " << mapPath << "\n"
                << "  (CSV includes Track and Region columns for detailed analysis)\n";
    } else {
      ui::PrintError("  ERROR: Could not write the map file " + mapPath +
                     (map.Reason().empty() ? "" : " (" + map.Reason() + ")") + "; it was removed.\n");
    }
  }
  std::cout << equals << "\n";
  return true;
}

}  // namespace kestrune::scans
