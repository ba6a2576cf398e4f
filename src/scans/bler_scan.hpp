// The BLER quality scan: the disc graded against the Red Book limit of 220 errors per second. Drives
// give no access to C1 errors through standard commands, so it counts C2 errors per second of audio,
// says so, and reports compliance, a per-track summary and a plain distribution chart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"
#include "scans/scan_stats.hpp"

namespace kestrune::scans {

struct BlerScanRecord {
  ErrorScanResult result;
  ScanRange range;
  double reachedKBs = 0.0;  // the read rate the scan reached, in kB/s
};

// One row of the per-track summary.
struct BlerTrackRow {
  uint32_t number = 0;
  uint32_t lengthSeconds = 0;  // the track's sectors rounded up to whole seconds
  int64_t c2Sum = 0;           // of the buckets whose first sector lies in the track
  int32_t errorSeconds = 0;    // those buckets with errors
  double average = 0.0;        // c2Sum per second of the track
  std::string status;          // "Perfect", "Good", "Fair" or "Poor"
};
std::vector<BlerTrackRow> BlerTrackRows(const ErrorScanResult& result, const ScanRange& range);
std::string BlerTrackStatus(int64_t c2Sum);

// True when the scan ran to the end and the report was printed.
[[nodiscard]] bool RunBlerScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, BlerScanRecord& record,
                               int32_t speed, const disc::CancelCheck& cancelled);

void PrintBlerScanReport(const ErrorScanResult& result, const ScanRange& range, int32_t speed);
void PrintBlerDistributionChart(const ErrorScanResult& result);

}  // namespace kestrune::scans
