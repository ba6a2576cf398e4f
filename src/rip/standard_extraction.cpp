#include "rip/standard_extraction.hpp"

#include <iostream>
#include <new>
#include <vector>

#include "disc/rip_plan.hpp"
#include "drive/sector_read.hpp"
#include "platform/clock.hpp"
#include "rip/console_out.hpp"
#include "rip/sector_reader.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::rip {

namespace {

enum class StepOutcome { Stored, Skipped, Abort };

// One sector of the standard engine: read with retries, time it, store it by the ErrorMode.
StepOutcome StandardStep(drive::ScsiDrive& drive, disc::DiscToc& toc, const disc::PlannedTrack& planned,
                         uint32_t lba, std::vector<uint8_t>& buffer, ErrorMode errorMode,
                         ExtractionResult& result) {
  const disc::TrackEntry& track = *planned.track;
  const disc::RipOptions& options = toc.ripOptions;
  const uint64_t before = platform::NowNs();
  int32_t c2Errors = 0;
  const bool read =
      ReadSectorWithRetry(drive, static_cast<int32_t>(lba), buffer, track.audio, options.includeSubchannel,
                          result.retries, options.useC2 && track.audio, &c2Errors);
  const uint64_t after = platform::NowNs();
  const double readMs = static_cast<double>(after - before) * 1e-6;
  if (read && c2Errors > 0) result.c2FlaggedLbas.push_back(lba);
  if (!read) {
    ++result.unrecoverable;
    result.unreadableLbas.push_back(lba);
    ErrorStream() << "\n  Read error at LBA " << lba << " (Track " << track.number << ")";
    switch (errorMode) {
      case ErrorMode::Abort:
        std::cerr << " - Aborting\n";
        return StepOutcome::Abort;
      case ErrorMode::Skip:
        std::cerr << " - Skipped\n";
        ++result.skipped;
        toc.ripImage.skippedLbas.push_back(lba);
        return StepOutcome::Skipped;
      case ErrorMode::FillSilence:
        std::cerr << " - Filled with silence\n";
        std::fill(buffer.begin(), buffer.end(), uint8_t{0});
        ++result.storedAsSilence;
        break;
    }
  }
  toc.ripImage.timings.push_back(disc::SectorTiming{readMs, static_cast<int32_t>(track.number), lba});
  toc.ripImage.sectors.push_back(buffer);
  ++result.stored;
  return StepOutcome::Stored;
}

}  // namespace

bool ReadSectorWithRetry(drive::ScsiDrive& drive, int32_t lba, std::span<uint8_t> buffer, bool isAudio,
                         bool withSubchannel, uint32_t& retries, bool withC2, int32_t* c2Errors) {
  const SectorRead kind = ChooseSectorRead(isAudio, withSubchannel, withC2);
  for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
    const SectorReadOutcome outcome = ReadOneSector(drive, lba, buffer, kind);
    if (outcome.ok) {
      if (c2Errors != nullptr) *c2Errors = outcome.c2Errors;
      if (attempt > 1) {
        retries += static_cast<uint32_t>(attempt - 1);
        drive::SetReadSpeed(drive, drive::kMaxReadSpeed);
      }
      return true;
    }
    // A marginal sector often reads at a lower speed; the waits grow so the drive can settle.
    if (attempt == 1) drive::SetReadSpeed(drive, kRetrySpeedKBs);
    platform::SleepMs(10u << (attempt - 1));
  }
  drive::SetReadSpeed(drive, drive::kMaxReadSpeed);
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  return false;
}

ExtractionResult ExtractStandard(drive::ScsiDrive& drive, disc::DiscToc& toc, ErrorMode errorMode,
                                 const EngineHooks& hooks) {
  ExtractionResult result;
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc);
  const std::optional<uint32_t> total = disc::PlannedTotal(plan);
  if (!total) {
    ErrorStream() << "Error: Disc too large\n";
    return result;
  }
  result.planned = *total;
  if (!ResetImage(toc.ripImage, *total, true)) {
    ErrorStream() << "Error: Not enough memory for " << *total << " sectors\n";
    return result;
  }
  std::cout << "  (Press ESC or Ctrl+C to cancel)\n";
  std::cout.flush();
  hooks.Progress(0, *total);

  const disc::RipOptions& options = toc.ripOptions;
  uint32_t processed = 0;
  try {
    for (const disc::PlannedTrack& planned : plan) {
      std::vector<uint8_t> buffer(SectorBufferBytes(planned.track->audio, options.includeSubchannel));
      for (uint32_t lba = planned.firstLba; lba <= planned.lastLba; ++lba) {
        if (hooks.CancelRequested()) {
          hooks.RequestCancel();
          // The wait for a key gets a line of its own, or the program would look stuck.
          std::cout << "\n\n*** Read cancelled ***\nPress any key to continue...\n";
          std::cout.flush();
          hooks.WaitForKey();
          result.cancelled = true;
          return result;
        }
        if (options.cacheDefeat && processed != 0 && processed % kCacheDefeatEvery == 0) {
          (void)drive::DefeatCache(drive, lba, toc.leadOut);
        }
        const StepOutcome outcome = StandardStep(drive, toc, planned, lba, buffer, errorMode, result);
        ++processed;
        if (outcome == StepOutcome::Abort) return result;
        if (processed % kProgressEvery == 0) hooks.Progress(processed, *total);
        if (lba == UINT32_MAX) break;
      }
    }
  } catch (const std::bad_alloc&) {
    ErrorStream() << "\nError: Not enough memory for " << *total << " sectors\n";
    return result;
  }
  hooks.Progress(*total, *total);
  if (result.retries > 0 || result.unrecoverable > 0) {
    std::cout << "\n  Retries: " << result.retries << ", Unrecoverable: " << result.unrecoverable << "\n";
  }
  // The drive said these sectors hold errors it could not correct; one read cannot tell more.
  if (!result.c2FlaggedLbas.empty()) {
    std::cout << "\n";
    ui::PrintWarning("  C2 errors reported in " + std::to_string(result.c2FlaggedLbas.size()) +
                     " sectors; their audio may not be the disc's: " + FormatLbaList(result.c2FlaggedLbas) +
                     "\n  A secure rip mode reads such sectors again until the reads agree.\n");
  }
  result.ok = true;
  return result;
}

