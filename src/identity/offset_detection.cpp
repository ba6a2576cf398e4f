/*
 * Finds a drive's read offset in stereo frames, trying cheap evidence before costly.
 * DetectReadOffset asks the table of known drives, then compares a few sectors of each track with
 * AccurateRip's frame-450 checksums, then checksums whole tracks at all trial offsets, and last
 * looks for the edge of the silence near the disc's start. The first step that settles the offset
 * ends the search, and the track list and database file are fetched once for both checksum steps.
 * In those steps an unreadable sector counts as silence, so it costs matches and does not stop the
 * work.
 */
#include "identity/offset_detection.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "disc/toc_reader.hpp"
#include "drive/sector_read.hpp"
#include "identity/accuraterip_verify.hpp"
#include "identity/known_drives.hpp"
#include "identity/offset_checksums.hpp"

namespace kestrune::identity {

namespace {

// Kept as a signed 64-bit value so that sector-to-frame products, negative ones included, are
// computed without overflow or unsigned wrap.
constexpr int64_t kFramesPerSector = disc::kFramesPerSector;
constexpr uint32_t kSectorBytes = disc::kSectorBytes;
// Sectors per READ CD while reading a track for calibration (about 60 KB, within every drive's
// transfer limit).
constexpr uint32_t kCalibrationBatchSectors = 26;

// Whole sectors read before and after a track so that offset o finds all its frames.
int64_t SectorsBefore(int32_t offset) {
  // Offsets -1 to -587 need one sector. An exact multiple takes one more than it must: -588 gives
  // 2. Widening before the negation keeps the smallest int32_t from overflowing.
  return offset < 0 ? 1 + (-static_cast<int64_t>(offset)) / kFramesPerSector : 0;
}
int64_t SectorsAfter(int32_t offset) {
  return offset > 0 ? static_cast<int64_t>(offset) / kFramesPerSector + 1 : 0;
}

// One CD-DA sector into `out` (2352 bytes); false leaves it zero. LBAs below 0 are not read.
bool ReadOneSector(drive::ScsiDrive& drive, int64_t lba, std::span<uint8_t> out) {
  // Cleared first because callers reuse their buffers: a failed read must leave silence, not bytes
  // of an earlier batch.
  std::fill(out.begin(), out.end(), uint8_t{0});
  if (lba < 0 || lba > INT32_MAX) return false;
  const drive::SectorReadResult read = drive::ReadSector(drive, static_cast<int32_t>(lba), {});
  if (!read.ok) return false;
  std::copy_n(read.Audio().begin(), std::min<size_t>(out.size(), kSectorBytes), out.begin());
  return true;
}

// An unreadable table of contents and a disc without tracks for AccurateRip both give nullopt, so
// callers report them alike. `ids` is meaningful only when a list comes back.
std::optional<std::vector<AccurateRipTrack>> ReadAccurateRipTracks(drive::ScsiDrive& drive,
                                                                   AccurateRipDiscIds& ids) {
  disc::DiscToc toc;
  if (!disc::ReadToc(drive, toc)) return std::nullopt;
  ids = AccurateRipDiscIdsOf(toc);
  if (ids.trackCount == 0) return std::nullopt;
  return AccurateRipTracks(toc);
}

void Report(const OffsetProgress& progress, int32_t percent, const std::string& text) {
  if (progress) progress(percent, text);
}

// Reads sectors [lba, lba + count) in one READ CD, sector by sector when that fails; what cannot
// be read (and LBAs below 0) stays silent. Counts the sectors asked for in `sectors`.
void ReadSectorsOrSilence(drive::ScsiDrive& drive, int64_t lba, uint32_t count, std::span<uint8_t> out,
                          uint64_t& sectors) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  // The part below LBA 0 is skipped in the buffer as well, so sectors keep their places: for lba
  // -3 and count 5, two sectors are read from LBA 0 into the fourth and fifth slots.
  const int64_t first = std::max<int64_t>(lba, 0);
  const int64_t end = lba + count;
  if (first >= end || end > INT32_MAX) return;
  const uint32_t n = static_cast<uint32_t>(end - first);
  const std::span<uint8_t> bytes =
      out.subspan(static_cast<size_t>(first - lba) * kSectorBytes, size_t{n} * kSectorBytes);
  // Added before the read, so a batch that falls back to single sectors is still counted once.
  sectors += n;
  if (drive::ReadCdSectors(drive, static_cast<int32_t>(first), n, bytes).Succeeded()) return;
  for (uint32_t i = 0; i < n; ++i)
    (void)ReadOneSector(drive, first + i, bytes.subspan(size_t{i} * kSectorBytes, kSectorBytes));
}

// The sectors the calibration reads: each track once, with the margins of the largest trials.
uint64_t CalibrationSectors(const std::vector<AccurateRipTrack>& tracks, size_t positions) {
  uint64_t sectors = 0;
  for (size_t j = 0; j < tracks.size() && j < positions; ++j) {
    if (tracks[j].end <= tracks[j].start) continue;
    // This count is computed, not measured, so it has to use the same bounds as
    // TrackCrcsAtTrialOffsets, the stop at LBA 0 included. A change to the range read there must
    // be repeated here.
    const int64_t first = std::max<int64_t>(int64_t{tracks[j].start} - SectorsBefore(-kMaxTrialOffset), 0);
    sectors += static_cast<uint64_t>(int64_t{tracks[j].end} + SectorsAfter(kMaxTrialOffset) - first);
  }
  return sectors;
}

// This track's entries of the file's records that count (a confidence above 0).
std::vector<DbarEntry> EntriesOf(const DbarFile& file, const AccurateRipTrack& track) {
  std::vector<DbarEntry> entries;
  for (const DbarRecord& record : file.records) {
    // Positions count from 1, and a record may have fewer entries than the disc has tracks. With
    // several records, one track can have several acceptable checksums.
    if (track.position >= 1 && track.position <= record.entries.size() &&
        record.entries[track.position - 1].confidence > 0)
      entries.push_back(record.entries[track.position - 1]);
  }
  return entries;
}

}  // namespace

