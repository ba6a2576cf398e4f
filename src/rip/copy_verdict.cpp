/*
 * Puts into words what a copy's sector counts and the databases' answers amount to. The verdict
 * for the screen and the one for the rip log draw on the same helpers for bad sectors and
 * alignment, so the two agree on what spoils a copy; only the log's weighs the AccurateRip answer
 * too. Proofs per track take a separate path: they are gathered into records first, and the block
 * of lines and the summary sentence are then built from those records. Nothing is kept between
 * calls.
 */
#include "rip/copy_verdict.hpp"

#include <algorithm>
#include <cctype>

#include "rip/engine.hpp"

namespace kestrune::rip {

namespace {

std::string Sectors(uint32_t count) {
  return std::to_string(count) + (count == 1 ? " sector" : " sectors");
}

// What is wrong with the sectors of a copy, in words ("" when nothing).
std::string BadSectorWords(const CopyFacts& facts) {
  std::string bad;
  auto add = [&bad](uint32_t count, const std::string& what) {
    if (count == 0) return;
    bad += (bad.empty() ? "" : ", ") + Sectors(count) + " " + what;
  };
  add(facts.unreadable, "unreadable (stored as silence)");
  add(facts.skipped, "left out");
  add(facts.unverified, "unverified");
  add(facts.c2Flagged, "read with C2 errors");
  return bad;
}

// "track 2", "tracks 2 and 5", "tracks 2, 3 and 5".
std::string TrackList(const std::vector<uint32_t>& numbers) {
  std::string text = numbers.size() == 1 ? "track " : "tracks ";
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

// The text is never empty and starts in lower case without a full stop, so that it can stand in
// the middle of a sentence or be capitalised as one of its own.
struct DatabaseWords {
  bool verified = false;  // every track matches the database
  std::string text;
};

DatabaseWords DescribeDatabase(const identity::DiscVerification& database) {
  using identity::DiscVerdict;
  using identity::TrackVerdict;
  if (database.verdict == DiscVerdict::NotPresent)
    return {false, "not verified by the AccurateRip database: the disc is not in it"};
  if (database.verdict == DiscVerdict::Unavailable) {
    return {false, "not verified by the AccurateRip database: " +
                       (database.reason.empty() ? std::string("no answer") : database.reason)};
  }
  // Without this return a disc with no tracks would leave all four lists empty and pass below as
  // "every track matches".
  if (database.tracks.empty()) return {false, "not verified by the AccurateRip database: no audio track"};
  std::vector<uint32_t> matching, shifted, differing, absent;
  for (const identity::TrackVerification& t : database.tracks) {
    switch (t.verdict) {
      case TrackVerdict::Accurate:
        matching.push_back(t.trackNumber);
        break;
      case TrackVerdict::AccurateAtOffset:
        shifted.push_back(t.trackNumber);
        break;
      case TrackVerdict::NotAccurate:
        differing.push_back(t.trackNumber);
        break;
      case TrackVerdict::NotInDatabase:
        absent.push_back(t.trackNumber);
        break;
    }
  }
  // A match at another pressing's offset counts as a match: it is mentioned, but the disc stays
  // verified.
  if (differing.empty() && absent.empty()) {
    std::string text = "every track matches the AccurateRip database";
    if (!shifted.empty()) {
      text += " (" + TrackList(shifted) + (shifted.size() == 1 ? " matches" : " match") +
              " the audio of another pressing)";
    }
    return {true, text};
  }
  std::string text;
  if (!differing.empty()) {
    text = TrackList(differing) + (differing.size() == 1 ? " differs" : " differ") +
           " from the AccurateRip database's copies";
  }
  if (!absent.empty()) {
    text += (text.empty() ? "" : "; ") + TrackList(absent) + (absent.size() == 1 ? " is" : " are") +
            " not in the AccurateRip database";
  }
  // At least one track differs or is absent here, so "other" has something to refer to. With track
  // 2 differing, track 5 absent and the rest matching: "track 2 differs from the AccurateRip
  // database's copies; track 5 is not in the AccurateRip database; the other tracks match it".
  if (!matching.empty() || !shifted.empty()) text += "; the other tracks match it";
  return {false, text};
}

// What the verdict adds of the samples the offset correction could not have and of an offset that
// is only an estimate ("" when neither): "; " and the clauses.
std::string AlignmentWords(const CopyFacts& facts) {
  // Each clause must begin with "; ", because JudgeCopyWithDatabase cuts exactly those two
  // characters off the front.
  std::string words;
  if (facts.filledSamples > 0) words += "; " + facts.filledWords;
  if (facts.offsetUnconfirmed) {
    // std::to_string writes a minus but no plus, so the plus of a positive offset is added by
    // hand.
    words += "; the read offset of " + std::string(facts.readOffset > 0 ? "+" : "") +
             std::to_string(facts.readOffset) +
             " samples is an estimate, so the copy's alignment is unconfirmed";
  }
  return words;
}

}  // namespace

std::string PercentText(uint64_t part, uint64_t whole) {
  if (whole == 0) return "0.0";
  // Keeps the result at 100.0 or below even when the part exceeds the whole.
  if (part > whole) part = whole;
  // Counting in tenths of a percent keeps this in integers: 45,203 of 45,210 gives 999, printed as
  // "99.9".
  const uint64_t tenths = part * 1000 / whole;  // rounded down: 99.99 % stays 99.9
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The order of the tests is the order of severity: a lost drive overrides everything, bad sectors
// override retries, and only a copy free of both can be called exact.
VerdictText JudgeCopy(const CopyFacts& facts) {
  if (facts.driveLost) return {CopyVerdict::Failed, "Not saved: the drive was lost during the copy"};
  const std::string bad = BadSectorWords(facts);
  if (!bad.empty()) {
    std::string line = "NOT an exact copy of the disc: " + bad;
    if (!facts.badLbas.empty()) line += " (" + FormatLbaList(facts.badLbas) + ")";
    return {CopyVerdict::NotExact, line + AlignmentWords(facts)};
  }
  if (facts.retried > 0) {
    // The number counts failed attempts, not sectors: one sector read at the fourth attempt gives
    // "3 retries".
    return {CopyVerdict::ExactRetried, "Every sector was read (" + std::to_string(facts.retried) +
                                           (facts.retried == 1 ? " retry)" : " retries)") +
                                           AlignmentWords(facts)};
  }
  return {CopyVerdict::Exact, "Every sector was read" + AlignmentWords(facts)};
}

std::string JudgeCopyWithDatabase(const CopyFacts& facts, const identity::DiscVerification& database) {
  if (facts.driveLost) return "Not saved: the drive was lost during the copy.";
  const DatabaseWords words = DescribeDatabase(database);
  const std::string bad = BadSectorWords(facts);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  const std::string answer =
      static_cast<char>(std::toupper(static_cast<unsigned char>(words.text[0]))) + words.text.substr(1) + ".";
  // Tracks that match the database at the offset applied confirm it.
  CopyFacts judged = facts;
  // Only the doubt about the offset is dropped; samples stored as silence are still reported,
  // since a database match does not bring them back.
  if (words.verified) judged.offsetUnconfirmed = false;
  // Index 2 is the first letter after "; ". "; the read offset of +6 samples is an estimate..."
  // thus becomes " The read offset of +6 samples is an estimate...". A second clause keeps its ";
  // " inside that sentence.
  const std::string alignment = AlignmentWords(judged);
  // The clauses of the alignment as a sentence of their own.
  const std::string also =
      alignment.empty()
          ? ""
          : " " + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(alignment[2])))) +
                alignment.substr(3) + ".";
  // Bad sectors decide the verdict even when every track matches the database; its answer then
  // follows as a separate sentence.
  if (!bad.empty()) return "NOT an exact copy of the disc: " + bad + ". " + answer + also;
  // Both forms must begin with a lower-case "e": the last return swaps that letter for a capital
  // when the phrase opens the sentence.
  const std::string read = facts.retried > 0 ? "every sector was read (" + std::to_string(facts.retried) +
                                                   (facts.retried == 1 ? " retry)" : " retries)")
                                             : "every sector was read without errors";
  if (words.verified) return "Exact copy, verified: " + read + " and " + words.text + "." + also;
  return "E" + read.substr(1) + ", but " + words.text + "." + also;
}

