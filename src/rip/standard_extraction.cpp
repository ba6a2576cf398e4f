/*
 * Copies the planned tracks of a disc from the drive into an ImageStore, with two engines that
 * share ReadOneSector and one result type. The standard engine tries a batch command first and
 * hands the sectors of a failed batch to StandardStep, which reads through ReadSectorWithRetry and
 * applies the ErrorMode. The burst engine reads audio in blocks and falls back to a single read
 * for one sector. Both walk the plan in order with rising LBAs inside a track, which the store and
 * the cache-defeat counters follow. A run that stops early returns the counts and lists gathered
 * so far, with the outcome naming the cause.
 */
#include "rip/standard_extraction.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "drive/sector_read.hpp"
#include "platform/clock.hpp"
#include "rip/sector_reader.hpp"

namespace kestrune::rip {

namespace {

// The observer is optional, so an engine can run without one.
void ReportProgress(const EngineHooks& hooks, uint32_t current, uint32_t total) {
  if (hooks.observer != nullptr) hooks.observer->Progress(current, total);
}

// What StandardStep tells its caller: Stored and Skipped let the run go on, the other three end
// it. Abort and StoreFailed still have to be turned into an EngineOutcome by the caller, while
// DriveLost is already written in the result.
enum class StepOutcome { Stored, Skipped, Abort, StoreFailed, DriveLost };

// Fills in the outcome along with the place and reason, so both engines can return the result as
// it is afterwards.
void NoteDriveLost(ExtractionResult& result, uint32_t lba, const SectorReadOutcome& outcome) {
  result.outcome = EngineOutcome::DriveLost;
  result.lostAtLba = lba;
  result.lostReason = DriveLostReason(outcome);
}

// One sector of the standard engine: read with retries, time it, store it by the ErrorMode.
StepOutcome StandardStep(drive::ScsiDrive& drive, const disc::RipOptions& options, size_t planIndex,
                         const disc::PlannedTrack& planned, uint32_t lba, std::span<uint8_t> buffer,
                         ErrorMode errorMode, ImageStore& store, const EngineHooks& hooks,
                         ExtractionResult& result) {
  const disc::TrackEntry& track = *planned.track;
  const uint64_t before = platform::NowNs();
  int32_t c2Errors = 0;
  SectorReadOutcome last;
  // ReadSectorWithRetry adds to the running total, so this sector's own retries show only as a
  // difference from the value before the call.
  const uint32_t retriesBefore = result.retries;
  const bool read =
      ReadSectorWithRetry(drive, static_cast<int32_t>(lba), buffer, track.audio, options.includeSubchannel,
                          result.retries, options.useC2 && track.audio, &c2Errors, &last);
  const uint64_t after = platform::NowNs();
  // The time spans the whole call, with failed attempts, waits and speed changes, so a sector that
  // needed retries shows up as slow.
  const double readMs = static_cast<double>(after - before) * 1e-6;
  // This comes before the unreadable-sector handling: a lost drive must not be counted as a bad
  // sector or be passed to the ErrorMode.
  if (!read && last.driveLost) {
    NoteDriveLost(result, lba, last);
    return StepOutcome::DriveLost;
  }
  if (read && c2Errors > 0) result.c2FlaggedLbas.push_back(lba);
  if (read && result.retries > retriesBefore) result.retriedLbas.push_back(lba);
  if (!read) {
    ++result.unrecoverable;
    result.unreadableLbas.push_back(lba);
    if (hooks.observer != nullptr) hooks.observer->ReadError(lba, track.number, errorMode);
    switch (errorMode) {
      case ErrorMode::Abort:
        return StepOutcome::Abort;
      case ErrorMode::Skip:
        ++result.skipped;
        // The store has to know the gap, because later sectors then sit at a lower index in the
        // image than their place in the plan.
        store.NoteLeftOut(lba);
        return StepOutcome::Skipped;
      case ErrorMode::FillSilence:
        ++result.storedAsSilence;  // ReadSectorWithRetry left the buffer all zero
        break;
    }
  }
  // Silence from FillSilence passes through here too, so it counts as stored and gets a timing. A
  // skipped sector gets neither, and timings can therefore end up shorter than the plan.
  if (!store.Append(planIndex, lba, buffer)) return StepOutcome::StoreFailed;
  result.timings.push_back(SectorTiming{readMs, static_cast<int32_t>(track.number), lba});
  ++result.stored;
  return StepOutcome::Stored;
}

}  // namespace

// A failed call leaves retries unchanged, since the count is added on success alone; the caller
// counts the failure as unrecoverable instead. Both failing exits zero the buffer, so no partial
// data from an attempt can reach the image.
bool ReadSectorWithRetry(drive::ScsiDrive& drive, int32_t lba, std::span<uint8_t> buffer, bool isAudio,
                         bool withSubchannel, uint32_t& retries, bool withC2, int32_t* c2Errors,
                         SectorReadOutcome* last) {
  const SectorRead kind = ChooseSectorRead(isAudio, withSubchannel, withC2);
  for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
    const SectorReadOutcome outcome = ReadOneSector(drive, lba, buffer, kind);
    // Overwritten at each attempt, so after the loop it describes the final one.
    if (last != nullptr) *last = outcome;
    // A drive that is gone answers no retry; the speed commands would fail as well.
    if (outcome.driveLost) {
      std::fill(buffer.begin(), buffer.end(), uint8_t{0});
      return false;
    }
    if (outcome.ok) {
      if (c2Errors != nullptr) *c2Errors = outcome.c2Errors;
      // A success at attempt 3 adds 2 retries. Speed needs restoring only here and after the loop,
      // because a first-attempt success never lowered it.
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

ExtractionResult ExtractStandard(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                 const disc::RipOptions& options, ErrorMode errorMode, ImageStore& store,
                                 const EngineHooks& hooks) {
  return ExtractStandard(drive, toc, disc::PlanRip(toc, options), options, errorMode, store, hooks);
}

ExtractionResult ExtractStandard(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                 const std::vector<disc::PlannedTrack>& plan, const disc::RipOptions& options,
                                 ErrorMode errorMode, ImageStore& store, const EngineHooks& hooks) {
  ExtractionResult result;
  const std::optional<uint32_t> total = disc::PlannedTotal(plan);
  if (!total) {
    result.outcome = EngineOutcome::DiscTooLarge;
    return result;
  }
  result.planned = *total;
  try {
    // Reserves room for a timing per planned sector before the first read, so a shortage of memory
    // for that list shows before the drive has worked for long. This failure leaves
    // memoryFailedMidRun untouched, unlike the one caught below.
    result.timings.reserve(*total);
  } catch (const std::bad_alloc&) {
    result.outcome = EngineOutcome::NotEnoughMemory;
    return result;
  }
  ReportProgress(hooks, 0, *total);

  CancelPoll cancel(hooks);
  std::vector<uint8_t> buffer;
  SectorBatch batch;
  uint32_t processed = 0;
  uint32_t nextCacheDefeat = kCacheDefeatEvery;
  // Counts skipped sectors as well as stored ones, so progress can still reach the total when
  // sectors are left out.
  auto sectorDone = [&] {
    ++processed;
    if (processed % kProgressEvery == 0) ReportProgress(hooks, processed, *total);
  };
  try {
    for (size_t p = 0; p < plan.size(); ++p) {
      const disc::PlannedTrack& planned = plan[p];
      const disc::TrackEntry& track = *planned.track;
      // Audio and data tracks may need different sizes, so the buffer is fitted again at each
      // track; Append receives the whole of it.
      buffer.resize(SectorBufferBytes(track.audio, options.includeSubchannel));
      const SectorRead kind =
          ChooseSectorRead(track.audio, options.includeSubchannel, options.useC2 && track.audio);
      const uint32_t capacity = SectorBatch::Capacity(drive, kind, options.includeSubchannel);
      const uint32_t count = planned.SectorCount();
      for (uint32_t at = 0; at < count;) {
        // One command reads a whole batch: the cancel is checked before each.
        if (capacity > 1 ? hooks.CancelRequested() : cancel.Requested()) {
          result.outcome = EngineOutcome::Cancelled;
          return result;
        }
        const uint32_t lba = planned.firstLba + at;
        // Batches step over most multiples of 20: a seek is due whenever one was passed.
        if (options.cacheDefeat && processed >= nextCacheDefeat) {
          // The next mark is the first multiple of 20 above the count: after a batch of 26 it
          // becomes (26 / 20 + 1) * 20 = 40. Several marks passed at once thus cost one seek.
          nextCacheDefeat = (processed / kCacheDefeatEvery + 1) * kCacheDefeatEvery;
          (void)drive::DefeatCache(drive, lba, toc.leadOut);
        }
        // The last batch of a track is cut short: 100 sectors at a capacity of 26 go as 26, 26, 26
        // and 22. The capacity must be at least 1, or the loop would not advance.
        const uint32_t n = std::min(capacity, count - at);
        if (n > 1) {
          const uint64_t before = platform::NowNs();
          if (batch.Read(drive, static_cast<int32_t>(lba), n, kind, options.includeSubchannel)) {
            // The command's time, shared by its sectors.
            const double readMs = static_cast<double>(platform::NowNs() - before) * 1e-6 / n;
            for (uint32_t k = 0; k < n; ++k) {
              const SectorReadOutcome outcome = batch.Take(k, buffer);
              if (outcome.c2Errors > 0) result.c2FlaggedLbas.push_back(lba + k);
              if (!store.Append(p, lba + k, buffer)) {
                result.outcome = EngineOutcome::CannotStoreImage;
                return result;
              }
              result.timings.push_back(SectorTiming{readMs, static_cast<int32_t>(track.number), lba + k});
              ++result.stored;
              sectorDone();
            }
            at += n;
            continue;
          }
        }
        // A batch that failed, or one sector: each of its sectors alone, with retries.
        for (uint32_t k = 0; k < n; ++k) {
          // The first sector needs no check, as the cancel was tested just before the batch.
          if (k > 0 && cancel.Requested()) {
            result.outcome = EngineOutcome::Cancelled;
            return result;
          }
          const StepOutcome outcome =
              StandardStep(drive, options, p, planned, lba + k, buffer, errorMode, store, hooks, result);
          sectorDone();
          if (outcome == StepOutcome::Abort) {
            result.outcome = EngineOutcome::Aborted;
            return result;
          }
          if (outcome == StepOutcome::StoreFailed) {
            result.outcome = EngineOutcome::CannotStoreImage;
            return result;
          }
          // StandardStep has already recorded the outcome, the LBA and the reason.
          if (outcome == StepOutcome::DriveLost) return result;
        }
        at += n;
      }
    }
  } catch (const std::bad_alloc&) {
    result.outcome = EngineOutcome::NotEnoughMemory;
    result.memoryFailedMidRun = true;
    return result;
  }
  // The closing report is needed when the total is no multiple of 64: 100 sectors would otherwise
  // end at 64.
  ReportProgress(hooks, *total, *total);
  result.outcome = EngineOutcome::Done;
  return result;
}

ExtractionResult ExtractBurst(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                              const disc::RipOptions& options, ImageStore& store, const EngineHooks& hooks,
                              ErrorMode errorMode) {
  return ExtractBurst(drive, toc, disc::PlanRip(toc, options), options, store, hooks, errorMode);
}

ExtractionResult ExtractBurst(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                              const std::vector<disc::PlannedTrack>& plan, const disc::RipOptions& options,
                              ImageStore& store, const EngineHooks& hooks, ErrorMode errorMode) {
  ExtractionResult result;
  const std::optional<uint32_t> total = disc::PlannedTotal(plan);
  if (!total) return result;  // not enough memory for a list of that many sectors
  result.planned = *total;
  // Set once for the run, as this engine does not slow the drive down for a bad sector.
  drive::SetReadSpeed(drive, drive::kMaxReadSpeed);

  const uint32_t stride = SectorBufferBytes(true, options.includeSubchannel);
  // Sized for audio sectors, since block reads are used for audio tracks alone; sector k of a
  // block starts at k * stride.
  std::vector<uint8_t> block(size_t{kBurstBlockSectors} * stride);
  std::vector<uint8_t> single;
  uint32_t stored = 0;
  uint32_t nextCacheDefeat = kCacheDefeatEvery;
  // Progress is due whenever the count passes a multiple of 64, also in the middle of a block.
  auto storedSectors = [&](uint32_t count) {
    const uint32_t before = stored;
    stored += count;
    result.stored += count;
    // Comparing the quotients catches a multiple passed inside a block: going from 52 to 78
    // changes 0 to 1, so 78 is reported.
    if (stored / kProgressEvery != before / kProgressEvery) ReportProgress(hooks, stored, *total);
  };
  try {
    for (size_t planIndex = 0; planIndex < plan.size(); ++planIndex) {
      const disc::PlannedTrack& planned = plan[planIndex];
      const disc::TrackEntry& track = *planned.track;
      const uint32_t bytes = SectorBufferBytes(track.audio, options.includeSubchannel);
      // C2 is not requested in burst mode. This kind serves the single reads; a block read gets
      // the subchannel choice directly.
      const SectorRead kind = ChooseSectorRead(track.audio, options.includeSubchannel, false);
      const uint32_t count = planned.SectorCount();
      single.resize(bytes);
      for (uint32_t p = 0; p < count;) {
        // One command reads a whole block: the cancel is checked before each.
        if (hooks.CancelRequested()) {
          result.outcome = EngineOutcome::Cancelled;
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
          // If one bad sector makes its blocks fail, the window creeps up to it: with sector 10
          // bad, the blocks starting at 0 to 10 fail and each yields one single read, then a full
          // block starts at 11.
          if (ReadAudioBlock(drive, static_cast<int32_t>(lba), n, options.includeSubchannel, block)) {
            for (uint32_t k = 0; k < n; ++k) {
              const auto sector = std::span<const uint8_t>(block).subspan(size_t{k} * stride, stride);
              if (!store.Append(planIndex, lba + k, sector)) {
                result.outcome = EngineOutcome::CannotStoreImage;
                return result;
              }
            }
            p += n;
            storedSectors(n);
            continue;
          }
        }
        // A data sector, or a block that failed: this one sector alone, once; the next block
        // starts right after it. A failed read leaves the buffer all zero: silence.
        const SectorReadOutcome outcome = ReadOneSector(drive, static_cast<int32_t>(lba), single, kind);
        if (outcome.driveLost) {
          NoteDriveLost(result, lba, outcome);
          return result;
        }
        if (!outcome.ok) {
          ++result.unrecoverable;
          result.unreadableLbas.push_back(lba);
          // Abort ends the run before anything is stored for this sector; the other modes go on to
          // store silence.
          if (errorMode == ErrorMode::Abort) {
            if (hooks.observer != nullptr) hooks.observer->ReadError(lba, track.number, ErrorMode::Abort);
            result.outcome = EngineOutcome::Aborted;
            return result;
          }
          std::fill(single.begin(), single.end(), uint8_t{0});
          ++result.storedAsSilence;
        }
        if (!store.Append(planIndex, lba, single)) {
          result.outcome = EngineOutcome::CannotStoreImage;
          return result;
        }
        ++p;
        storedSectors(1);
      }
    }
  } catch (const std::bad_alloc&) {
    result.outcome = EngineOutcome::NotEnoughMemory;
    result.memoryFailedMidRun = true;
    return result;
  }
  ReportProgress(hooks, *total, *total);
  result.outcome = EngineOutcome::Done;
  return result;
}

}  // namespace kestrune::rip