std::vector<std::string> OffsetSectorLines(const OffsetDetectionResult& result) {
  std::vector<std::string> lines;
  // A count of 0 gives no line, so the list may be empty.
  if (result.frame450Sectors > 0)
    lines.push_back("Sectors read by the frame-450 search: " + std::to_string(result.frame450Sectors));
  if (result.calibrationSectors > 0)
    lines.push_back("Sectors read by the full calibration: " + std::to_string(result.calibrationSectors));
  return lines;
}

Frame450Detection DetectOffsetFromFrame450(drive::ScsiDrive& drive,
                                           const std::vector<AccurateRipTrack>& tracks, const DbarFile& file,
                                           const disc::CancelCheck& cancelled,
                                           const OffsetProgress& progress) {
  Frame450Detection result;
  // A return that leaves `outcome` as constructed means the offset is not settled;
  // DetectReadOffset then goes on to the full calibration. Callers must look at `outcome` before
  // using `offset`, which may already hold an unconfirmed candidate.
  if (!file.ok()) return result;
  constexpr uint32_t kSectors = 2 * kFrame450MarginSectors + 1;
  std::vector<uint8_t> audio(size_t{kSectors} * kSectorBytes);
  // Per offset: the tracks that vote for it and their records' confidence.
  std::map<int32_t, std::pair<int32_t, uint32_t>> votes;
  // Per offset: the tracks whose checksum appears at that one shift and no other. Audio that
  // repeats itself (a steady tone) matches at many shifts and proves nothing about which is right.
  std::map<int32_t, int32_t> sureVotes;
  for (const AccurateRipTrack& track : tracks) {
    // Sectors count from 0 within the track, so a track of exactly kFrame450Sector sectors ends
    // just before the one needed.
    if (track.Sectors() <= kFrame450Sector) continue;
    std::vector<DbarEntry> entries = EntriesOf(file, track);
    // A stored 0 is treated as no checksum. Silence has a weighted sum of 0 and would otherwise
    // match it at many shifts.
    std::erase_if(entries, [](const DbarEntry& e) { return e.frame450Crc == 0; });
    if (entries.empty()) continue;
    if (disc::CancelRequested(cancelled)) {
      result.outcome = disc::Outcome::Cancelled;
      return result;
    }
    // Counts the tracks compared so far, not those of the disc. It is the base of the majority
    // test and of the reported confidence, so a search that stops after two agreeing tracks
    // reports 2 of 2.
    ++result.knownTracks;
    const int64_t first = int64_t{track.start} + kFrame450Sector - kFrame450MarginSectors;
    ReadSectorsOrSilence(drive, first, kSectors, audio, result.searchSectors);
    // The second argument is the position of the buffer's first frame relative to the start of
    // sector 450. It is negative because the buffer begins a margin earlier, and it must stay in
    // step with `first` above.
    const std::vector<uint32_t> crcs = Frame450CrcsAtShifts(
        audio, -int64_t{kFrame450MarginSectors} * kFramesPerSector, kFrame450SearchFrames);
    std::vector<int32_t> matchedShifts;
    for (size_t i = 0; i < crcs.size(); ++i) {
      // Records that share a checksum add up their confidence. The track still gives this shift a
      // single vote, because each shift is visited once per track.
      uint32_t confidence = 0;
      for (const DbarEntry& e : entries) {
        if (e.frame450Crc == crcs[i]) confidence += e.confidence;
      }
      if (confidence == 0) continue;
      const int32_t shift = static_cast<int32_t>(i) - kFrame450SearchFrames;
      matchedShifts.push_back(shift);
      auto& vote = votes[shift];
      ++vote.first;
      vote.second += confidence;
    }
    if (matchedShifts.size() == 1) {
      // Two tracks that match at this one shift, with no track read so far against it, settle the
      // offset: the rest of the disc is not read for it.
      const int32_t shift = matchedShifts.front();
      // The increment sits first in the condition so that it happens whatever the second test
      // says. With two tracks matching only at +6 and no others known, 2 votes equal 2 known
      // tracks and the loop ends; had a third track already disagreed, 2 is not 3 and reading goes
      // on.
      if (++sureVotes[shift] >= 2 && votes[shift].first == result.knownTracks) break;
    }
  }
  if (votes.empty()) return result;

  // Most tracks, then most confidence, then nearest 0 (the map is ascending, so of two as near
  // the negative one).
  auto best = votes.begin();
  for (auto it = votes.begin(); it != votes.end(); ++it) {
    const auto& [count, confidence] = it->second;
    const auto& [bestCount, bestConfidence] = best->second;
    if (count > bestCount || (count == bestCount && confidence > bestConfidence) ||
        (count == bestCount && confidence == bestConfidence && std::abs(it->first) < std::abs(best->first)))
      best = it;
  }
  result.offset = best->first;
  result.votes = best->second.first;
  // A strict majority is required: 2 of 4 tracks is not enough, 3 of 5 is.
  if (2 * result.votes <= result.knownTracks) return result;

  // Two tracks or more whose sector-450 audio matches the database at this one shift, and at no
  // other, confirm each other: a wrong offset would have to match two independent 32-bit checksums
  // by chance. The whole tracks are then checked by the verification after the copy, which reads
  // them anyway.
  result.sureVotes = sureVotes.contains(result.offset) ? sureVotes.at(result.offset) : 0;
  if (result.sureVotes >= 2) {
    Report(progress, 100,
           "Offset " + std::to_string(result.offset) + " found from " + std::to_string(result.searchSectors) +
               " sectors around sector 450");
    result.outcome = disc::Outcome::Done;
    return result;
  }

  // One track alone decides: its whole checksum (or that of the shortest track the database
  // knows) confirms the offset.
  const AccurateRipTrack* shortest = nullptr;
  for (const AccurateRipTrack& track : tracks) {
    // Any entry with confidence will do here, even one without a frame-450 checksum, because the
    // whole-track checksum is what gets compared. The shortest such track costs the fewest reads.
    if (track.Sectors() == 0 || EntriesOf(file, track).empty()) continue;
    if (!shortest || track.Sectors() < shortest->Sectors()) shortest = &track;
  }
  // With no track to confirm on, the result stays unsettled even if a cancel is pending; a cancel
  // is reported only when a confirmation was still to be done.
  if (!shortest || disc::CancelRequested(cancelled)) {
    if (shortest) result.outcome = disc::Outcome::Cancelled;
    return result;
  }
  Report(progress, 50,
         "Offset " + std::to_string(result.offset) + " found from " + std::to_string(result.searchSectors) +
             " sectors around sector 450; confirming on track " + std::to_string(shortest->number) + "...");
  // The reader holds references to `drive` and `result`, so it must not outlive this call. It adds
  // to confirmSectors, keeping these reads apart from those of the search.
  const DiscAudioReader reader = [&drive, &result](int64_t lba, uint32_t count, std::span<uint8_t> out) {
    ReadSectorsOrSilence(drive, lba, count, out, result.confirmSectors);
  };
  const TrackCrcPair crcs = TrackCrcsAtShift(reader, tracks, *shortest, result.offset);
  // Either version of the checksum confirms the offset. If neither matches, the votes alone do not
  // settle it and `outcome` is left unset.
  for (const DbarEntry& e : EntriesOf(file, *shortest)) {
    if (e.crc == crcs.v1 || e.crc == crcs.v2) {
      result.outcome = disc::Outcome::Done;
      result.confirmedOn = shortest->number;
      break;
    }
  }
  return result;
}

