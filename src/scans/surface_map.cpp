/*
 * Reads a disc's audio range sector by sector through ReadEverySector, whose callback fills one
 * record with a row per sector, running counts and a strip of cells. An empty range, a drive
 * without C2 reporting or failed allocation ends the run before any sector is read, with the cause
 * in the record's ending. The condition is worked out from the counts only after a complete run.
 * Writing the rows out as CSV is a separate step that needs only the record.
 */
#include "scans/surface_map.hpp"

#include <algorithm>
#include <cstdio>
#include <new>

#include "drive/sector_read.hpp"
#include "platform/clock.hpp"
#include "scans/report_file.hpp"

namespace kestrune::scans {

std::string SurfaceCondition(int32_t failures, int32_t c2Sectors, int32_t scanned) {
  if (failures > 0) return "DAMAGED - unreadable sectors present";
  if (c2Sectors == 0) return "CLEAN - no errors detected";
  // No read failed if this point is reached, so only the share of sectors with C2 errors decides:
  // of 300,000 sectors, 29 give about 0.0097 % (GOOD) and 200 about 0.067 % (FAIR).
  const double p = Percent(c2Sectors, scanned);
  if (p < 0.01) return "GOOD - very minor surface wear";
  if (p < 0.1) return "FAIR - some surface damage";
  return "POOR - significant surface damage";
}

SurfaceMapRecord RunSurfaceMap(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speed,
                               const ScanHooks& hooks) {
  SurfaceMapRecord record;
  record.speed = speed;
  record.range = ScanRangeOf(toc);
  const ScanRange& range = record.range;
  if (range.totalSectors == 0) {
    record.ending = EmptyRangeEnding(range);
    return record;
  }
  // Without C2 reporting every row would read as damage-free or failed: say so instead.
  if (!drive::DetectC2Mode(drive)) {
    record.ending.stop = ScanStop::NoC2;
    return record;
  }
  try {
    // Room for every row is taken up front, so a shortage of memory shows here and not in the
    // middle of a long read.
    record.sectors.reserve(range.totalSectors);
    record.cells.assign(kSurfaceCells, SurfaceCell{});
  } catch (const std::bad_alloc&) {
    record.ending.stop = ScanStop::CannotAllocate;
    return record;
  }
  for (const ScanTrack& track : range.tracks) {
    if (track.first > track.last) record.invalidTracks.push_back(track.number);
  }
  ScanSpeed speedSet(drive, speed);
  const uint64_t startNs = platform::NowNs();
  record.ending = ReadEverySector(
      drive, range, ScanRequest(false), ScanPhase::Surface, hooks,
      [&](const ScanTrack& track, uint32_t lba, const drive::SectorReadResult& read) {
        // A failed read counts as a failure only, never as a C2 sector.
        const int32_t c2 = read.ok ? read.c2Count : 0;
        if (!read.ok) ++record.failures;
        if (c2 > 0) {
          ++record.c2Sectors;
          record.totalC2 += c2;
        }
        // scanned is still the zero-based position of this sector, so the index stays below
        // kSurfaceCells: of 300,000 sectors, number 1,000 falls in cell 2 and the last, 299,999,
        // in cell 599. A range shorter than 600 sectors leaves some cells with sectors at 0.
        SurfaceCell& cell = record.cells[static_cast<size_t>(uint64_t{static_cast<uint32_t>(record.scanned)} *
                                                             kSurfaceCells / range.totalSectors)];
        if (cell.sectors++ == 0) cell.firstLba = lba;
        cell.maxC2 = std::max(cell.maxC2, c2);
        cell.failures += read.ok ? 0 : 1;
        record.sectors.push_back({lba, track.number, c2, read.ok, lba < track.start});
        ++record.scanned;
      });
  if (!record.ending.Done()) return record;
  // Taken before Restore, so the time spent resetting the speed does not lower the rate.
  record.reachedKBs = ReadRateKBs(static_cast<uint64_t>(record.scanned), platform::NowNs() - startNs);
  speedSet.Restore();
  record.condition = SurfaceCondition(record.failures, record.c2Sectors, record.scanned);
  return record;
}

bool WriteSurfaceMap(const SurfaceMapRecord& record, const std::string& path, std::string& reason) {
  CrLfFile map;
  if (!map.Open(path)) {
    reason = map.Reason();
    return false;
  }
  (void)map.WriteLine("LBA,Track,Region,C2_Errors,Status");
  char row[80];
  for (const SurfaceSector& s : record.sectors) {
    const int n = std::snprintf(row, sizeof row, "%u,%u,%s,%d,%s", s.lba, s.track,
                                s.pregap ? "PREGAP" : "AUDIO", s.c2, s.ok ? "OK" : "FAIL");
    if (!map.WriteLine(std::string_view(row, n > 0 ? static_cast<size_t>(n) : 0))) break;
  }
  // A failed row only ends the loop; the result and the reason come from Close.
  const bool saved = map.Close();
  reason = saved ? "" : map.Reason();
  return saved;
}

}  // namespace kestrune::scans
