// The C2 error scan: every audio sector read once at the chosen speed, its C2 errors, failed reads
// and drive-corrected sectors counted, and the statistics and rating worked out into one record,
// from which the screen report, the scan log, the picture and the summary are rendered.
#pragma once

#include <cstdint>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"
#include "scans/scan_common.hpp"
#include "scans/scan_stats.hpp"

namespace kestrune::scans {

// One row of the bad-sector table.
struct BadSectorEntry {
  int32_t lba = 0;
  int32_t c2Errors = 0;  // -1 when the read failed
  uint8_t senseKey = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
};

inline constexpr size_t kBadSectorTableCap = 500;

// What a C2 scan leaves: how it ended, the statistics with the rating (the verdict), and the
// bad-sector table with its counts. The figures are complete only when the scan is Done.
struct C2ScanRecord {
  ScanEnding ending;
  int32_t speed = 0;  // asked, in x (0 = maximum)
  ErrorScanResult result;
  std::vector<BadSectorEntry> badSectors;  // scan order, at most kBadSectorTableCap
  int32_t badSectorEvents = 0;             // error sectors, failed reads and recovered errors
  int32_t recoveredErrors = 0;
  ScanRange range;          // what was scanned (tracks for the table and the pictures)
  double reachedKBs = 0.0;  // the read rate the scan reached, in kB/s
};

// Runs the scan at speed (x, 0 = maximum). Failed without C2 reporting or audio sectors, or when
// the drive was lost or stopped sending C2; Cancelled when the hooks' check said stop. The drive is
// back at maximum speed on every way out. Prints nothing.
[[nodiscard]] C2ScanRecord RunC2ErrorScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speed,
                                          const ScanHooks& hooks);

}  // namespace kestrune::scans