// A failed INQUIRY and a drive missing from the table both give nullopt. No disc is needed, which
// is why DetectReadOffset can ask here before checking for one.
std::optional<int32_t> LookupKnownDriveOffset(drive::ScsiDrive& drive) {
  std::string vendor;
  std::string product;
  if (!drive::ReadInquiry(drive, vendor, product)) return std::nullopt;
  const auto row = MatchKnownDrive(vendor, product);
  if (!row) return std::nullopt;
  return row->offset;
}

std::string BuildAccurateRipIdString(drive::ScsiDrive& drive) {
  AccurateRipDiscIds ids;
  if (!ReadAccurateRipTracks(drive, ids)) return {};
  return AccurateRipIdString(ids);
}

uint32_t TrackCrcAtOffset(drive::ScsiDrive& drive, const std::vector<AccurateRipTrack>& tracks,
                          size_t position, int32_t offset) {
  // 0 stands for a bad position or an empty track, but silent audio also sums to 0, so callers
  // cannot take it as proof of failure.
  if (position < 1 || position > tracks.size()) return 0;
  const AccurateRipTrack& track = tracks[position - 1];
  if (track.end <= track.start) return 0;
  const int64_t first = static_cast<int64_t>(track.start) - SectorsBefore(offset);
  const int64_t end = static_cast<int64_t>(track.end) + SectorsAfter(offset);

  std::vector<uint8_t> audio(static_cast<size_t>(end - first) * kSectorBytes, 0);
  for (int64_t lba = first; lba < end; ++lba) {
    (void)ReadOneSector(
        drive, lba, std::span(audio).subspan(static_cast<size_t>(lba - first) * kSectorBytes, kSectorBytes));
  }
  // Where the shifted track begins in the buffer, in frames. For a track at LBA 1000, offset -6
  // starts the buffer at 999 and gives 588 - 6 = 582; offset +6 starts it at 1000 and gives 6.
  const int64_t at = (static_cast<int64_t>(track.start) - first) * kFramesPerSector + offset;
  const size_t frames = size_t{track.Sectors()} * kFramesPerSector;
  if (at < 0 || static_cast<size_t>(at) + frames > audio.size() / 4) return 0;
  // AccurateRip leaves some audio out at the start of the first track and at the end of the last,
  // so both flags go by place in the list, not by printed track number. Frames are 4 bytes, hence
  // the factors.
  return AccurateRipTrackCrc(std::span(audio).subspan(static_cast<size_t>(at) * 4, frames * 4), position == 1,
                             position == tracks.size());
}

