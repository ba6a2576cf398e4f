// The BLER quality scan: the disc graded against the Red Book limit of 220 errors per second. Drives
// give no access to C1 errors through standard commands, so it counts C2 errors per second of audio
// (and sectors that could not be read at all) into one record: compliance, a per-track summary and
// the rating, from which the screen report, the log, the picture and the summary are rendered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "drive/scsi_drive.hpp"
#include "scans/scan_common.hpp"
#include "scans/scan_stats.hpp"

namespace kestrune::scans {

inline constexpr double kRedBookC2PerSecond = 220.0;

// One row of the per-track summary, counted from the track's own sectors: a second of scanned
// audio that spans two tracks gives each its own part.
struct BlerTrackRow {
  uint32_t number = 0;
  uint32_t lengthSeconds = 0;  // the track's sectors rounded up to whole seconds
  int64_t c2Sum = 0;           // C2 errors of the track's error sectors
  int32_t errorSeconds = 0;    // seconds of scanned audio (within the track) with C2 errors
  int32_t readFailures = 0;    // the track's sectors that could not be read
  double average = 0.0;        // c2Sum per second of the track
  std::string status;          // "Perfect", "Good", "Fair", "Poor", or "Bad" with read failures
};
std::string BlerTrackStatus(int64_t c2Sum, int32_t readFailures);

struct BlerScanRecord {
  ScanEnding ending;
  int32_t speed = 0;  // asked, in x (0 = maximum)
  ErrorScanResult result;
  std::vector<BlerTrackRow> tracks;  // the audio tracks in table order
  // The Red Book line: below 220 C2 errors per second and no sector unreadable.
  bool redBookPass = false;
  ScanRange range;
  double reachedKBs = 0.0;  // the read rate the scan reached, in kB/s
};

bool RedBookPass(const ErrorScanResult& result);

// Runs the scan at speed (x, 0 = maximum); Failed or Cancelled as the C2 scan. Prints nothing.
[[nodiscard]] BlerScanRecord RunBlerScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speed,
                                         const ScanHooks& hooks);

}  // namespace kestrune::scans
