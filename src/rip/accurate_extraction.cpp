/*
 * Reads a planned disc once into the image store while summing its audio, then compares the sums
 * with the database and has the secure engine repeat the tracks that fail. The repeated tracks go
 * into a scratch store first and are copied over their places in the image only after the whole
 * secure run has succeeded. The pass records, the plan and the store share one track order, so
 * sectors must be appended in plan order. The run log is filled along the way, and the report
 * lines are built from it alone.
 */
#include "rip/accurate_extraction.hpp"

#include <algorithm>
#include <cctype>
#include <new>

#include "drive/sector_read.hpp"
#include "identity/accuraterip.hpp"
#include "rip/accuraterip_check.hpp"
#include "rip/sector_reader.hpp"

namespace kestrune::rip {

namespace {

// Signed and 64 bits wide, because positions shifted by the read offset can fall below zero.
constexpr int64_t kFrames = disc::kFramesPerSector;

// Rounds towards minus infinity for a positive b: -1 / 588 gives -1 here, where plain division
// gives 0 and would pick the sector after the right one.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The AccurateRip sums of every track of the disc, fed sector by sector as the single read goes
// forward. A sector read at LBA L holds the frames the offset correction will put at
// 588 L - offset, so each piece is summed at that place of the track whose range holds it.
class StreamingSums {
 public:
  // Keeps a reference to the tracks, so the vector must outlive this object and stay unchanged.
  // The two flags mark the disc's first and last track by position, not by track number.
  StreamingSums(const std::vector<identity::AccurateRipTrack>& tracks, int32_t offset)
      : tracks_(tracks), offset_(offset) {
    for (const identity::AccurateRipTrack& t : tracks)
      sums_.emplace_back(uint64_t{t.Sectors()} * kFrames, t.position == 1, t.position == tracks.size());
  }

  void AddSector(uint32_t lba, std::span<const uint8_t> audio) {
    // With LBA 10 and offset 6, the sector starts at corrected frame 5880 - 6 = 5874. For a track
    // starting at LBA 10, the first 6 frames (24 bytes) are passed over and the other 582 are
    // summed from its position 0. The 6 frames go to the track before, if its range reaches that
    // far. Tracks that have ended are skipped for good, so sectors must come in ascending order.
    const int64_t at = int64_t{lba} * kFrames - offset_;
    while (next_ < tracks_.size() && int64_t{tracks_[next_].end} * kFrames <= at) ++next_;
    for (size_t t = next_; t < tracks_.size() && int64_t{tracks_[t].start} * kFrames < at + kFrames; ++t) {
      const int64_t start = int64_t{tracks_[t].start} * kFrames;
      const int64_t from = std::max(at, start);
      const int64_t to = std::min(at + kFrames, int64_t{tracks_[t].end} * kFrames);
      if (from >= to) continue;
      sums_[t].AddAt(static_cast<uint64_t>(from - start),
                     audio.subspan(static_cast<size_t>(from - at) * 4, static_cast<size_t>(to - from) * 4));
    }
  }

  identity::TrackCrcPair Of(size_t track) const { return {sums_[track].V1(), sums_[track].V2()}; }