std::vector<uint32_t> TrackCrcsAtTrialOffsets(drive::ScsiDrive& drive,
                                              const std::vector<AccurateRipTrack>& tracks, size_t position,
                                              int32_t maxOffset, const disc::CancelCheck& cancelled) {
  // An empty result means bad arguments or, further down, a cancel.
  // CalibrateOffsetAgainstChecksums tells a cancel by the size alone, so other ways out must
  // return a full-size vector.
  if (position < 1 || position > tracks.size() || maxOffset < 0) return {};
  const AccurateRipTrack& track = tracks[position - 1];
  const uint64_t frames = uint64_t{track.Sectors()} * kFramesPerSector;
  OffsetChecksums checksums(frames, position == 1, position == tracks.size(), maxOffset);
  // Nothing was fed, so the track counts as silence, but the result still has one checksum per
  // trial and is not mistaken for a cancel.
  if (track.end <= track.start) return checksums.Finish();

  // One window covers all trials: the most negative offset sets its start and the most positive
  // its end.
  const int64_t first = static_cast<int64_t>(track.start) - SectorsBefore(-maxOffset);
  const int64_t end = static_cast<int64_t>(track.end) + SectorsAfter(maxOffset);
  std::vector<uint8_t> batch(size_t{kCalibrationBatchSectors} * kSectorBytes);
  // Reading begins at LBA 0 at the earliest. Earlier positions are never fed to `checksums`, which
  // counts them as silence. The LBA only grows, as Add requires.
  for (int64_t lba = std::max<int64_t>(first, 0); lba < end;) {
    if (disc::CancelRequested(cancelled)) return {};
    const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(kCalibrationBatchSectors, end - lba));
    const std::span<uint8_t> bytes = std::span(batch).first(size_t{count} * kSectorBytes);
    const drive::CommandResult r = drive::ReadCdSectors(drive, static_cast<int32_t>(lba), count, bytes);
    if (!r.Succeeded()) {
      // Read the batch sector by sector so that only the sectors that fail count as silence.
      for (uint32_t i = 0; i < count; ++i)
        (void)ReadOneSector(drive, lba + i, bytes.subspan(size_t{i} * kSectorBytes, kSectorBytes));
    }
    // Positions are relative to the track's first frame and negative in the margin before it: for
    // a track at LBA 150, sector 149 goes in at -588. The batch is fed even after failed reads,
    // whose sectors are zero by then.
    checksums.Add((lba - static_cast<int64_t>(track.start)) * kFramesPerSector, bytes);
    lba += count;
  }
  return checksums.Finish();
}

