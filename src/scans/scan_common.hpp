// What the scans share besides their statistics: the read speed set before a scan and given back
// after it, the probe of the drive's C2 reporting, the cancel check, the lost-drive stop, and the
// small number formats of their reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "disc/lengths.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"
#include "drive/sector_read.hpp"
#include "scans/scan_stats.hpp"
#include "ui/progress.hpp"

namespace kestrune::scans {

// The cancel check of every scan loop: the cancel flag, or ESC waiting (an arrow key or any other
// key never cancels). Tests give their own.
disc::CancelCheck DefaultScanCancel();

// The kB/s of a scan speed (x, 0 = maximum).
uint16_t ScanSpeedKBs(int32_t speed);
// "8x", or "Max" for 0.
std::string ScanSpeedText(int32_t speed);

// Sets the scan's read speed when made and the maximum when it goes, on every way out of a scan.
class ScanSpeed {
 public:
  ScanSpeed(drive::ScsiDrive& drive, int32_t speed);
  ~ScanSpeed();
  ScanSpeed(const ScanSpeed&) = delete;
  ScanSpeed& operator=(const ScanSpeed&) = delete;
  // Gives the maximum back now (once; the destructor then does nothing).
  void Restore();

 private:
  drive::ScsiDrive& drive_;
  bool restored_ = false;
};

// Whether the drive reports C2, asked at the first sector the scan reads (never at LBA 0, which on
// a disc whose first track is data is no audio sector); when that sector cannot be read at all, at
// up to three more audio sectors.
bool ProbeC2(drive::ScsiDrive& drive, const ScanRange& range);

// The read request of the single-read scans: CD-DA with C2, counted in bytes or in bits.
drive::SectorRequest ScanRequest(bool countC2Bytes);

// The read rate of sectors read in elapsedNs, in kB/s (0 when no time passed).
double ReadRateKBs(uint64_t sectors, uint64_t elapsedNs);

// A read that worked but came without its C2 information: the drive gave up the C2 form it took
// at the probe. Every later sector would look clean, so the scan stops.
inline bool C2Dropped(const drive::SectorReadResult& read) {
  return read.ok && !read.hasC2;
}
void PrintC2Dropped(uint32_t lba);

// Prints that the drive was lost at lba (the scan stops: every later read would fail too).
void PrintDriveLost(uint32_t lba);

// The check every sector of a single-read scan takes: true, after the progress line is ended and
// the reason printed, when the read says the scan must stop (the drive lost, or C2 gone).
bool ScanMustStop(const drive::SectorReadResult& read, uint32_t lba, ui::ProgressIndicator& progress);

// How a walk over every sector of a scan ended.
enum class SectorWalk {
  Done,       // every sector was read
  Cancelled,  // the cancel check asked to stop (nothing printed, the progress line still open)
  Stopped,    // ScanMustStop ended it (the progress line ended, the reason printed)
};

// The loop of the single-read scans: every sector of the range's tracks once, in order, with
// `request`; the cancel check before each read, ScanMustStop after it, then `onSector` and the
// progress line (sectors done of the range's total). The progress line stays open on Done.
using SectorVisit = std::function<void(const ScanTrack& track, uint32_t lba, const drive::SectorReadResult& read)>;
SectorWalk ReadEverySector(drive::ScsiDrive& drive, const ScanRange& range, const drive::SectorRequest& request,
                           ui::ProgressIndicator& progress, const disc::CancelCheck& cancelled,
                           const SectorVisit& onSector);

// m:ss of a second count, the seconds zero-filled ("4:05").
std::string MinutesSeconds(uint64_t seconds);
// Fixed-point text with the given decimals.
std::string Fixed(double value, int decimals);
// Right-aligned in width characters.
std::string RightAligned(const std::string& text, size_t width);
std::string RightAligned(int64_t value, size_t width);
// value × 100 / total in floating point (0 when total is 0).
double Percent(double value, double total);

}  // namespace kestrune::scans
