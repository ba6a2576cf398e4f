/*
 * Reads the inner and outer edge of a disc sector by sector and judges each from its C2 errors and
 * failed reads. CheckLeadAreas first probes LBA -150, because the answer decides where the inner
 * region lies and how far in the outer one may reach. ScanRegion then fills the counters of each
 * LeadRegion, and PrintLeadAreaReport turns them into the verdict. A cancelled scan returns before
 * any report.
 */
#include "diagnostics/lead_areas.hpp"

#include <algorithm>
#include <iostream>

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

void PrintRegionLine(const LeadRegion& region, const char* warn) {
  std::cout << region.read << " sectors read, " << region.errors << " errors";
  if (region.unreadable > 0) std::cout << ", " << region.unreadable << " unreadable";
  // Damage is tested first because a region can be both: if all its sectors fail with MEDIUM
  // ERROR, read is 0, yet that must show as a warning and not as a skip.
  if (region.Damaged()) {
    std::cout << "  [WARN - " << warn << "]\n";
  } else if (region.Skipped()) {
    std::cout << "  [SKIP - no sectors readable]\n";
  } else {
    std::cout << "  [OK]\n";
  }
}

}  // namespace

bool CheckLeadAreas(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speedX,
                    const disc::CancelCheck& cancelled, LeadAreaResult* out) {
  std::cout << "\n=== Lead-in/Lead-out Area Check ===\n";
  if (!drive::DetectC2Mode(drive)) {
    std::cout << "ERROR: C2 support required.\n";
    return false;
  }
  if (toc.leadOut == 0) {
    std::cout << "ERROR: Invalid disc structure (no lead-out defined).\n";
    return false;
  }
  ScopedReadSpeed speed(drive, SpeedKBs(speedX));
  LeadAreaResult result;
  // A MEDIUM ERROR there is a damaged sector the drive did reach: it can read the lead-in side.
  const drive::SectorReadResult probe = drive::ReadSector(drive, -kRegionSectors, {});
  result.overread = probe.ok || probe.sense.key == mmc::SenseKey::MediumError;
  if (result.overread) {
    result.leadIn = {-kRegionSectors, -1};
    std::cout << "  Scanning true lead-in (LBA -150 to -1)...\n";
  } else {
    result.leadIn = {0, kRegionSectors - 1};
    std::cout << "  Drive does not support lead-in overread.\n"
              << "  Scanning pregap area (LBA 0-149) as inner-edge proxy...\n";
  }
  if (!ScanRegion(drive, result.leadIn, cancelled)) return false;

  // LBAs are signed from here on, so the unsigned lead-out is capped before the cast.
  const auto leadOut = static_cast<int32_t>(std::min<uint32_t>(toc.leadOut, INT32_MAX));
  // Without overread, sectors 0 to 149 already serve as the inner region, so the outer one must
  // not start below 150. For a lead-out at 200 it covers 150 to 199 then, and 50 to 199 with
  // overread.
  const int32_t lowest = result.overread ? 0 : kRegionSectors;
  const int32_t start = leadOut <= kRegionSectors ? lowest : std::max(leadOut - kRegionSectors, lowest);
  result.leadOut = {start, leadOut - 1};
  std::cout << "  Scanning lead-out area (LBA " << start << "-" << (leadOut - 1) << ")...\n";
  if (!ScanRegion(drive, result.leadOut, cancelled)) return false;
  speed.Set(drive::kMaxReadSpeed);
  // Written only after both scans ran to their end; a cancelled check leaves the caller's result
  // untouched.
  if (out != nullptr) *out = result;
  return PrintLeadAreaReport(result);
}

bool PrintLeadAreaReport(const LeadAreaResult& r) {
  std::cout << "\n--- Lead Area Results ---\n";
  std::cout << "  Lead-in  " << (r.overread ? "(LBA -150 to -1):        " : "(pregap LBA 0-149):      ");
  PrintRegionLine(r.leadIn, "TOC area may be degraded");
  std::cout << "  Lead-out (last 150 sectors):   ";
  PrintRegionLine(r.leadOut, "outer edge damage");
  // Damage in either region outranks a skip in the other, and a skip still denies a healthy
  // verdict.
  if (r.leadIn.Damaged() || r.leadOut.Damaged()) {
    std::cout << "\n  Note: Lead area errors can cause disc recognition problems\n"
              << "        and indicate edge-region physical damage.\n";
    return false;
  }
  if (r.leadIn.Skipped() || r.leadOut.Skipped()) {
    std::cout << "\n  Note: A lead area could not be read, so its condition is unknown.\n";
    return false;
  }
  std::cout << "\n  Lead areas are intact. Disc structure is healthy.\n";
  return true;
}

}  // namespace kestrune::diagnostics