OffsetCalibrationResult ChooseCalibratedOffset(const std::vector<int32_t>& matchesPerOffset, int32_t total) {
  OffsetCalibrationResult result;
  result.total = total;
  result.matchesPerOffset = matchesPerOffset;
  // The vector holds an odd number of trials with offset 0 in the middle: 5 entries give 2, so
  // index 0 is offset -2 and index 4 is +2.
  const int32_t maxOffset = static_cast<int32_t>(matchesPerOffset.size() / 2);
  int32_t best = 0;
  for (int32_t count : matchesPerOffset) best = std::max(best, count);
  result.matched = best;
  // A percentage of all expected checksums, rounded down: 7 of 12 gives 58. The test for 0 guards
  // the division.
  result.confidence = total > 0 ? best * 100 / total : 0;
  if (best < 1) return result;
  bool have = false;
  for (size_t i = 0; i < matchesPerOffset.size(); ++i) {
    if (matchesPerOffset[i] != best) continue;
    const int32_t offset = static_cast<int32_t>(i) - maxOffset;
    // Ascending order: a later candidate wins only when strictly nearer 0, so -6 beats +6.
    if (!have || std::abs(offset) < std::abs(result.offset)) {
      result.offset = offset;
      have = true;
    }
  }
  // Half is enough here: 6 of 12 gives 50 and counts as found, 5 of 12 gives 41 and does not.
  // DetectReadOffset also applies its own threshold, kCalibrationAcceptConfidence.
  result.found = result.confidence >= 50;
  return result;
}

OffsetCalibrationResult CalibrateOffsetWithAccurateRip(drive::ScsiDrive& drive,
                                                       const OffsetProgress& progress,
                                                       const AccurateRipSettings& settings,
                                                       const disc::CancelCheck& cancelled) {
  // Starts as Failed, so that both early returns below report a failure and not a cancel.
  OffsetCalibrationResult notFound;
  notFound.outcome = disc::Outcome::Failed;
  Report(progress, 0, "Reading disc TOC...");
  AccurateRipDiscIds ids;
  const auto tracks = ReadAccurateRipTracks(drive, ids);
  if (!tracks) {
    Report(progress, 100, "Failed to read disc TOC");
    return notFound;
  }
  const std::vector<uint32_t> expected = FetchAccurateRipCrcs(AccurateRipIdString(ids), settings);
  if (expected.empty()) {
    Report(progress, 100, "Disc not found in AccurateRip database");
    return notFound;
  }
  return CalibrateOffsetAgainstChecksums(drive, *tracks, expected, progress, cancelled);
}

