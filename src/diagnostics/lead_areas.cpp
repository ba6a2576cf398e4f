#include "diagnostics/lead_areas.hpp"

#include <algorithm>

#include "diagnostics/diagnostic_common.hpp"
#include "drive/sector_read.hpp"

namespace kestrune::diagnostics {

namespace {

constexpr int32_t kRegionSectors = 150;

// Reads every sector of the region; false when the check said stop.
bool ScanRegion(drive::ScsiDrive& drive, LeadRegion& region, const disc::CancelCheck& cancelled) {
  // Any sector type: a data track at the outer edge is the same surface.
  const drive::SectorRequest request{drive::ExpectedType::Any, true, false, false};
  // A region whose last lies before its first reads nothing and so ends up as skipped.
  for (int32_t lba = region.first; lba <= region.last; ++lba) {
    if (disc::CancelRequested(cancelled)) return false;
    const drive::SectorReadResult r = drive::ReadSector(drive, lba, request);
    // The counters hold sectors, not C2 bits. With 147 good reads, 2 reads showing C2 errors and 1
    // MEDIUM ERROR, read is 149, errors 2 and unreadable 1.
    if (r.ok) {
      ++region.read;
      if (r.c2Count > 0) ++region.errors;
    } else if (r.sense.key != mmc::SenseKey::IllegalRequest) {
      // A sector the drive cannot read there (ILLEGAL REQUEST) says nothing of the disc.
      ++region.unreadable;
    }
  }
  return true;
}

// One read at lba: a MEDIUM ERROR is a damaged sector the drive did reach, so it reads there.
bool DriveReaches(drive::ScsiDrive& drive, int32_t lba) {
  const drive::SectorReadResult probe =
      drive::ReadSector(drive, lba, {drive::ExpectedType::Any, false, false, false});
  return probe.ok || probe.sense.key == mmc::SenseKey::MediumError;
}

}  // namespace

LeadVerdict LeadAreaResult::Verdict() const {
  if (std::any_of(regions.begin(), regions.end(), [](const LeadRegion& r) { return r.Damaged(); }))
    return LeadVerdict::Damaged;
  if (regions.empty() ||
      std::any_of(regions.begin(), regions.end(), [](const LeadRegion& r) { return r.Skipped(); }))
    return LeadVerdict::Unknown;
  return LeadVerdict::Clean;
}

int32_t LeadAreaResult::SectorsRead() const {
  int32_t read = 0;
  for (const LeadRegion& r : regions) read += r.read;
  return read;
}

LeadAreaResult CheckLeadAreas(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speedX,
                              const LeadAreaObserver& observer, const disc::CancelCheck& cancelled) {
  LeadAreaResult result;
  result.speedX = speedX;
  if (!drive::DetectC2Mode(drive)) {
    result.outcome = disc::Outcome::Failed;
    result.failure = LeadFailure::NoC2;
    return result;
  }
  if (toc.leadOut == 0) {
    result.outcome = disc::Outcome::Failed;
    result.failure = LeadFailure::NoLeadOut;
    return result;
  }
  ScopedReadSpeed speed(drive, SpeedKBs(speedX));
  const auto leadOut = static_cast<int32_t>(std::min<uint32_t>(toc.leadOut, INT32_MAX - kRegionSectors));
  result.overreadLeadIn = DriveReaches(drive, -kRegionSectors);
  result.overreadLeadOut = DriveReaches(drive, leadOut);

  if (result.overreadLeadIn) {
    result.regions.push_back({LeadRegionKind::BeforeTrack1, -kRegionSectors, -1});
  } else {
    result.regions.push_back({LeadRegionKind::ProgramStart, 0, kRegionSectors - 1});
  }
  // The two edges never overlap: on a short disc the end region starts after the first one.
  const int32_t lowest = result.overreadLeadIn ? 0 : kRegionSectors;
  const int32_t start = leadOut <= kRegionSectors ? lowest : std::max(leadOut - kRegionSectors, lowest);
  if (start <= leadOut - 1) result.regions.push_back({LeadRegionKind::ProgramEnd, start, leadOut - 1});
  if (result.overreadLeadOut)
    result.regions.push_back({LeadRegionKind::LeadOut, leadOut, leadOut + kRegionSectors - 1});

  for (LeadRegion& region : result.regions) {
    if (observer.regionStarted) observer.regionStarted(region);
    if (!ScanRegion(drive, region, cancelled)) {
      result.outcome = disc::Outcome::Cancelled;
      return result;
    }
  }
  return result;
}

}  // namespace kestrune::diagnostics