 private:
  const std::vector<identity::AccurateRipTrack>& tracks_;
  int32_t offset_;
  std::vector<identity::AccurateRipAccumulator> sums_;
  size_t next_ = 0;
};

// A match at another offset counts as well, so such a track is not read again.
bool Accurate(const identity::TrackVerification& v) {
  return v.verdict == identity::TrackVerdict::Accurate ||
         v.verdict == identity::TrackVerdict::AccurateAtOffset;
}

// The planned tracks the secure engine read whose every sector it verified.
std::vector<uint32_t> SecuredTracks(const std::vector<disc::PlannedTrack>& reread,
                                    const ExtractionResult& secure) {
  std::vector<uint32_t> secured;
  for (const disc::PlannedTrack& planned : reread) {
    // Both ends belong to the track. One listed sector inside them, unverified or unreadable,
    // keeps the whole track off the list.
    auto inside = [&planned](uint32_t lba) { return lba >= planned.firstLba && lba <= planned.lastLba; };
    if (std::none_of(secure.unverifiedLbas.begin(), secure.unverifiedLbas.end(), inside) &&
        std::none_of(secure.unreadableLbas.begin(), secure.unreadableLbas.end(), inside))
      secured.push_back(planned.track->number);
  }
  return secured;
}

std::vector<uint32_t> NumbersOf(const std::vector<disc::PlannedTrack>& plan) {
  std::vector<uint32_t> numbers;
  for (const disc::PlannedTrack& planned : plan) numbers.push_back(planned.track->number);
  return numbers;
}

// Thrown out of the single read when the drive is gone.
struct DriveGone {
  // Carried to the catch block in ExtractAccurate, which reports the address and turns the outcome
  // into the reason.
  uint32_t lba;
  SectorReadOutcome outcome;
};

}  // namespace

SecureRipSettings AccurateSecureSettings() {
  return SecurePreset(SecureMode::Standard);
}

identity::DiscAudioReader OffsetAudioReader(ImageStore& store, int32_t offset) {
  return [raw = ImageAudioReader(store), offset](int64_t lba, uint32_t count, std::span<uint8_t> out) {
    const int64_t first = lba * kFrames + offset;
    // With LBA 0 and offset -30, the first frame wanted is -30: raw sector -1, entered 558 frames
    // (2232 bytes) in.
    const int64_t rawLba = FloorDiv(first, kFrames);
    const size_t skip = static_cast<size_t>(first - rawLba * kFrames) * 4;
    // A shifted range of count sectors touches count + 1 raw ones. With offset 0 the last of them
    // is read but not copied.
    std::vector<uint8_t> reads((size_t{count} + 1) * disc::kSectorBytes);
    raw(rawLba, count + 1, reads);
    const size_t bytes = std::min(out.size(), size_t{count} * disc::kSectorBytes);
    std::copy_n(reads.begin() + static_cast<std::ptrdiff_t>(skip), bytes, out.begin());
  };
}

ExtractionResult ExtractAccurate(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                 const std::vector<disc::PlannedTrack>& plan, const disc::RipOptions& options,
                                 const identity::DbarAnswer& database, ImageStore& store,
                                 const std::string& scratchBase, AccurateRunLog& log,
                                 const EngineHooks& hooks, ErrorMode errorMode) {
  // Cleared first, so a log used for an earlier run carries nothing over, whichever way this one
  // ends.
  log = AccurateRunLog{};
  const SecureRipSettings secure = AccurateSecureSettings();
  if (database.verdict != identity::DiscVerdict::Known) {
    // Nothing to compare a single read with: the secure engine reads the disc itself.
    log.databaseNote = database.verdict == identity::DiscVerdict::NotPresent
                           ? "the disc is not in the AccurateRip database"
                       : database.reason.empty() ? "no answer from the AccurateRip database"
                                                 : "AccurateRip: " + database.reason;
    log.rereadTracks = NumbersOf(plan);
    log.secureRan = true;
    ExtractionResult result =
        ExtractSecure(drive, toc, plan, options, secure, store, log.secure, hooks, errorMode);
    if (result.ok()) log.securedTracks = SecuredTracks(plan, result);
    return result;
  }

  ExtractionResult result;
  const std::optional<uint32_t> plannedTotal = disc::PlannedTotal(plan);
  if (!plannedTotal) {
    result.outcome = EngineOutcome::DiscTooLarge;
    return result;
  }
  const uint32_t total = *plannedTotal;
  result.planned = total;
  log.singlePass = true;
  EngineObserver none;
  EngineObserver& observer = hooks.observer != nullptr ? *hooks.observer : none;
  CancelPoll cancel(hooks);
  // Declared outside the try block and ahead of the sums, which refer to it, and used again for
  // the comparison.
  const std::vector<identity::AccurateRipTrack> arTracks = identity::AccurateRipTracks(toc);
  std::vector<disc::PlannedTrack> reread;
  try {
    StreamingSums sums(arTracks, options.readOffset);
    std::vector<uint8_t> buffer;
    SectorBatch batch;
    observer.Progress(0, total);
    for (size_t p = 0; p < plan.size(); ++p) {
      const disc::PlannedTrack& planned = plan[p];
      const disc::TrackEntry& track = *planned.track;
      AccurateTrackPass pass;
      pass.trackNumber = track.number;
      pass.audio = track.audio;
      // Sized anew for each track, since data and audio sectors, with or without subchannel, can
      // differ in length.
      buffer.resize(SectorBufferBytes(track.audio, options.includeSubchannel));
      const SectorRead kind =
          ChooseSectorRead(track.audio, options.includeSubchannel, options.useC2 && track.audio);
      // One sector as read: counted, stored and summed.
      auto keep = [&](uint32_t lba, const SectorReadOutcome& read) {
        // Thrown before anything is stored or counted, so a lost drive is not recorded as an
        // unreadable sector.
        if (read.driveLost) throw DriveGone{lba, read};
        if (!read.ok) {
          // Zeros hold the sector's place, so that later sectors keep their position in the image.
          // The track's sum is then of no use, but the count below sends the track to the secure
          // engine anyway.
          std::fill(buffer.begin(), buffer.end(), uint8_t{0});
          ++pass.unreadableSectors;
        } else if (read.c2Reported && read.c2Errors > 0) {
          ++pass.c2Sectors;
        }
        if (!store.Append(p, lba, buffer)) return false;
        // Only the audio part is summed; subchannel bytes after it would spoil the checksum.
        if (track.audio) sums.AddSector(lba, std::span<const uint8_t>(buffer).first(disc::kSectorBytes));
        ++result.stored;
        return true;
      };
      const uint32_t count = planned.SectorCount();
      for (uint32_t at = 0; at < count;) {
        const uint32_t capacity = SectorBatch::Capacity(drive, kind, options.includeSubchannel);
        // Asked once per round. A batch asks the hook directly, while a round of one sector goes
        // through the poll object, as the one-by-one loop below does.
        if (capacity > 1 ? hooks.CancelRequested() : cancel.Requested()) {
          result.outcome = EngineOutcome::Cancelled;
          return result;
        }
        const uint32_t lba = planned.firstLba + at;
        // The last batch of a track is cut short so that it does not run into the next track,
        // which may need another kind of read.
        const uint32_t n = std::min(capacity, count - at);
        if (n > 1 && batch.Read(drive, static_cast<int32_t>(lba), n, kind, options.includeSubchannel, true)) {
          for (uint32_t k = 0; k < n; ++k) {
            if (!keep(lba + k, batch.Take(k, buffer))) {
              result.outcome = EngineOutcome::CannotStoreImage;
              return result;
            }
          }
          at += n;
          observer.Progress(result.stored, total);
          continue;
        }
        // One sector, or a batch that failed: its sectors alone, up to the one the drive named as
        // failed, whose read failed as a read of it alone would have; the next batch starts after it.
        const std::optional<int32_t> failed = n > 1 ? batch.FailedAt() : std::nullopt;
        // For a batch of 16 at LBA 100 that failed at 105, alone is 5: sectors 100 to 104 are read
        // singly, 105 is stored as failed without another read, and the round advances by 6, to
        // 106.
        const uint32_t alone = failed ? static_cast<uint32_t>(*failed) - lba : n;
        // Remembered so that the check after the loop can tell whether a single read has already
        // counted the failure; without it one bad sector could be counted twice.
        const uint32_t unreadableBefore = pass.unreadableSectors;
        for (uint32_t k = 0; k < alone; ++k) {
          // The first sector is covered by the check at the top of the round.
          if (k > 0 && cancel.Requested()) {
            result.outcome = EngineOutcome::Cancelled;
            return result;
          }
          if (!keep(lba + k, ReadOneSector(drive, static_cast<int32_t>(lba + k), buffer, kind, true))) {
            result.outcome = EngineOutcome::CannotStoreImage;
            return result;
          }
          observer.Progress(result.stored, total);
        }
        if (failed && !keep(lba + alone, SectorReadOutcome{})) {
          result.outcome = EngineOutcome::CannotStoreImage;
          return result;
        }
        // A drive that does not say where: some sector of the batch failed once all the same.
        if (!failed && n > 1 && batch.FailedOnMedium() && pass.unreadableSectors == unreadableBefore)
          ++pass.unreadableSectors;
        at += failed ? alone + 1 : n;
        observer.Progress(result.stored, total);
      }
      log.tracks.push_back(pass);
    }

    // Each audio track against the database, from the sums as they streamed; the audio is read
    // back from the image only where another pressing is searched for.
    const identity::DiscAudioReader reader = OffsetAudioReader(store, options.readOffset);
    // The single read pushed one pass per planned track, so index p means the same track in the
    // plan and in the log.
    for (size_t p = 0; p < plan.size(); ++p) {
      AccurateTrackPass& pass = log.tracks[p];
      // Enough on its own for a data track, which has no checksum to compare. Audio must also
      // match the database.
      bool done = pass.unreadableSectors == 0 && pass.c2Sectors == 0;
      if (pass.audio) {
        const auto range =
            std::find_if(arTracks.begin(), arTracks.end(),
                         [&](const identity::AccurateRipTrack& t) { return t.number == pass.trackNumber; });
        // An audio track without a range here stays uncompared and is therefore read again.
        if (range != arTracks.end()) {
          pass.compared = true;
          pass.database = identity::VerifyTrackSums(reader, arTracks, *range,
                                                    sums.Of(static_cast<size_t>(range - arTracks.begin())),
                                                    database.file);
        }
        done = done && pass.compared && Accurate(pass.database);
      }
      pass.reread = !done;
      if (pass.reread) reread.push_back(plan[p]);
    }
  } catch (const std::bad_alloc&) {
    result.outcome = EngineOutcome::NotEnoughMemory;
    result.memoryFailedMidRun = true;
    return result;
  } catch (const DriveGone& gone) {
    result.outcome = EngineOutcome::DriveLost;
    result.lostAtLba = gone.lba;
    result.lostReason = DriveLostReason(gone.outcome);
    return result;
  }
  // Every track stands as first read, so the image is already complete.
  if (reread.empty()) {
    result.outcome = EngineOutcome::Done;
    return result;
  }

  // The tracks that need it, read by the secure engine into files of its own and then put in
  // their places in the image. The single read may still sit in the drive's cache.
  log.rereadTracks = NumbersOf(reread);
  log.secureRan = true;
  uint32_t rereadSectors = 0;
  for (const disc::PlannedTrack& planned : reread) rereadSectors += planned.SectorCount();
  observer.SecureRereadStarted(log.rereadTracks, rereadSectors);
  (void)drive::DefeatCache(drive, reread.front().firstLba, toc.leadOut);
  // Holds only the tracks read again, packed one after another, so its indexes differ from those
  // of the image.
  ImageStore scratch;
  if (!scratch.Create(scratchBase, options, reread)) {
    log.scratchFailure = scratch.Failure();
    result.outcome = EngineOutcome::CannotStoreImage;
    return result;
  }
  const ExtractionResult secured =
      ExtractSecure(drive, toc, reread, options, secure, scratch, log.secure, hooks, errorMode);
  if (!secured.ok()) {
    if (secured.outcome == EngineOutcome::CannotStoreImage) log.scratchFailure = scratch.Failure();
    // The secure engine counted only its own tracks. The outcome and reason are kept, but the
    // totals are put back to those of the whole copy.
    ExtractionResult failed = secured;
    failed.planned = total;
    failed.stored = result.stored;
    return failed;
  }
  const std::vector<disc::StoredTrack> layout = disc::LayOutStoredTracks(plan, store.LeftOut());
  std::vector<uint8_t> sector;
  // Runs on through the scratch store across all tracks, while the target index starts anew at
  // each track's place. With tracks of 100, 200 and 150 sectors laid out back to back and only the
  // third read again, scratch index 0 goes to image index 300.
  size_t from = 0;
  for (const disc::PlannedTrack& planned : reread) {
    // Always found, because the entries of reread are copies from the plan.
    const auto at = std::find_if(plan.begin(), plan.end(), [&planned](const disc::PlannedTrack& p) {
      return p.tableIndex == planned.tableIndex;
    });
    const size_t to = layout[static_cast<size_t>(at - plan.begin())].firstIndex;
    for (uint32_t k = 0; k < planned.SectorCount(); ++k, ++from) {
      sector.resize(scratch.StoredBytes(from));
      // Each sector replaces one already in the image, so the stored count from the single read
      // still holds.
      if (!scratch.Read(from, sector) || !store.Rewrite(to + k, sector)) {
        log.scratchFailure = scratch.Failure();
        result.outcome = EngineOutcome::CannotStoreImage;
        return result;
      }
    }
  }
  log.securedTracks = SecuredTracks(reread, secured);
  // The secure engine's lists speak for the whole copy: a track that was not read again had no
  // unreadable sector, or it would have been.
  result.unreadableLbas = secured.unreadableLbas;
  result.unverifiedLbas = secured.unverifiedLbas;
  result.storedAsSilence = secured.storedAsSilence;
  result.unrecoverable = secured.unrecoverable;
  result.outcome = EngineOutcome::Done;
  return result;
}

std::vector<std::string> AccurateRunLines(const AccurateRunLog& log) {
  std::vector<std::string> lines{"=== Accurate Mode ==="};
  // Without the single read there are no passes to list, so one line giving the reason stands for
  // the whole disc.
  if (!log.singlePass) {
    lines.push_back(
        "  Every track read by Secure - Standard: " +
        (log.databaseNote.empty() ? std::string("the single read did not run") : log.databaseNote));
    return lines;
  }
  for (const AccurateTrackPass& pass : log.tracks) {
    std::string line = "  Track " + std::to_string(pass.trackNumber) + ": read once";
    // Gathered first and then joined with commas, so a track with nothing to report reads simply
    // "read once; done".
    std::vector<std::string> findings;
    if (pass.unreadableSectors > 0)
      findings.push_back(std::to_string(pass.unreadableSectors) +
                         (pass.unreadableSectors == 1 ? " sector unreadable" : " sectors unreadable"));
    if (pass.c2Sectors > 0)
      findings.push_back(std::to_string(pass.c2Sectors) +
                         (pass.c2Sectors == 1 ? " sector with C2 errors" : " sectors with C2 errors"));
    if (!pass.audio) {
      findings.push_back("data track");
    } else if (pass.compared) {
      std::string verdict = identity::TrackVerdictText(pass.database);
      // The verdict follows a comma, so its first letter is lowered. The cast to unsigned char is
      // needed because tolower is undefined for negative values other than EOF.
      if (!verdict.empty())
        verdict[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(verdict[0])));
      findings.push_back(verdict);
    }
    for (const std::string& finding : findings) line += ", " + finding;
    line += pass.reread ? "; read again by Secure - Standard" : "; done";
    lines.push_back(line);
  }
  return lines;
}

}  // namespace kestrune::rip
