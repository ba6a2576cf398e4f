// The rip log, "<base>_rip.log": every copy's own account in plain text, whatever the engine. It
// names the program, the date, the drive and the disc, how the read offset was found, the engine's
// settings, each track's range and checksums, the database's answer, every sector that was not
// read cleanly, and the verdict. Its last line is the SHA-256 of every byte above it, so that a log
// changed after it was written shows (a checksum, not a signature: anyone can recompute it).
// Lines end in CR LF, the text is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "identity/accuraterip_verify.hpp"
#include "identity/offset_detection.hpp"
#include "identity/release_metadata.hpp"
#include "platform/output_file.hpp"
#include "rip/accuraterip_check.hpp"
#include "rip/copy_verdict.hpp"
#include "rip/engine.hpp"
#include "rip/engine_report.hpp"
#include "rip/image_store.hpp"
#include "rip/secure_extraction.hpp"
#include "rip/track_checksums.hpp"

namespace kestrune::rip {

// How the read offset of a copy was found.
enum class OffsetSource {
  None,            // no correction: chosen so, or detection found nothing
  Frame450,        // the AccurateRip database's frame-450 checksums
  Calibration,     // the full calibration against the AccurateRip database
  KnownDrive,      // the table of known drives
  PregapEstimate,  // where sound begins near the start of the disc
  Typed,           // typed by the user
  Remembered,      // typed or found earlier on this drive (detail says which, and when)
};

struct ReadOffsetRecord {
  int32_t offset = 0;  // stereo frames
  OffsetSource source = OffsetSource::None;
  bool detectionRan = false;  // auto-detection was asked for
  std::string detail;         // the detection's own account (its method line), when it ran
  // Auto-detection only estimated the offset (from where sound begins): an estimate is applied
  // only when the user says so, and stays unconfirmed in the log and the verdict.
  bool estimate = false;
  int32_t declinedEstimate = 0;  // the estimate the user did not apply (0: none declined)
};

// How the offset was found, in the words of the rip log's "Found from:" line.
std::string OffsetSourceWords(const ReadOffsetRecord& offset);

// A copy that ended without a save: how it ended and where the reading stopped.
struct CopyEnding {
  bool failed = false;
  std::string how;  // "aborted on a sector that could not be read (abort on error)" ...
  bool stopped = false;
  uint32_t stoppedAtLba = 0;  // the sector at which the reading stopped, when stopped
  std::string stoppedWhy;     // what that sector was ("the sector that could not be read"), or ""
  uint32_t read = 0;          // sectors in the image when it stopped
  uint32_t planned = 0;
};

// The record of an auto-detection's result.
ReadOffsetRecord OffsetRecordOf(const identity::OffsetDetectionResult& detected);

struct CopyLogTrack {
  uint32_t number = 0;
  bool audio = true;
  uint32_t firstLba = 0;  // the range read, inclusive
  uint32_t lastLba = 0;
  bool summed = false;  // the checksums below are set (audio tracks of the image)
  TrackChecksum sums;
  uint32_t pregapSectors = 0;  // of the range read, the sectors before INDEX 01
};

// Every sector of a copy that was not read cleanly, each list ascending and complete.
struct CopyLogSectors {
  std::vector<uint32_t> c2Flagged;   // stored as read although the drive reported C2 errors
  std::vector<uint32_t> retried;     // read in the end after failed attempts
  std::vector<uint32_t> skipped;     // left out of the image
  std::vector<uint32_t> unreadable;  // no read delivered them: stored as silence
  std::vector<uint32_t> unverified;  // secure copy: no reads agreed on them
};

struct CopyLog {
  std::string dateUtc;
  std::string vendor, product, revision;  // the drive's INQUIRY; all empty when it did not answer
  size_t trackCount = 0;
  std::string accurateRipId;
  std::string musicBrainzId;          // empty when the disc has none
  std::string mcn;                    // the media catalogue number; empty when the disc has none
  identity::ReleaseMetadata release;  // the MusicBrainz release the files are named from (empty: none)
  ReadOffsetRecord offset;
  EngineKind kind = EngineKind::Standard;
  int32_t speed = 0;  // 0: maximum, otherwise the multiplier
  disc::RipOptions options;
  ErrorMode errorMode = ErrorMode::Abort;
  SecureRipSettings secure;  // secure engine only
  // Secure engine: whether the C2 error pointers checked its reads, in the words of its screen
  // report and log (C2UseText); empty for the others, whose line tells the setting.
  std::string secureC2Use;
  std::vector<CopyLogTrack> tracks;
  std::vector<std::string> databaseLines;  // the block "=== AccurateRip Verification ===" as printed
  // Accurate mode: what the single read of each track showed, and how each track was verified.
  std::vector<std::string> accurateLines;
  std::vector<std::string> verificationLines;
  CopyLogSectors sectors;
  uint32_t retries = 0;  // failed attempts of the retried sectors
  std::string verdict;   // JudgeCopyWithDatabase
  // The CUETools database's TOC ID ("" for a disc without audio) and its verdict on the disc.
  std::string ctdbTocId;
  identity::CtdbVerification ctdb;
  std::string filled;  // EdgeFillWords: samples the offset correction stored as silence ("" for none)
  CopyEnding ending;   // set for the log of a copy that was not saved
};

// The name of the rip log a copy that ends without a save keeps beside the image's place.
std::string FailedCopyLogPath(const std::string& base);

// What the engine's record says of the copy's sectors, for the screen's verdict and the log.
CopyFacts FactsOfCopy(EngineKind kind, const ExtractionResult& extraction, const SecureRipLog& secureLog);
CopyLogSectors SectorsOfCopy(EngineKind kind, const ExtractionResult& extraction,
                             const std::vector<uint32_t>& leftOut);

// The tracks of the plan with the checksums of the image's audio tracks.
std::vector<CopyLogTrack> TracksOfCopy(const std::vector<disc::PlannedTrack>& plan,
                                       const std::vector<TrackChecksum>& sums);

// The disc's identifiers and track count into the log.
void DescribeDisc(const disc::DiscToc& toc, CopyLog& log);

// What the copy found into the log: the disc, the tracks with the image's checksums, the database's
// block, the sector lists and the verdict. The drive, date, offset and settings are the caller's.
void FillCopyLog(CopyLog& log, const disc::DiscToc& toc, const ImageStore& store, const ImageSums& sums,
                 const AccurateRipCheck& accurateRip, EngineKind kind, const ExtractionResult& extraction,
                 const CopyFacts& facts);

// The whole log, its checksum line included.
std::string FormatCopyLog(const CopyLog& log);
// The log into a file of the save (ImageStore::WriteText); false when the write failed.
[[nodiscard]] bool WriteCopyLogTo(platform::OutputFile& file, const CopyLog& log);

// ---- The checksum line ----

inline constexpr std::string_view kLogChecksumLabel = "Log checksum (SHA-256): ";

// `text` followed by its checksum line.
std::string WithLogChecksum(std::string text);

enum class LogCheck {
  Intact,             // the checksum is that of everything above it
  Changed,            // it is not: the log was changed after it was written
  NoChecksumLine,     // the last line is no checksum line
  MalformedChecksum,  // the last line is one, but not 64 lowercase hexadecimal digits
};
// Checks the bytes of a log as they are in its file.
LogCheck CheckLogChecksum(std::string_view bytes);

}  // namespace kestrune::rip