ExtractionResult ExtractBurst(drive::ScsiDrive& drive, disc::DiscToc& toc, const EngineHooks& hooks) {
  ExtractionResult result;
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc);
  const std::optional<uint32_t> total = disc::PlannedTotal(plan);
  if (!total || !ResetImage(toc.ripImage, *total, false)) {
    ErrorStream() << "Error: Not enough memory\n";
    return result;
  }
  result.planned = *total;
  drive::SetReadSpeed(drive, drive::kMaxReadSpeed);
  const disc::RipOptions& options = toc.ripOptions;
  std::cout << "  BURST MODE - Maximum speed, no verification\n";
  if (options.cacheDefeat) std::cout << "  Cache defeat: ENABLED (will reduce speed)\n";
  std::cout << "  (Press ESC or Ctrl+C to cancel)\n";
  std::cout.flush();

  auto& sectors = toc.ripImage.sectors;
  const uint32_t stride = SectorBufferBytes(true, options.includeSubchannel);
  std::vector<uint8_t> block(size_t{kBurstBlockSectors} * stride);
  uint32_t stored = 0;
  uint32_t nextCacheDefeat = kCacheDefeatEvery;
  // Progress is due whenever the count passes a multiple of 64, also in the middle of a block.
  auto storedSectors = [&](uint32_t count) {
    const uint32_t before = stored;
    stored += count;
    if (stored / kProgressEvery != before / kProgressEvery) hooks.Progress(stored, *total);
  };
  try {
    for (const disc::PlannedTrack& planned : plan) {
      const disc::TrackEntry& track = *planned.track;
      const uint32_t bytes = SectorBufferBytes(track.audio, options.includeSubchannel);
      const SectorRead single = ChooseSectorRead(track.audio, options.includeSubchannel, false);
      const uint32_t count = planned.SectorCount();
      for (uint32_t p = 0; p < count;) {
        if (hooks.CancelRequested()) {
          result.cancelled = true;
          return result;
        }
        const uint32_t lba = planned.firstLba + p;
        // Blocks of 26 step over most multiples of 20: a seek is due whenever one was passed.
        if (options.cacheDefeat && stored >= nextCacheDefeat) {
          nextCacheDefeat = (stored / kCacheDefeatEvery + 1) * kCacheDefeatEvery;
          (void)drive::DefeatCache(drive, lba, toc.leadOut);
        }
        if (track.audio) {
          const uint32_t n = std::min(kBurstBlockSectors, count - p);
          if (ReadAudioBlock(drive, static_cast<int32_t>(lba), n, options.includeSubchannel, block)) {
            for (uint32_t k = 0; k < n; ++k) {
              const auto first = block.begin() + static_cast<std::ptrdiff_t>(size_t{k} * stride);
              sectors.emplace_back(first, first + stride);
            }
            p += n;
            result.stored += n;
            storedSectors(n);
            continue;
          }
        }
        // A data sector, or a block that failed: this one sector alone, once; the next block
        // starts right after it.
        std::vector<uint8_t> buffer(bytes);
        if (!ReadOneSector(drive, static_cast<int32_t>(lba), buffer, single).ok) {
          std::fill(buffer.begin(), buffer.end(), uint8_t{0});
          ++result.unrecoverable;
          ++result.storedAsSilence;
          result.unreadableLbas.push_back(lba);
        }
        sectors.push_back(std::move(buffer));
        ++p;
        ++result.stored;
        storedSectors(1);
      }
    }
  } catch (const std::bad_alloc&) {
    ErrorStream() << "\nError: Not enough memory\n";
    return result;
  }
  hooks.Progress(*total, *total);
  if (result.storedAsSilence > 0) {
    std::cout << "\n";
    ui::PrintWarning("  Unreadable sectors stored as silence: " + std::to_string(result.storedAsSilence) +
                     "\n    " + FormatLbaList(result.unreadableLbas) + "\n");
  }
  result.ok = true;
  return result;
}

}  // namespace kestrune::rip