OffsetCalibrationResult CalibrateOffsetAgainstChecksums(drive::ScsiDrive& drive,
                                                        const std::vector<AccurateRipTrack>& tracks,
                                                        const std::vector<uint32_t>& expected,
                                                        const OffsetProgress& progress,
                                                        const disc::CancelCheck& cancelled) {
  OffsetCalibrationResult notFound;
  const int32_t total = static_cast<int32_t>(expected.size());
  notFound.total = total;

  std::vector<int32_t> matches(kTrialCount, 0);
  // The lists may differ in length, and only tracks with both audio and an expected checksum are
  // read. `total` stays the full number expected, so entries without a track lower the confidence.
  const size_t positions = std::min(tracks.size(), expected.size());
  for (size_t j = 1; j <= positions; ++j) {
    // Reading fills the first 10 percent: with 12 tracks, the seventh reports 10 * 6 / 12 = 5.
    Report(progress, static_cast<int32_t>(10 * (j - 1) / positions),
           "Reading track " + std::to_string(j) + "...");
    const std::vector<uint32_t> crcs = TrackCrcsAtTrialOffsets(drive, tracks, j, kMaxTrialOffset, cancelled);
    // The position is in range and the maximum offset is fixed, so a result of another size can
    // only come from a cancel.
    if (crcs.size() != kTrialCount) {
      notFound.outcome = disc::Outcome::Cancelled;
      Report(progress, 100, "Calibration cancelled");
      return notFound;
    }
    for (size_t i = 0; i < kTrialCount; ++i) {
      if (crcs[i] == expected[j - 1]) ++matches[i];
    }
  }
  // The matches are already counted; this loop only moves the progress from 10 to 90 and decides
  // nothing.
  for (size_t k = 0; k < kTrialCount; ++k) {
    const int32_t offset = static_cast<int32_t>(k) - kMaxTrialOffset;
    Report(progress, static_cast<int32_t>(10 + 80 * k / (kTrialCount - 1)),
           "Testing offset: " + std::to_string(offset));
  }
  OffsetCalibrationResult result = ChooseCalibratedOffset(matches, total);
  Report(progress, 100, "Calibration complete");
  return result;
}

std::optional<int32_t> EstimateOffsetFromPregap(drive::ScsiDrive& drive) {
  constexpr int32_t kQuietLevel = 16;
  // A sector holds 1176 16-bit samples, left and right counted separately, so more than half of
  // them must be quiet.
  constexpr int32_t kQuietSamples = 588;  // more than this many quiet samples make a sector quiet
  std::vector<uint8_t> sector(kSectorBytes);
  bool silenceSeen = false;
  std::optional<int32_t> edge;
  for (int32_t lba = -20; lba < 20 && !edge; ++lba) {
    // Read directly and not through ReadOneSector, which turns away the negative LBAs this search
    // starts from. A sector that cannot be read is skipped, and counts neither as silence nor as
    // an edge.
    const drive::SectorReadResult read = drive::ReadSector(drive, lba, {});
    if (!read.ok) continue;
    std::copy_n(read.Audio().begin(), kSectorBytes, sector.begin());
    int32_t quiet = 0;
    for (size_t i = 0; i + 1 < sector.size(); i += 2) {
      const int16_t sample = static_cast<int16_t>(drive::GetLe16(sector, i));
      if (std::abs(static_cast<int32_t>(sample)) < kQuietLevel) ++quiet;
    }
    if (quiet > kQuietSamples) {
      silenceSeen = true;
    } else if (silenceSeen) {
      edge = lba * static_cast<int32_t>(kFramesPerSector);
    }
  }
  // Without silence followed by sound there is no estimate, and an edge beyond the largest trial
  // offset is turned away as well.
  if (!silenceSeen || !edge || std::abs(*edge) > kMaxTrialOffset) return std::nullopt;
  return edge;
}