std::string TrackProofText(const TrackProofRecord& proof) {
  switch (proof.proof) {
    case TrackProof::AccurateRip:
      return "accurately ripped (confidence " + std::to_string(proof.confidence) + ")";
    case TrackProof::Ctdb:
      return "matched by the CUETools database (confidence " + std::to_string(proof.confidence) + ")";
    case TrackProof::SecureReads:
      return "secure: every sector matched twice";
  }
  return "?";
}

std::string TrackProofWord(TrackProof proof) {
  switch (proof) {
    case TrackProof::AccurateRip:
      return "accuraterip";
    case TrackProof::Ctdb:
      return "ctdb";
    case TrackProof::SecureReads:
      return "secure";
  }
  return "?";
}

// Proofs appear in the order VerifyTracks added them, for example "accurately ripped (confidence
// 7); secure: every sector matched twice".
std::string TrackVerificationText(const TrackVerificationRecord& track) {
  if (track.proofs.empty()) return "not verified";
  std::string text;
  for (const TrackProofRecord& proof : track.proofs)
    text += (text.empty() ? "" : "; ") + TrackProofText(proof);
  return text;
}

// The database's track list sets which tracks are reported, so a number found only in `secured`
// adds no record. The three proofs are independent, and a track may collect several.
std::vector<TrackVerificationRecord> VerifyTracks(const identity::DiscVerification& database,
                                                  const identity::CtdbVerification& ctdb,
                                                  const std::vector<uint32_t>& secured) {
  std::vector<TrackVerificationRecord> tracks;
  for (const identity::TrackVerification& t : database.tracks) {
    TrackVerificationRecord record;
    record.trackNumber = t.trackNumber;
    // A track's own verdict counts only when the disc as a whole is known to the database.
    const bool accurate = database.verdict == identity::DiscVerdict::Known &&
                          (t.verdict == identity::TrackVerdict::Accurate ||
                           t.verdict == identity::TrackVerdict::AccurateAtOffset);
    if (accurate) record.proofs.push_back({TrackProof::AccurateRip, t.confidence});
    if (identity::CtdbTrackMatches(ctdb, t.trackNumber))
      record.proofs.push_back({TrackProof::Ctdb, identity::CtdbTrackConfidence(ctdb, t.trackNumber)});
    if (std::find(secured.begin(), secured.end(), t.trackNumber) != secured.end())
      record.proofs.push_back({TrackProof::SecureReads, 0});
    // A track without proofs is recorded too; the summaries need it for their totals and to name
    // it as not verified.
    tracks.push_back(std::move(record));
  }
  return tracks;
}

