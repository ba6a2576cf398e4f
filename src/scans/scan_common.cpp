#include "scans/scan_common.hpp"

#include <cstdio>

#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::scans {

disc::CancelCheck DefaultScanCancel() {
  return [] { return ui::PollCancel(); };
}

uint16_t ScanSpeedKBs(int32_t speed) {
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
  if (restored_) return;
  restored_ = true;
  drive::SetReadSpeed(drive_, drive::kMaxReadSpeed);
}

bool ProbeC2(drive::ScsiDrive& drive, const ScanRange& range) {
  // A damaged first sector fails every form of read, which is no answer about C2 reporting: a few
  // other audio sectors are asked before the drive is said to lack it.
  constexpr size_t kProbes = 4;
  size_t asked = 0;
  for (const ScanTrack& t : range.tracks) {
    if (t.Sectors() == 0) continue;
    for (const uint32_t lba : {t.first, t.first + t.Sectors() / 2}) {
      if (drive::DetectC2Mode(drive, static_cast<int32_t>(lba))) return true;
      if (++asked == kProbes) return false;
    }
  }
  return false;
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

void PrintC2Dropped(uint32_t lba) {
  ui::PrintError("\n\nERROR: The drive stopped reporting C2 errors at LBA " + std::to_string(lba) +
                 ".\nThe scan has stopped: without them the sectors after it cannot be judged.\n");
}

void PrintDriveLost(uint32_t lba) {
  ui::PrintError("\n\nERROR: The drive was lost at LBA " + std::to_string(lba) +
                 ": it no longer answers or holds no disc.\n"
                 "The scan has stopped; the sectors after it were not read, so no report is given.\n");
}

bool ScanMustStop(const drive::SectorReadResult& read, uint32_t lba, ui::ProgressIndicator& progress) {
  const bool c2Dropped = C2Dropped(read);
  if (!c2Dropped && !read.LostDrive()) return false;
  progress.Finish(false);
  if (c2Dropped) {
    PrintC2Dropped(lba);
  } else {
    PrintDriveLost(lba);
  }
  return true;
}

SectorWalk ReadEverySector(drive::ScsiDrive& drive, const ScanRange& range, const drive::SectorRequest& request,
                           ui::ProgressIndicator& progress, const disc::CancelCheck& cancelled,
                           const SectorVisit& onSector) {
  const auto total = static_cast<int32_t>(range.totalSectors);
  int32_t done = 0;
  for (const ScanTrack& track : range.tracks) {
    for (uint64_t at = track.first; track.Sectors() > 0 && at <= track.last; ++at) {
      const auto lba = static_cast<uint32_t>(at);
      if (disc::CancelRequested(cancelled)) return SectorWalk::Cancelled;
      const drive::SectorReadResult read = drive::ReadSector(drive, static_cast<int32_t>(lba), request);
      if (ScanMustStop(read, lba, progress)) return SectorWalk::Stopped;
      onSector(track, lba, read);
      progress.Update(++done, total);
    }
  }
  return SectorWalk::Done;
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
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string RightAligned(int64_t value, size_t width) {
  return RightAligned(std::to_string(value), width);
}

double Percent(double value, double total) {
  return total > 0 ? value * 100.0 / total : 0.0;
}

}  // namespace kestrune::scans
