#include "scans/c2_scan.hpp"

#include <iostream>

#include "drive/sector_read.hpp"
#include "platform/clock.hpp"
#include "scans/c2_report.hpp"
#include "scans/scan_common.hpp"
#include "ui/progress.hpp"
#include "ui/style.hpp"

namespace kestrune::scans {

namespace {

void Note(C2ScanRecord& record, uint32_t lba, int32_t c2, const mmc::Sense& sense) {
  ++record.badSectorEvents;
  if (record.badSectors.size() < kBadSectorTableCap) {
    record.badSectors.push_back(
        {static_cast<int32_t>(lba), c2, static_cast<uint8_t>(sense.key), sense.code.asc, sense.code.ascq});
  }
}

}  // namespace

bool RunC2ErrorScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, C2ScanRecord& record, int32_t speed,
                    const disc::CancelCheck& cancelled) {
  std::cout << "\n=== C2 Error Scan (Quick) ===\n"
            << "Quick disc health check using C2 error reporting.\n"
            << "C2 errors indicate uncorrectable data corruption.\n\n";
  record = C2ScanRecord{};
  record.range = ScanRangeOf(toc);
  const ScanRange& range = record.range;
  if (range.totalSectors == 0) {
    ui::PrintError("No audio tracks found.\n");
    return false;
  }
  if (!ProbeC2(drive, range)) {
    ui::PrintError("ERROR: Drive does not support C2 error reporting.\n");
    return false;
  }

  ScanTally tally(record.result, range.span, range.totalSectors);
  std::cout << "Scanning " << range.totalSectors << " sectors (" << disc::FormatLength(range.totalSectors)
            << " mm:ss)...\n"
            << "Speed: " << ScanSpeedText(speed) << "\n"
            << "Press ESC or Ctrl+C to cancel\n\n";

  ScanSpeed speedSet(drive, speed);
  ui::ProgressIndicator progress("  C2 Scan", 40);
  const uint64_t startNs = platform::NowNs();
  const SectorWalk walk = ReadEverySector(
      drive, range, ScanRequest(true), progress, cancelled,
      [&tally, &record](const ScanTrack&, uint32_t lba, const drive::SectorReadResult& read) {
        tally.BeginSector(lba);
        if (!read.ok) {
          tally.ReadFailure(lba);
          Note(record, lba, -1, read.sense);
        } else if (read.c2Count == 0) {
          tally.Clean(lba);
        } else if (read.sense.key == mmc::SenseKey::RecoveredError) {
          tally.Clean(lba);
          ++record.recoveredErrors;
          Note(record, lba, read.c2Count, read.sense);
        } else {
          tally.ErrorSector(lba, read.c2Count);
          Note(record, lba, read.c2Count, read.sense);
        }
      });
  if (walk == SectorWalk::Stopped) return false;
  if (walk == SectorWalk::Cancelled) {
    speedSet.Restore();
    ui::PrintWarning("\n\n*** Scan cancelled by user ***\n");
    return false;
  }
  progress.Finish(true);
  record.reachedKBs = ReadRateKBs(tally.Processed(), platform::NowNs() - startNs);
  speedSet.Restore();

  tally.Finish(speed, ScanTally::Variant::C2Scan);
  PrintC2ScanReport(record.result, speed);
  if (record.recoveredErrors > 0)
    std::cout << "  Recovered errors:      " << record.recoveredErrors << " (drive-corrected)\n";
  if (!record.badSectors.empty()) {
    PrintBadSectorTable(record.badSectors, range);
    const auto shown = static_cast<int32_t>(record.badSectors.size());
    if (record.badSectorEvents > shown) {
      ui::PrintWarning("  ... and ");
      std::cout << record.badSectorEvents - shown << " more bad sectors (display capped at "
                << kBadSectorTableCap << ")\n";
    }
  }
  return true;
}

}  // namespace kestrune::scans
