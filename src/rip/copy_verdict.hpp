// The last word of a copy: whether the image is the disc. A copy with one sector that could not be
// read, was left out or could not be verified is not the disc, and its verdict says so with the
// sectors' LBAs; a share of good sectors never hides the bad ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "identity/accuraterip_verify.hpp"
#include "identity/ctdb_verify.hpp"

namespace kestrune::rip {

struct CopyFacts {
  uint32_t planned = 0;
  uint32_t unreadable = 0;  // sectors no read delivered, stored as silence
  uint32_t skipped = 0;     // sectors left out of the image
  uint32_t retried = 0;     // failed attempts of sectors that were read in the end
  uint32_t unverified = 0;  // secure copy: sectors no reads agreed on
  uint32_t c2Flagged = 0;   // single-read copy: sectors kept as read although the drive flagged C2 errors
  bool driveLost = false;
  // Samples the read-offset correction needed from sectors the drive could not read (beyond the
  // ripped range), stored as silence, and why, in words (EdgeFillWords); 0 and "" when none.
  uint64_t filledSamples = 0;
  std::string filledWords;
  // The read offset applied is only an estimate: where the samples lie is not confirmed.
  bool offsetUnconfirmed = false;
  int32_t readOffset = 0;
  std::vector<uint32_t> badLbas;  // every unreadable, skipped, unverified or C2-flagged sector, ascending
};

enum class CopyVerdict {
  Exact,         // every sector read (or verified) at once
  ExactRetried,  // every sector read, some only after retries
  NotExact,      // the image holds sectors that are not the disc's, or lacks some
  Failed,        // nothing was saved: the drive was lost
};

struct VerdictText {
  CopyVerdict verdict = CopyVerdict::Failed;
  std::string line;  // for the screen, without a line break
};

VerdictText JudgeCopy(const CopyFacts& facts);

// The rip log's verdict: what was read, weighed together with what the AccurateRip database says
// of the saved tracks. "Exact" only when every sector was read and every track matches the
// database; a copy with a sector unreadable, left out, unverified or flagged by C2 is "NOT an exact
// copy"; a track the database holds other audio for is named; no answer from the database leaves
// the copy unverified. One sentence or two, ending in a full stop.
std::string JudgeCopyWithDatabase(const CopyFacts& facts, const identity::DiscVerification& database);

// ---- How each track was verified ----

// One way a track's audio was shown to be the disc's. Each database or reading method that can
// vouch for a track is one more kind.
enum class TrackProof {
  AccurateRip,  // the AccurateRip database holds the track's checksum
  Ctdb,         // the CUETools database holds the track's checksum or the whole disc's
  SecureReads,  // the secure engine read every sector of it until two reads matched
};

struct TrackProofRecord {
  TrackProof proof = TrackProof::AccurateRip;
  uint32_t confidence = 0;  // AccurateRip, CUETools database: the matching submissions
};

struct TrackVerificationRecord {
  uint32_t trackNumber = 0;
  std::vector<TrackProofRecord> proofs;  // empty: not verified
  bool verified() const { return !proofs.empty(); }
};

// "accurately ripped (confidence 7)", "matched by the CUETools database (confidence 12)",
// "secure: every sector matched twice"; several joined by "; "; "not verified" for none.
std::string TrackProofText(const TrackProofRecord& proof);
// The kind as one word for machine-read records: "accuraterip", "ctdb", "secure".
std::string TrackProofWord(TrackProof proof);
std::string TrackVerificationText(const TrackVerificationRecord& track);

// Each audio track of `database` with the AccurateRip proof where a record holds it, the CUETools
// database's where `ctdb` matches it, and the secure proof for the tracks in `secured`; in the
// order of the database's tracks.
std::vector<TrackVerificationRecord> VerifyTracks(const identity::DiscVerification& database,
                                                  const identity::CtdbVerification& ctdb,
                                                  const std::vector<uint32_t>& secured);

// The block as text lines, for the screen and the rip log: the heading, "  Track N: " and the
// text of each track, and a summary of how many are verified.
std::vector<std::string> TrackVerificationLines(const std::vector<TrackVerificationRecord>& tracks);

// The block's summary as a sentence of the rip log's verdict: "Every track is verified (12 of 12)."
// or "Tracks verified: 10 of 12; not verified: tracks 3 and 7."
std::string TrackVerificationSentence(const std::vector<TrackVerificationRecord>& tracks);

// part of whole as a percentage with one decimal, rounded down: "100.0" only when part equals
// whole, "99.9" for 45,203 of 45,210. "0.0" for an empty whole.
std::string PercentText(uint64_t part, uint64_t whole);

}  // namespace kestrune::rip
