// The C2 error scan: every audio sector read once at the chosen speed, its C2 errors, failed reads
// and drive-corrected sectors counted, the statistics worked out, and the report, chart and
// bad-sector table printed.
#pragma once

#include <cstdint>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"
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

// What a C2 scan leaves: the statistics and the bad-sector table with its counts.
struct C2ScanRecord {
  ErrorScanResult result;
  std::vector<BadSectorEntry> badSectors;  // scan order, at most kBadSectorTableCap
  int32_t badSectorEvents = 0;             // error sectors, failed reads and recovered errors
  int32_t recoveredErrors = 0;
  ScanRange range;          // what was scanned (tracks for the table and the pictures)
  double reachedKBs = 0.0;  // the read rate the scan reached, in kB/s
};

// True when the scan ran to the end and the report was printed; false without C2 reporting, without
// audio sectors, on a cancel, or when the drive was lost. speed in x, 0 = maximum.
[[nodiscard]] bool RunC2ErrorScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, C2ScanRecord& record,
                                  int32_t speed, const disc::CancelCheck& cancelled);

}  // namespace kestrune::scans
