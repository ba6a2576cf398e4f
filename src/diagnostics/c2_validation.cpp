/*
 * Tests whether a drive reports the same C2 errors for a sector at different read speeds.
 * RunC2Validation takes its sectors from C2ValidationLbas, asks DetectC2Mode for C2 support before
 * any test read, and hands each LBA to ValidateC2AtLba. There the read at the first speed becomes
 * the reference, and each later read is held against it, first on whether errors exist at all,
 * then on where their bits lie. The whole test passes only when every chosen sector passes.
 */
#include "diagnostics/c2_validation.hpp"

#include <bit>
#include <iostream>

#include "diagnostics/diagnostic_common.hpp"
#include "disc/rip_plan.hpp"
#include "drive/sector_read.hpp"
#include "ui/progress.hpp"
#include "ui/style.hpp"

namespace kestrune::diagnostics {

namespace {

constexpr size_t kMaxTestSectors = 3;
constexpr uint32_t kSettleMs = 10;

// XOR leaves one set bit for each error flag that the two readings disagree on. Both spans must
// hold at least kC2PointerBytes bytes.
int32_t DifferingBits(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  int32_t bits = 0;
  for (size_t i = 0; i < drive::kC2PointerBytes; ++i)
    bits += std::popcount(static_cast<uint8_t>(a[i] ^ b[i]));
  return bits;
}

}  // namespace

// The division drops its remainder, so small counts live on the constant alone: a reference of 3
// errors allows 0 + 2 = 2 differing bits, one of 40 allows 10 + 2 = 12.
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
    // Errors in just one of the two readings fail the sector outright, however few they are; the
    // tolerance applies only when both show some. The early returns leave passed false, and
    // speedsRead tells how far the check got.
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
  for (size_t i = 0; i < toc.tracks.size() && lbas.size() < kMaxTestSectors; ++i) {
    const disc::TrackEntry& track = toc.tracks[i];
    if (!track.audio) continue;
    const uint32_t last = disc::LastSectorOf(toc, i);
    // The subtraction below is unsigned and would wrap for a track that ends before its start.
    if (last < track.start) continue;
    lbas.push_back(track.start + (last - track.start) / 2);
  }
  return lbas;
}

bool RunC2Validation(drive::ScsiDrive& drive, const disc::DiscToc& toc, const disc::CancelCheck& cancelled,
                     std::vector<C2SectorCheck>* checks) {
  ui::PrintInfo("\n=== C2 Validation Test ===\n");
  ui::PrintInfo("This test reads sectors at different speeds to verify C2 accuracy.\n");
  ui::PrintInfo("Inconsistent C2 results may indicate unreliable C2 reporting.\n\n");
  const std::vector<uint32_t> lbas = C2ValidationLbas(toc);
  if (lbas.empty()) {
    ui::PrintWarning("No audio tracks found.\n");
    return false;
  }
  if (!drive::DetectC2Mode(drive)) {
    ui::PrintError("ERROR: C2 support required.\n");
    return false;
  }
  const auto count = static_cast<int32_t>(lbas.size());
  ui::ProgressIndicator progress("Validating C2", 35);
  int32_t passes = 0;
  bool anyErrors = false;
  for (size_t i = 0; i < lbas.size(); ++i) {
    // Cancelling takes effect between sectors, since ValidateC2AtLba gets no check of its own.
    // Sectors already tested stay in checks.
    if (disc::CancelRequested(cancelled)) {
      drive::SetReadSpeed(drive, drive::kMaxReadSpeed);
      ui::PrintWarning("\n*** C2 validation cancelled by user ***\n");
      progress.Finish(false);
      return false;
    }
    ui::PrintInfo("Testing LBA: ");
    std::cout << lbas[i] << "\n";
    const C2SectorCheck check = ValidateC2AtLba(drive, lbas[i], toc.leadOut);
    if (checks != nullptr) checks->push_back(check);
    progress.Update(static_cast<int32_t>(i + 1), count);
    passes += check.passed;
    anyErrors = anyErrors || check.referenceCount > 0;
  }
  if (passes == count) {
    progress.Finish(true);
    ui::PrintSuccess("\nC2 Validation: PASSED\n");
    ui::PrintSuccess("Your drive's C2 error reporting appears reliable.\n");
    ui::PrintInfo("C2 pointers were consistent across " + std::to_string(count) +
                  " sectors and multiple speeds.\n");
    // A sector that passed agrees with its first read on whether errors exist, so the reference
    // counts alone settle this.
    if (!anyErrors) {
      ui::PrintInfo(
          "No sector showed C2 errors, so this shows only that the drive reports no false errors.\n");
    }
    return true;
  }
  progress.Finish(false);
  ui::PrintWarning("\nC2 Validation: FAILED (" + std::to_string(passes) + "/" + std::to_string(count) +
                   " sectors passed)\n");
  ui::PrintWarning("Your drive's C2 error reporting may be unreliable.\n");
  ui::PrintWarning("Consider using BLER scan instead for quality checks.\n");
  return false;
}

}  // namespace kestrune::diagnostics