OffsetDetectionResult DetectReadOffset(drive::ScsiDrive& drive, const OffsetProgress& progress,
                                       const disc::CancelCheck& cancelled,
                                       const AccurateRipSettings& settings) {
  OffsetDetectionResult result;
  if (const auto known = LookupKnownDriveOffset(drive)) {
    result.outcome = disc::Outcome::Done;
    result.offset = *known;
    result.confidence = 95;
    result.method = OffsetMethod::KnownDrive;
    result.description = kKnownDriveDescription;
    return result;
  }
  // Only whether a disc is there matters here; the full capability probe would spin the drive
  // through every read speed for nothing.
  if (drive::MediumPresent(drive)) {
    // Starts as Failed, so that when the disc or the database gives nothing to compare, both
    // checks on it below fall through to the pregap estimate.
    OffsetCalibrationResult calibration;
    calibration.outcome = disc::Outcome::Failed;
    Report(progress, 0, "Reading disc TOC...");
    AccurateRipDiscIds ids;
    const auto tracks = ReadAccurateRipTracks(drive, ids);
    const DbarFile file = tracks ? FetchAccurateRipDbar(AccurateRipIdString(ids), settings) : DbarFile{};
    if (!tracks) {
      Report(progress, 100, "Failed to read disc TOC");
    } else if (!file.ok() || file.records.empty()) {
      Report(progress, 100, "Disc not found in AccurateRip database");
    } else {
      // A few sectors around sector 450 of each track first; the full calibration reads every
      // track and runs only when they do not settle the offset.
      const Frame450Detection quick = DetectOffsetFromFrame450(drive, *tracks, file, cancelled, progress);
      // Stored before the outcome is examined, so the count is reported whether the quick search
      // settles, fails or is cancelled.
      result.frame450Sectors = quick.searchSectors + quick.confirmSectors;
      if (quick.outcome == disc::Outcome::Cancelled) {
        result.outcome = disc::Outcome::Cancelled;
        result.description = "Offset detection cancelled";
        return result;
      }
      if (quick.outcome == disc::Outcome::Done) {
        if (quick.confirmedOn != 0)
          Report(progress, 100, "Confirmed on track " + std::to_string(quick.confirmedOn));
        result.outcome = disc::Outcome::Done;
        result.offset = quick.offset;
        // Done needs a majority of at least one vote, so knownTracks cannot be 0 here. 3 of 4
        // tracks give 75.
        result.confidence = quick.votes * 100 / quick.knownTracks;
        result.method = OffsetMethod::AccurateRipFrame450;
        result.description =
            "Found from AccurateRip frame-450 checksums (" + std::to_string(quick.votes) + "/" +
            std::to_string(quick.knownTracks) + " tracks agreed" +
            (quick.confirmedOn != 0 ? ", confirmed on track " + std::to_string(quick.confirmedOn)
                                    : std::string{}) +
            ")";
        return result;
      }
      std::vector<uint32_t> expected;
      // Calibration compares with the checksums of the file's first record, in track order, so
      // entry j - 1 belongs to track position j.
      for (const DbarEntry& entry : file.records.front().entries) expected.push_back(entry.crc);
      calibration = CalibrateOffsetAgainstChecksums(drive, *tracks, expected, progress, cancelled);
      result.calibrationSectors = CalibrationSectors(*tracks, expected.size());
    }
    if (calibration.outcome == disc::Outcome::Cancelled) {
      result.outcome = disc::Outcome::Cancelled;
      result.description = "Offset detection cancelled";
      return result;
    }
    // A calibration that falls short is dropped as a whole, and its offset is not passed on to the
    // estimate below.
    if (calibration.found && calibration.confidence >= kCalibrationAcceptConfidence) {
      result.outcome = disc::Outcome::Done;
      result.offset = calibration.offset;
      result.confidence = calibration.confidence;
      result.method = OffsetMethod::AccurateRipCalibration;
      result.description = "Auto-calibrated using AccurateRip (" + std::to_string(calibration.matched) + "/" +
                           std::to_string(calibration.total) + " tracks matched)";
      return result;
    }
    // The last resort needs no database, so it also serves discs AccurateRip does not know. Its
    // fixed confidence of 50 is below the 95 of a known drive.
    if (const auto estimate = EstimateOffsetFromPregap(drive)) {
      result.outcome = disc::Outcome::Done;
      result.offset = *estimate;
      result.confidence = 50;
      result.method = OffsetMethod::PregapEstimate;
      result.description = kPregapEstimateDescription;
      return result;
    }
  }
  result.description = kNotFoundDescription;
  return result;
}

}  // namespace kestrune::identity
