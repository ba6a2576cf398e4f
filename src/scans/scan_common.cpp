/*
 * Holds the steps the scans share: turning a requested speed into a drive setting, walking the
 * sectors, deciding when a read must end the scan, and formatting numbers. ReadEverySector sends
 * each read through StopFor before the visitor sees it, and tells the observer of the end on every
 * way out. ScanSpeed ties the drive's speed to a scope, so early returns restore it too.
 */
#include "scans/scan_common.hpp"

#include <cstdio>

namespace kestrune::scans {

void ScanObserver::PhaseStarted(ScanPhase, int32_t) {}
void ScanObserver::Progress(int32_t, int32_t) {}
void ScanObserver::PhaseEnded(disc::Outcome) {}

ScanEnding EmptyRangeEnding(const ScanRange& range) {
  ScanEnding ending;
  // The outcome keeps its default, Failed; a non-empty beyondCd is what tells a table no CD can
  // have from a disc without audio.
  ending.stop = range.beyondCd.empty() ? ScanStop::NoAudio : ScanStop::NotACd;
  ending.reason = range.beyondCd;
  return ending;
}

uint16_t ScanSpeedKBs(int32_t speed) {
  // The limit is tested in 32 bits before the cast below, which would otherwise cut a large
  // product down to a wrong, slower speed.
  if (speed <= 0 || speed * int32_t{drive::kKBPerX} >= int32_t{drive::kMaxReadSpeed})
    return drive::kMaxReadSpeed;
  return static_cast<uint16_t>(speed * drive::kKBPerX);
}

std::string ScanSpeedText(int32_t speed) {
  return speed > 0 ? std::to_string(speed) + "x" : "Max";
}

ScanSpeed::ScanSpeed(drive::ScsiDrive& drive, int32_t speed) : drive_(drive) {
  drive::SetReadSpeed(drive_, ScanSpeedKBs(speed));
}

ScanSpeed::~ScanSpeed() {
  Restore();
}

void ScanSpeed::Restore() {
  // Lets a scan restore the speed early without the destructor sending the command a second time.
  if (restored_) return;
  restored_ = true;
  drive::SetReadSpeed(drive_, drive::kMaxReadSpeed);
}

drive::SectorRequest ScanRequest(bool countC2Bytes) {
  drive::SectorRequest request;
  request.type = drive::ExpectedType::CdDa;
  request.c2 = true;
  request.countC2Bytes = countC2Bytes;
  return request;
}

double ReadRateKBs(uint64_t sectors, uint64_t elapsedNs) {
  if (elapsedNs == 0) return 0.0;
  return static_cast<double>(sectors) * disc::kSectorBytes / 1000.0 / (static_cast<double>(elapsedNs) / 1e9);
}

ScanStop StopFor(const drive::SectorReadResult& read, bool withC2) {
  // A read that merely failed matches neither test and gives None, so the scan goes on and the
  // visitor receives the failed read.
  if (read.LostDrive()) return ScanStop::DriveLost;
  if (withC2 && C2Dropped(read)) return ScanStop::C2Dropped;
  return ScanStop::None;
}

ScanEnding ReadEverySector(drive::ScsiDrive& drive, const ScanRange& range,
                           const drive::SectorRequest& request, ScanPhase phase, const ScanHooks& hooks,
                           const SectorVisit& onSector) {
  const auto total = static_cast<int32_t>(range.totalSectors);
  int32_t done = 0;
  ScanEnding ending;
  hooks.Started(phase, total);
  for (const ScanTrack& track : range.tracks) {
    // The address is 64 bits wide so that ++at cannot wrap to 0 when track.last is the largest
    // 32-bit value, which would loop forever.
    for (uint64_t at = track.first; track.Sectors() > 0 && at <= track.last; ++at) {
      const auto lba = static_cast<uint32_t>(at);
      if (hooks.CancelRequested()) {
        ending.outcome = disc::Outcome::Cancelled;
        hooks.Ended(ending.outcome);
        return ending;
      }
      const drive::SectorReadResult read = drive::ReadSector(drive, static_cast<int32_t>(lba), request);
      ending.stop = StopFor(read, request.c2);
      if (ending.stop != ScanStop::None) {
        ending.stopLba = lba;
        ending.outcome = disc::Outcome::Failed;
        hooks.Ended(ending.outcome);
        return ending;
      }
      // The sector that stopped the scan returns above, so it is neither visited nor counted in
      // done.
      onSector(track, lba, read);
      hooks.Progress(++done, total);
    }
  }
  ending.outcome = disc::Outcome::Done;
  hooks.Ended(ending.outcome);
  return ending;
}

std::string MinutesSeconds(uint64_t seconds) {
  return disc::FormatMinutesSeconds(seconds);
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string RightAligned(const std::string& text, size_t width) {
  // Text already as wide as the column is kept whole, never cut; this also keeps the subtraction
  // from wrapping below zero.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string RightAligned(int64_t value, size_t width) {
  return RightAligned(std::to_string(value), width);
}

double Percent(double value, double total) {
  return total > 0 ? value * 100.0 / total : 0.0;
}

}  // namespace kestrune::scans