std::string TrackVerificationSentence(const std::vector<TrackVerificationRecord>& tracks) {
  std::vector<uint32_t> unverified;
  for (const TrackVerificationRecord& track : tracks) {
    if (!track.verified()) unverified.push_back(track.trackNumber);
  }
  const std::string counts =
      std::to_string(tracks.size() - unverified.size()) + " of " + std::to_string(tracks.size());
  // Has to come before the next test, which an empty list would also pass, as "Every track is
  // verified (0 of 0)."
  if (tracks.empty()) return "No audio track to verify.";
  if (unverified.empty()) return "Every track is verified (" + counts + ").";
  return "Tracks verified: " + counts + "; not verified: " + TrackList(unverified) + ".";
}

std::vector<std::string> TrackVerificationLines(const std::vector<TrackVerificationRecord>& tracks) {
  std::vector<std::string> lines{"=== Track Verification ==="};
  std::vector<uint32_t> unverified;
  for (const TrackVerificationRecord& track : tracks) {
    lines.push_back("  Track " + std::to_string(track.trackNumber) + ": " + TrackVerificationText(track));
    if (!track.verified()) unverified.push_back(track.trackNumber);
  }
  // Tested first for the same reason as in TrackVerificationSentence: no tracks also means none
  // unverified.
  if (tracks.empty()) {
    lines.push_back("Verified: no audio track");
  } else if (unverified.empty()) {
    lines.push_back("Verified: every track (" + std::to_string(tracks.size()) + " of " +
                    std::to_string(tracks.size()) + ")");
  } else {
    lines.push_back("Verified: " + std::to_string(tracks.size() - unverified.size()) + " of " +
                    std::to_string(tracks.size()) + " tracks; not verified: " + TrackList(unverified));
  }
  return lines;
}

}  // namespace kestrune::rip
