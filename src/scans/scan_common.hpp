// What the scans share besides their statistics: how they tell their progress and take a cancel,
// how they end, the read speed set before a scan and given back after it, the probe of the drive's
// C2 reporting, the walk over every sector, and the small number formats of their reports. The
// scans print nothing: app/ renders their records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "disc/lengths.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"
#include "drive/sector_read.hpp"
#include "scans/scan_stats.hpp"

namespace kestrune::scans {

// What a scan reads in one sweep, for the progress line the caller draws.
enum class ScanPhase : uint8_t {
  C2Scan,          // the C2 error scan
  Bler,            // the BLER scan
  RotErrors,       // disc rot phase 1: where the errors lie
  RotConsistency,  // disc rot phase 2: re-reads of a sample
  Surface,         // the surface map
  MultiPass,       // multi-pass verification
};

// What a scan tells while it runs. Every call has a default that does nothing.
class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  // A sweep begins: total units (sectors, or tested samples) are planned.
  virtual void PhaseStarted(ScanPhase phase, int32_t total);
  virtual void Progress(int32_t done, int32_t total);
  // The sweep ended: Done, Failed (the scan stopped) or Cancelled.
  virtual void PhaseEnded(disc::Outcome outcome);
};

struct ScanHooks {
  ScanObserver* observer = nullptr;  // may be null
  disc::CancelCheck cancelled;       // empty: never cancelled
  // Clusters a record keeps before it only counts the rest; smaller in tests, to show the rest is
  // counted without a disc of a hundred thousand clusters.
  size_t clusterListCap = kClusterListCap;

  void Started(ScanPhase phase, int32_t total) const {
    if (observer) observer->PhaseStarted(phase, total);
  }
  void Progress(int32_t done, int32_t total) const {
    if (observer) observer->Progress(done, total);
  }
  void Ended(disc::Outcome outcome) const {
    if (observer) observer->PhaseEnded(outcome);
  }
  bool CancelRequested() const { return disc::CancelRequested(cancelled); }
};

// Why a scan ended without its report.
enum class ScanStop : uint8_t {
  None,
  NoAudio,         // the disc holds no audio sectors
  NoC2,            // the drive reports no C2 errors
  DriveLost,       // the drive stopped answering or lost its disc (at stopLba)
  C2Dropped,       // the drive stopped sending C2 information (at stopLba)
  CannotAllocate,  // the scan's own records could not be had
  NotACd,          // the table of contents names an address beyond what a CD can hold
};

// How a scan ended: every record carries one.
struct ScanEnding {
  disc::Outcome outcome = disc::Outcome::Failed;
  ScanStop stop = ScanStop::None;
  uint32_t stopLba = 0;
  std::string reason;  // NotACd: which address, in words

  bool Done() const { return outcome == disc::Outcome::Done; }
  bool Cancelled() const { return outcome == disc::Outcome::Cancelled; }
};

// How a scan ends that has no sector to read: no audio, or a table no CD can have.
ScanEnding EmptyRangeEnding(const ScanRange& range);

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

// The read request of the single-read scans: CD-DA with C2, counted in bytes or in bits.
drive::SectorRequest ScanRequest(bool countC2Bytes);

// The read rate of sectors read in elapsedNs, in kB/s (0 when no time passed).
double ReadRateKBs(uint64_t sectors, uint64_t elapsedNs);

// A read that worked but came without its C2 information: the drive gave up the C2 form it took
// at the probe. Every later sector would look clean, so the scan stops.
inline bool C2Dropped(const drive::SectorReadResult& read) {
  return read.ok && !read.hasC2;
}

// The stop a read calls for (None when the scan goes on): the drive lost, or C2 gone.
ScanStop StopFor(const drive::SectorReadResult& read, bool withC2);

// The loop of the single-read scans: every sector of the range's tracks once, in order, with
// `request`; the cancel check before each read, StopFor after it, then `onSector` and the progress
// (sectors done of the range's total). The ending's outcome is Done, Cancelled, or Failed with the
// stop and its LBA. The observer's sweep is started and ended here.
using SectorVisit =
    std::function<void(const ScanTrack& track, uint32_t lba, const drive::SectorReadResult& read)>;
ScanEnding ReadEverySector(drive::ScsiDrive& drive, const ScanRange& range,
                           const drive::SectorRequest& request, ScanPhase phase, const ScanHooks& hooks,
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
