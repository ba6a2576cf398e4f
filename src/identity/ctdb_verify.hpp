// Verifying ripped audio against the CUETools database: the CRC-32 of the whole disc's audio, as
// the database sums it, compared with every entry of the disc, at the copy's own alignment and at
// every shift the database's own offset search covers (another pressing of the same audio), and
// the CRC-32 of each track compared with the entries' track checksums.
//
// The range: from the first audio track's INDEX 01 to the end of the audio, less the first 10
// sectors and the last 10 sectors plus the audio's length modulo 10 sectors, so that the
// window can slide up to 5,879 frames either way and stay inside the audio.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "identity/accuraterip_verify.hpp"
#include "identity/ctdb.hpp"

namespace kestrune::identity {

// How far the window slides either way: half the database's stride (10 sectors) less one frame.
inline constexpr int32_t kCtdbShiftFrames = 5 * 588 * 2 - 1;

// The sectors the disc's CRC covers, [firstLba, endLba); empty when the audio is too short.
struct CtdbCrcRange {
  uint32_t firstLba = 0;
  uint32_t endLba = 0;
  bool Empty() const { return endLba <= firstLba; }
};
CtdbCrcRange CtdbCrcRangeOf(const CtdbToc& toc);

// The CRC-32 of the range at shift 0, of each audio track's part of it (from its INDEX 01 to the
// next audio track's, the first and last cut by the range), and of the range shifted by every
// k in [-kCtdbShiftFrames, kCtdbShiftFrames] frames (atShift[k + kCtdbShiftFrames]).
struct CtdbCrcs {
  uint32_t disc = 0;
  std::vector<uint32_t> tracks;
  std::vector<uint32_t> atShift;
};
// Reads the range and the frames around its ends through `reader`; empty (no tracks) for an empty
// range.
CtdbCrcs ComputeCtdbCrcs(const DiscAudioReader& reader, const CtdbToc& toc);

// A standard CRC-32 (as zlib's crc32) continued over `bytes`.
uint32_t Crc32Update(uint32_t crc, std::span<const uint8_t> bytes);

enum class CtdbVerdict {
  Accurate,          // an entry holds the disc's CRC
  AccurateAtOffset,  // an entry holds the CRC of the audio shifted by `offset` frames
  NotAccurate,       // the entries hold other CRCs
  NotInDatabase,     // the database has no entry for the disc
  Unavailable,       // no usable answer; `reason` says why
  NotCompared,       // nothing to compare: the copy lacks audio tracks of the range, or it is too short
};

struct CtdbTrackResult {
  uint32_t trackNumber = 0;
  uint32_t crc = 0;
  bool compared = false;  // some entry carries track checksums
  bool matches = false;   // one of them holds this track's
  uint32_t confidence = 0;
};

struct CtdbVerification {
  CtdbVerdict verdict = CtdbVerdict::NotCompared;
  std::string reason = "no lookup was made";
  std::string tocId;
  CtdbCrcRange range;
  uint32_t crc = 0;         // of the copy's audio at shift 0
  int32_t offset = 0;       // AccurateAtOffset: the database's audio starts this many frames later
  uint32_t confidence = 0;  // of the entries that match
  uint32_t total = 0;       // of every entry
  size_t entries = 0;
  std::vector<CtdbTrackResult> tracks;
};

// Compares the copy's audio (through `reader`, offset-corrected) with the answer; `ripped` are the
// audio track numbers the copy holds (the range needs all of the disc's).
CtdbVerification VerifyAgainstCtdb(const DiscAudioReader& reader, const disc::DiscToc& toc,
                                   const std::vector<uint32_t>& ripped, const CtdbAnswer& answer);
// Looks the disc up once and compares.
CtdbVerification VerifyWithCtdb(const DiscAudioReader& reader, const disc::DiscToc& toc,
                                const std::vector<uint32_t>& ripped,
                                const CtdbSettings& settings = DefaultCtdbSettings());

// For a verification that weighs both databases: the disc's audio is the database's (at the
// copy's alignment or shifted).
bool CtdbDiscMatches(const CtdbVerification& verification);
// Track `trackNumber` is the database's: the whole disc matched, or an entry holds its checksum.
bool CtdbTrackMatches(const CtdbVerification& verification, uint32_t trackNumber);

// The verdict in a word for the JSON record ("accurate", "accurate-at-offset", "not-accurate",
// "not-in-database", "unavailable", "not-compared").
std::string CtdbVerdictWord(CtdbVerdict verdict);
// The verdict as one sentence part: "Accurately ripped (confidence 12 of 15)", "Not compared: ...".
std::string CtdbVerdictText(const CtdbVerification& verification);
// The block as text lines, for the console and the rip log.
std::vector<std::string> CtdbVerificationLines(const CtdbVerification& verification);

}  // namespace kestrune::identity
