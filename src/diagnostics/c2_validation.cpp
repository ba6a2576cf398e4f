/*
 * Reads the same audio sector at several speeds and checks that the C2 error report stays
 * consistent from one speed to the next. RunC2Validation picks the sectors from the TOC, confirms
 * that C2 is available, then hands over one sector at a time and adds up the results. Within a
 * sector, the first read is the reference that each later read is compared with, and the first
 * mismatch or failed read ends that sector.
 */
#include "diagnostics/c2_validation.hpp"

#include <bit>

#include "diagnostics/diagnostic_common.hpp"
#include "disc/rip_plan.hpp"
#include "drive/sector_read.hpp"

namespace kestrune::diagnostics {

namespace {

constexpr size_t kMaxTestSectors = 3;
constexpr uint32_t kSettleMs = 10;

// XORs the two C2 bitmaps byte by byte, so an error that moved to another position counts twice:
// once where it vanished and once where it appeared.
int32_t DifferingBits(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  int32_t bits = 0;
  for (size_t i = 0; i < drive::kC2PointerBytes; ++i)
    bits += std::popcount(static_cast<uint8_t>(a[i] ^ b[i]));
  return bits;
}

}  // namespace

// The division is integral: 10 reference errors allow 10 / 4 + 2 = 4 differing bits, and 3 errors
// still allow 2.
bool C2PatternsAgree(int32_t referenceCount, int32_t differingBits) {
  return differingBits <= referenceCount / 4 + 2;
}

C2SectorCheck ValidateC2AtLba(drive::ScsiDrive& drive, uint32_t lba, uint32_t limit) {
  C2SectorCheck check;
  check.lba = lba;
  ScopedReadSpeed speed(drive, kC2ValidationSpeeds[0]);
  const drive::SectorRequest request{drive::ExpectedType::CdDa, true, false, false};
  drive::SectorReadResult reference;
  for (size_t i = 0; i < std::size(kC2ValidationSpeeds); ++i) {
    speed.Set(kC2ValidationSpeeds[i]);
    // A far read empties the cache, so each speed reads the disc and not a kept copy.
    (void)drive::DefeatCache(drive, lba, limit);
    drive::ClockOf(drive).SleepMs(kSettleMs);
    const drive::SectorReadResult read = drive::ReadSector(drive, static_cast<int32_t>(lba), request);
    if (!read.ok) {
      check.readFailed = true;
      return check;
    }
    ++check.speedsRead;
    if (i == 0) {
      reference = read;
      check.referenceCount = read.c2Count;
      continue;
    }
    // Errors at one speed and none at another fail the sector outright, before the tolerance of
    // C2PatternsAgree could excuse one or two stray bits.
    if ((read.c2Count > 0) != (reference.c2Count > 0)) return check;
    if (reference.c2Count > 0 &&
        !C2PatternsAgree(reference.c2Count, DifferingBits(reference.C2(), read.C2())))
      return check;
  }
  check.passed = true;
  return check;
}

std::vector<uint32_t> C2ValidationLbas(const disc::DiscToc& toc) {
  std::vector<uint32_t> lbas;
  // Data tracks and tracks with a reversed range do not use up one of the three places.
  for (size_t i = 0; i < toc.tracks.size() && lbas.size() < kMaxTestSectors; ++i) {
    const disc::TrackEntry& track = toc.tracks[i];
    if (!track.audio) continue;
    const uint32_t last = disc::LastSectorOf(toc, i);
    if (last < track.start) continue;
    lbas.push_back(track.start + (last - track.start) / 2);
  }
  return lbas;
}

C2ValidationResult RunC2Validation(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                   const DiagnosticObserver& observer, const disc::CancelCheck& cancelled) {
  C2ValidationResult result;
  const std::vector<uint32_t> lbas = C2ValidationLbas(toc);
  if (lbas.empty()) {
    result.stop = C2ValidationStop::NoAudio;
    return result;
  }
  if (!drive::DetectC2Mode(drive)) {
    result.stop = C2ValidationStop::NoC2;
    return result;
  }
  result.planned = static_cast<int32_t>(lbas.size());
  observer.Started(result.planned);
  for (const uint32_t lba : lbas) {
    if (disc::CancelRequested(cancelled)) {
      // A stop before the first sector comes when no ScopedReadSpeed has run yet, so the speed is
      // set here.
      drive::SetReadSpeed(drive, drive::kMaxReadSpeed);
      result.outcome = disc::Outcome::Cancelled;
      return result;
    }
    observer.Sector(lba);
    const C2SectorCheck check = ValidateC2AtLba(drive, lba, toc.leadOut);
    result.checks.push_back(check);
    observer.Progress(static_cast<int32_t>(result.checks.size()), result.planned);
    result.passed += check.passed ? 1 : 0;
    result.anyErrors = result.anyErrors || check.referenceCount > 0;
  }
  result.outcome = disc::Outcome::Done;
  return result;
}

}  // namespace kestrune::diagnostics
