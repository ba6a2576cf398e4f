// Finding the drive's read offset: the table of known drives, calibration against the AccurateRip
// database, and a rough estimate from where sound begins near the start of the disc.
//
// Offset convention: a signed count of stereo frames; with offset o the first correct frame of a
// track starting at LBA s is at frame position s × 588 + o of what the drive returns (positive:
// the audio arrives later than the TOC says).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"
#include "identity/accuraterip.hpp"
#include "identity/accuraterip_client.hpp"

namespace kestrune::identity {

enum class OffsetMethod : int32_t {
  None = 0,
  KnownDrive = 1,
  AccurateRipCalibration = 2,  // the full calibration: every track read at every trial offset
  PregapEstimate = 3,
  // The database's frame-450 checksums (confirmed on a whole track when one track decides).
  AccurateRipFrame450 = 4,
  Remembered = 5,  // typed or found earlier on this drive, kept in the settings file
};

struct OffsetDetectionResult {
  // Done: an offset was found. Failed: none was (the description says what to do). Cancelled:
  // stopped by the cancel check while calibrating.
  disc::Outcome outcome = disc::Outcome::Failed;
  int32_t offset = 0;      // stereo frames
  int32_t confidence = 0;  // percent
  OffsetMethod method = OffsetMethod::None;
  std::string description;
  // Sectors each way of finding the offset read: the frame-450 search (with its confirmation on
  // one whole track when it needed one) and the full calibration (0 when it did not run).
  uint64_t frame450Sectors = 0;
  uint64_t calibrationSectors = 0;
};

// The trials run over every offset in [-kMaxTrialOffset, +kMaxTrialOffset].
inline constexpr int32_t kMaxTrialOffset = 1200;
inline constexpr size_t kTrialCount = 2 * kMaxTrialOffset + 1;

struct OffsetCalibrationResult {
  int32_t offset = 0;      // chosen trial offset (0 when none)
  int32_t confidence = 0;  // matched × 100 / total
  int32_t matched = 0;     // tracks matching at the chosen offset
  int32_t total = 0;       // checksums the database returned
  bool found = false;      // a best offset exists and confidence >= 50
  // Done: every trial ran. Failed: no TOC or no database record. Cancelled: stopped while reading.
  disc::Outcome outcome = disc::Outcome::Done;
  std::vector<int32_t> matchesPerOffset;  // index o + kMaxTrialOffset; empty when no trial ran
};

using OffsetProgress = std::function<void(int32_t percent, const std::string& text)>;

// Calibration confidence needed before detection uses the calibrated offset.
inline constexpr int32_t kCalibrationAcceptConfidence = 70;

// Named as the rip log names it: the table holds offsets once taken from the AccurateRip drive
// list, but nothing is asked of the database.
inline constexpr std::string_view kKnownDriveDescription = "the table of known drives";
inline constexpr std::string_view kPregapEstimateDescription =
    "Estimated from pregap analysis (less reliable)";
inline constexpr std::string_view kNotFoundDescription =
    "Unknown drive - insert a disc from AccurateRip database for auto-calibration";

// Tries the known-drives table, then (with a disc present) AccurateRip calibration accepted from 70%
// confidence, then the pregap estimate. The calibration reports its progress to `progress` and asks
// the cancel check before each batch of sectors it reads. Prints nothing.
[[nodiscard]] OffsetDetectionResult DetectReadOffset(
    drive::ScsiDrive& drive, const OffsetProgress& progress = {}, const disc::CancelCheck& cancelled = {},
    const AccurateRipSettings& settings = DefaultAccurateRipSettings());

// "Sectors read by the frame-450 search: N" and "... by the full calibration: M", for the ways
// that ran.
std::vector<std::string> OffsetSectorLines(const OffsetDetectionResult& result);

// ---- The offset from a few sectors ----

// The frame-450 search reads the sectors this far around sector 450 of each track, so that read
// offsets up to 3 × 588 = 1,764 frames either way are found.
inline constexpr int32_t kFrame450MarginSectors = 3;
inline constexpr int32_t kFrame450SearchFrames = kFrame450MarginSectors * 588;

struct Frame450Detection {
  disc::Outcome outcome = disc::Outcome::Failed;  // Done: an offset found and confirmed
  int32_t offset = 0;
  int32_t votes = 0;            // tracks whose frame-450 checksum agrees at that offset
  int32_t knownTracks = 0;      // tracks read that have a frame-450 checksum in the database
  int32_t sureVotes = 0;        // of the votes, tracks whose checksum matched at that shift alone
  uint32_t confirmedOn = 0;     // the track number whose whole checksum confirmed it (0: none)
  uint64_t searchSectors = 0;   // sectors read around sector 450
  uint64_t confirmSectors = 0;  // sectors read for the confirmation
};

// Reads 2 × kFrame450MarginSectors + 1 sectors around sector 450 of each audio track the database
// has a frame-450 checksum for, finds the offsets at which a record's checksum appears, lets the
// tracks vote (a strict majority of them must agree on one offset). Two tracks or more that match
// at that shift and no other confirm it; otherwise the winner is confirmed on the whole checksum
// (v1 or v2) of the shortest track the database knows. Reading stops once two tracks confirm an
// offset that every track read so far agrees with. The answer is reported to `progress`
// ("Offset ... found from N sectors ...") before any confirmation reads. Prints nothing.
[[nodiscard]] Frame450Detection DetectOffsetFromFrame450(drive::ScsiDrive& drive,
                                                         const std::vector<AccurateRipTrack>& tracks,
                                                         const DbarFile& file,
                                                         const disc::CancelCheck& cancelled = {},
                                                         const OffsetProgress& progress = {});

// The offset of the first known-drives row matching the drive's INQUIRY vendor and product.
[[nodiscard]] std::optional<int32_t> LookupKnownDriveOffset(drive::ScsiDrive& drive);

// Reads the TOC and returns the disc's AccurateRipIdString; empty when the TOC cannot be read or
// holds no audio track.
[[nodiscard]] std::string BuildAccurateRipIdString(drive::ScsiDrive& drive);

// Downloads the disc's checksums and finds the trial offset at which the most tracks match. Each
// audio track is read once, with the margins the largest trial offsets need.
[[nodiscard]] OffsetCalibrationResult CalibrateOffsetWithAccurateRip(
    drive::ScsiDrive& drive, const OffsetProgress& progress = {},
    const AccurateRipSettings& settings = DefaultAccurateRipSettings(),
    const disc::CancelCheck& cancelled = {});

// The search behind the calibration, against checksums already at hand (one per audio track of
// `tracks`, in disc order): every audio track is read once with the margins of the largest trial
// offsets, and the counts of matching tracks per trial offset decide.
[[nodiscard]] OffsetCalibrationResult CalibrateOffsetAgainstChecksums(
    drive::ScsiDrive& drive, const std::vector<AccurateRipTrack>& tracks,
    const std::vector<uint32_t>& expected, const OffsetProgress& progress = {},
    const disc::CancelCheck& cancelled = {});

// The choice among the per-offset match counts: the highest count (at least 1), of equal counts the
// offset nearest 0 and of two as near the negative one; found from 50% of `total`.
OffsetCalibrationResult ChooseCalibratedOffset(const std::vector<int32_t>& matchesPerOffset, int32_t total);

// The checksum of audio track `position` (1-based among `tracks`) as the drive delivers it under
// trial offset `offset`, reading the track and its margins sector by sector. Sectors that fail to
// read, and positions before LBA 0, count as silence. 0 for a position outside the list.
[[nodiscard]] uint32_t TrackCrcAtOffset(drive::ScsiDrive& drive, const std::vector<AccurateRipTrack>& tracks,
                                        size_t position, int32_t offset);

// The checksums of audio track `position` at every trial offset in [-maxOffset, maxOffset]
// (index o + maxOffset), from one read of the track and its margins. Same values as
// TrackCrcAtOffset at each offset. The cancel check is asked before each batch of sectors. Empty
// when cancelled or out of range.
[[nodiscard]] std::vector<uint32_t> TrackCrcsAtTrialOffsets(drive::ScsiDrive& drive,
                                                            const std::vector<AccurateRipTrack>& tracks,
                                                            size_t position, int32_t maxOffset,
                                                            const disc::CancelCheck& cancelled = {});

// Where sound begins among LBAs -20 to 19: the first sounding sector after a quiet one gives
// 588 × its LBA, accepted up to 1200 frames either way.
[[nodiscard]] std::optional<int32_t> EstimateOffsetFromPregap(drive::ScsiDrive& drive);

}  // namespace kestrune::identity
