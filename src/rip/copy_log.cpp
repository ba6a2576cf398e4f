/*
 * Builds the rip log of a copy as text and can later tell whether such a text is still as written.
 * FillCopyLog condenses the engine's result, the disc's table of contents, the image store and the
 * database answers into a CopyLog, and FormatCopyLog lays that record out section by section. The
 * record has to be complete before it is formatted, since formatting fetches nothing that is
 * absent. The checksum line goes on last because it covers the text before it, and
 * CheckLogChecksum relies on that layout to find the line and recompute the digest.
 */
#include "rip/copy_log.hpp"

#include <algorithm>
#include <cstdio>

#include "disc/cdtext.hpp"
#include "identity/accuraterip.hpp"
#include "identity/fingerprint.hpp"
#include "identity/sha256.hpp"
#include "kestrune_version.hpp"
#include "platform/number_text.hpp"

namespace kestrune::rip {

using platform::Hex8;

namespace {

constexpr size_t kLbasPerLine = 10;
// A SHA-256 digest has 32 bytes, written as two hex digits each.
constexpr size_t kHexDigits = 64;

// The plus is added by hand because to_string writes only a minus: 6 gives "+6", -12 gives "-12"
// and 0 stays "0".
std::string SignedNumber(int32_t value) {
  return (value > 0 ? "+" : "") + std::to_string(value);
}

std::string OrUnknown(const std::string& text) {
  return text.empty() ? "(unknown)" : text;
}

}  // namespace

// A remembered offset is described by its stored detail alone. None leaves the switch, because its
// wording depends on whether an estimate was declined or a detection ran at all.
std::string OffsetSourceWords(const ReadOffsetRecord& offset) {
  switch (offset.source) {
    case OffsetSource::Frame450:
      return "the AccurateRip database's frame-450 checksums";
    case OffsetSource::Calibration:
      return "the full calibration against the AccurateRip database";
    case OffsetSource::KnownDrive:
      return "the table of known drives";
    case OffsetSource::PregapEstimate:
      return "an estimate from where sound begins (less reliable; unconfirmed)";
    case OffsetSource::Typed:
      return "typed by the user";
    case OffsetSource::Remembered:
      return offset.detail;
    case OffsetSource::None:
      break;
  }
  // Tested before detectionRan, since a declined estimate also comes from a detection and would
  // otherwise be logged as "found no offset".
  if (offset.declinedEstimate != 0) {
    return "none (auto-detection only estimated " + SignedNumber(offset.declinedEstimate) +
           " samples; the estimate was not applied)";
  }
  return offset.detectionRan ? "none (auto-detection found no offset; no correction)"
                             : "none (no correction)";
}

std::string FailedCopyLogPath(const std::string& base) {
  return base + "_rip.failed.log";
}

namespace {

std::string RipModeWords(const CopyLog& log) {
  switch (log.kind) {
    case EngineKind::Standard:
      return "Standard (single pass with retry on error)";
    case EngineKind::Burst:
      return "Burst (maximum speed, no verification)";
    case EngineKind::Accurate:
      return "Accurate (one read per track, verified against the AccurateRip database; secure re-reads "
             "only where it does not match)";
    case EngineKind::Secure:
      break;
  }
  // Secure is worded outside the switch because its text takes in the secure mode's name.
  return "Secure - " + SecureModeName(log.secure.mode);
}

// Zero or less means no limit and prints "Max"; 8 prints "8x".
std::string SpeedWords(int32_t speed) {
  return speed <= 0 ? "Max" : std::to_string(speed) + "x";
}

std::string PregapWords(disc::PregapMode mode) {
  switch (mode) {
    case disc::PregapMode::Include:
      return "included in the image";
    case disc::PregapMode::Skip:
      return "skipped (audio starts at INDEX 01)";
    case disc::PregapMode::Separate:
      return "extracted as separate files";
  }
  // Reached only by a value outside the enum; the log then shows a question mark and the function
  // still returns a string.
  return "?";
}

std::string ErrorModeWords(ErrorMode mode) {
  switch (mode) {
    case ErrorMode::Abort:
      return "abort on error";
    case ErrorMode::FillSilence:
      return "skip bad sectors (fill with silence)";
    case ErrorMode::Skip:
      return "skip bad sectors (left out of the image)";
  }
  return "?";
}

// Gathers the log's text. Lines end in CR LF whatever the platform, and those bytes are part of
// what the checksum covers.
class Lines {
 public:
  void Add(const std::string& line) {
    text_ += line;
    text_ += "\r\n";
  }
  void Blank() { Add(""); }
  // The heading with the count, then every LBA, a few to a line.
  void Sectors(const std::string& heading, const std::vector<uint32_t>& lbas) {
    Add(heading + ": " + std::to_string(lbas.size()));
    // With 23 sectors this writes lines of 10, 10 and 3. An empty list leaves only the heading
    // with its count of 0, so the log states that there were none.
    for (size_t at = 0; at < lbas.size(); at += kLbasPerLine) {
      std::string line = "    LBA ";
      for (size_t i = at; i < lbas.size() && i < at + kLbasPerLine; ++i)
        line += (i == at ? "" : ", ") + std::to_string(lbas[i]);
      Add(line);
    }
  }
  std::string& Text() { return text_; }

 private:
  std::string text_;
};

// Takes its own copy, so the engine's lists keep their order. Sorting has to come first, as unique
// drops only neighbouring duplicates: 5, 3, 5 becomes 3, 5.
std::vector<uint32_t> Sorted(std::vector<uint32_t> lbas) {
  std::sort(lbas.begin(), lbas.end());
  lbas.erase(std::unique(lbas.begin(), lbas.end()), lbas.end());
  return lbas;
}

// An empty text passes, so callers test the length as well. Capitals are refused because the
// digest is later compared character by character.
bool IsLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Translates a detection's result into the log's record. The description is kept even when the
// detection did not finish, so the log can still tell what came of it.
ReadOffsetRecord OffsetRecordOf(const identity::OffsetDetectionResult& detected) {
  ReadOffsetRecord record;
  record.detectionRan = true;
  record.detail = detected.description;
  // An unfinished detection leaves offset and source at their defaults; only detectionRan and the
  // detail are set.
  if (detected.outcome != disc::Outcome::Done) return record;
  record.offset = detected.offset;
  switch (detected.method) {
    case identity::OffsetMethod::KnownDrive:
      record.source = OffsetSource::KnownDrive;
      break;
    case identity::OffsetMethod::AccurateRipFrame450:
      record.source = OffsetSource::Frame450;
      break;
    case identity::OffsetMethod::Remembered:
      record.source = OffsetSource::Remembered;
      break;
    case identity::OffsetMethod::AccurateRipCalibration:
      record.source = OffsetSource::Calibration;
      break;
    case identity::OffsetMethod::PregapEstimate:
      record.source = OffsetSource::PregapEstimate;
      // Only this method sets the mark by which a caller can tell a guess from a confirmed offset
      // and decline it.
      record.estimate = true;
      break;
    case identity::OffsetMethod::None:
      break;
  }
  return record;
}

// The engine kind and the secure log are unnamed because they do not affect the result: the
// extraction alone supplies the facts.
CopyFacts FactsOfCopy(EngineKind, const ExtractionResult& extraction, const SecureRipLog&) {
  // Every engine's record lists what it could not read (a secure copy: what no read returned) and
  // a secure copy's also what it read but could not verify; the counts are those of the lists.
  CopyFacts facts;
  facts.planned = extraction.planned;
  facts.unreadable = extraction.storedAsSilence;
  facts.skipped = extraction.skipped;
  facts.retried = extraction.retries;
  facts.unverified = static_cast<uint32_t>(extraction.unverifiedLbas.size());
  facts.c2Flagged = static_cast<uint32_t>(extraction.c2FlaggedLbas.size());
  facts.badLbas = extraction.unreadableLbas;
  facts.badLbas.insert(facts.badLbas.end(), extraction.unverifiedLbas.begin(),
                       extraction.unverifiedLbas.end());
  facts.badLbas.insert(facts.badLbas.end(), extraction.c2FlaggedLbas.begin(), extraction.c2FlaggedLbas.end());
  // The three lists are joined and sorted but not thinned out, so a sector that is both unverified
  // and C2-flagged stands here twice. The log's own lists go through Sorted instead.
  std::sort(facts.badLbas.begin(), facts.badLbas.end());
  return facts;
}

// Sorts the engine's lists into the log's categories. leftOut comes from the image store, so
// "skipped" means what the image really lacks.
CopyLogSectors SectorsOfCopy(EngineKind kind, const ExtractionResult& extraction,
                             const std::vector<uint32_t>& leftOut) {
  CopyLogSectors sectors;
  sectors.c2Flagged = Sorted(extraction.c2FlaggedLbas);
  sectors.retried = Sorted(extraction.retriedLbas);
  sectors.skipped = Sorted(leftOut);
  // The secure engine keeps a sector no reads agreed on as its best read: unverified, not silence;
  // a sector no read returned is silence in every engine's image.
  if (kind == EngineKind::Secure || kind == EngineKind::Accurate)
    sectors.unverified = Sorted(extraction.unverifiedLbas);
  // A sector left out of the image is not also reported as silence. If 100, 101 and 102 were
  // unreadable and 101 was left out, 100 and 102 are listed here. The search needs sectors.skipped
  // filled and sorted beforehand.
  for (const uint32_t lba : Sorted(extraction.unreadableLbas)) {
    if (!std::binary_search(sectors.skipped.begin(), sectors.skipped.end(), lba))
      sectors.unreadable.push_back(lba);
  }
  return sectors;
}

// Pairs each planned track with its checksum by track number. Each plan entry must point to a
// track here, as the pointer is used without a test.
std::vector<CopyLogTrack> TracksOfCopy(const std::vector<disc::PlannedTrack>& plan,
                                       const std::vector<TrackChecksum>& sums) {
  std::vector<CopyLogTrack> tracks;
  for (const disc::PlannedTrack& planned : plan) {
    CopyLogTrack track;
    track.number = planned.track->number;
    track.audio = planned.track->audio;
    track.firstLba = planned.firstLba;
    track.lastLba = planned.lastLba;
    track.pregapSectors = planned.pregapSectors;
    for (const TrackChecksum& sum : sums) {
      // A data track stays unsummed even if a checksum bears its number. An audio track without a
      // match also stays unsummed, and the log then says it has no audio in the image.
      if (track.audio && sum.trackNumber == track.number) {
        track.summed = true;
        track.sums = sum;
      }
    }
    tracks.push_back(track);
  }
  return tracks;
}

// Sets the disc's identifiers. An ID that cannot be given is left empty, which FormatCopyLog
// prints as "(none)".
void DescribeDisc(const disc::DiscToc& toc, CopyLog& log) {
  log.trackCount = toc.tracks.size();
  log.accurateRipId = identity::AccurateRipIdString(identity::AccurateRipDiscIdsOf(toc));
  const identity::MusicBrainzToc mb = identity::MusicBrainzTocOf(toc);
  // A first track of 0 marks a disc with no usable MusicBrainz table of contents, so no ID is
  // computed from it.
  log.musicBrainzId = mb.firstTrack == 0 ? "" : identity::MusicBrainzDiscId(mb);
  log.mcn = disc::IsValidMcn(toc.mcn) ? toc.mcn : "";
  log.ctdbTocId = identity::CtdbTocId(identity::CtdbTocOf(toc));
}

// Fills what follows from the disc, the image and the database answers. Date, drive, offset,
// speed, options and ending are not touched and have to be set by the caller before the log is
// formatted.
void FillCopyLog(CopyLog& log, const disc::DiscToc& toc, const ImageStore& store, const ImageSums& sums,
                 const AccurateRipCheck& accurateRip, EngineKind kind, const ExtractionResult& extraction,
                 const CopyFacts& facts) {
  DescribeDisc(toc, log);
  log.kind = kind;
  log.tracks = TracksOfCopy(store.Plan(), sums.checksums);
  log.databaseLines = accurateRip.lines;
  log.sectors = SectorsOfCopy(kind, extraction, store.LeftOut());
  log.retries = extraction.retries;
  // The facts are weighed together with the database's verification, so both must be final by this
  // call.
  log.verdict = JudgeCopyWithDatabase(facts, accurateRip.verification);
  log.ctdb = accurateRip.ctdb;
}

// Renders the record in a fixed order of sections. log.ending.failed switches the title, adds the
// section on how the copy ended, and keeps checksums and the CTDB line out of a log whose image
// was not saved.
std::string FormatCopyLog(const CopyLog& log) {
  Lines out;
  const bool failed = log.ending.failed;
  out.Add(std::string(kProgramName) + " " + kProgramVersion +
          (failed ? " - rip log of a copy that was not saved" : " - rip log"));
  out.Add("Date (UTC): " + log.dateUtc);
  out.Blank();
  out.Add("=== Drive ===");
  out.Add("Vendor:   " + OrUnknown(log.vendor));
  out.Add("Product:  " + OrUnknown(log.product));
  out.Add("Revision: " + OrUnknown(log.revision));
  out.Blank();
  out.Add("=== Disc ===");
  out.Add("Tracks:              " + std::to_string(log.trackCount));
  out.Add("AccurateRip disc ID: " + log.accurateRipId);
  out.Add("MusicBrainz disc ID: " + (log.musicBrainzId.empty() ? "(none)" : log.musicBrainzId));
  out.Add("Catalogue (MCN):     " + (log.mcn.empty() ? "(none)" : log.mcn));
  out.Add("CTDB TOC ID:         " + (log.ctdbTocId.empty() ? "(none)" : log.ctdbTocId));
  if (!log.release.empty()) {
    out.Add("Release:             " + log.release.title);
    out.Add("Release artist:      " + log.release.artist);
    out.Add("Release MBID:        " + log.release.releaseId);
  }
  out.Blank();
  out.Add("=== Read Offset ===");
  out.Add("Offset:     " + SignedNumber(log.offset.offset) + " samples");
  out.Add("Found from: " + OffsetSourceWords(log.offset));
  // The known-drives table's own words name the database it was built from, not a detection.
  if (log.offset.detectionRan && !log.offset.detail.empty() &&
      log.offset.source != OffsetSource::KnownDrive && log.offset.source != OffsetSource::Remembered)
    out.Add("Detection:  " + log.offset.detail);
  if (!log.filled.empty()) out.Add("Filled:     " + log.filled);
  out.Blank();
  out.Add("=== Engine ===");
  out.Add("Rip mode:       " + RipModeWords(log));
  out.Add("Speed:          " + SpeedWords(log.speed));
  out.Add(std::string("Subchannel:     ") +
          (log.options.includeSubchannel ? "included (.sub file)" : "audio only (no .sub file)"));
  out.Add("Pre-gaps:       " + PregapWords(log.options.pregapMode));
  out.Add("Error handling: " + ErrorModeWords(log.errorMode));
  out.Add(std::string("Cache defeat:   ") + (log.options.cacheDefeat ? "enabled" : "disabled"));
  // A non-empty secureC2Use replaces the whole line, so it has to bring its own label.
  out.Add(!log.secureC2Use.empty() ? log.secureC2Use
                                   : std::string("C2 use:         ") + (log.options.useC2 ? "yes" : "no"));
  if (log.kind == EngineKind::Secure || log.kind == EngineKind::Accurate) {
    out.Add(
        std::string(log.kind == EngineKind::Accurate ? "Secure re-reads: Standard, " : "Secure reads:   ") +
        "minimum " + std::to_string(log.secure.minPasses) + ", maximum " +
        std::to_string(log.secure.maxPasses) + " per sector, " + std::to_string(log.secure.requiredMatches) +
        " matching reads required");
  }
  out.Blank();
  if (failed) {
    out.Add("=== How It Ended ===");
    out.Add("Ended:      " + log.ending.how);
    // A copy can fail after the last sector was read, for instance while saving; there is then no
    // LBA to name.
    out.Add("Stopped at: " +
            (log.ending.stopped
                 ? "LBA " + std::to_string(log.ending.stoppedAtLba) +
                       (log.ending.stoppedWhy.empty() ? "" : " (" + log.ending.stoppedWhy + ")")
                 : std::string("(no sector: the reading was over)")));
    out.Add("Read:       " + std::to_string(log.ending.read) + " of " + std::to_string(log.ending.planned) +
            " sectors");
    out.Add("Saved:      nothing (an earlier copy under these names is as it was)");
    out.Blank();
  }
  out.Add("=== Tracks ===");
  for (const CopyLogTrack& track : log.tracks) {
    char number[8];
    // Pads to two places so the track lines align: track 3 prints as " 3". snprintf cuts off
    // rather than overrun the buffer.
    std::snprintf(number, sizeof number, "%2u", track.number);
    std::string line = std::string("Track ") + number + ": ";
    const std::string range = "LBA " + std::to_string(track.firstLba) + "-" + std::to_string(track.lastLba);
    // Tested first, so a failed copy lists only ranges, even for tracks that have checksums.
    if (failed) {
      line += range + (track.audio ? ", not saved" : ", data track, not saved");
    } else if (!track.audio) {
      // The data sectors before a data track's INDEX 01 are its own, not the audio before it.
      line += range;
      // The pregap is counted from firstLba and the end is inclusive: a track starting at 1000
      // with 150 pregap sectors prints 1000-1149. The test for more than 0 also keeps the
      // subtraction from giving an end before the start.
      if (track.pregapSectors > 0)
        line += ", data track with its pregap at LBA " + std::to_string(track.firstLba) + "-" +
                std::to_string(track.firstLba + track.pregapSectors - 1);
      else
        line += ", data track";
      line += " (no audio checksums)";
    } else if (track.summed) {
      line += ChecksumText(track.sums, true);
    } else {
      line += range + ", no audio in the image";
    }
    out.Add(line);
  }
  out.Blank();
  // Pointers spare copying the three blocks. An empty block is passed over together with its blank
  // line, so no double gap appears.
  for (const std::vector<std::string>* block :
       {&log.databaseLines, &log.accurateLines, &log.verificationLines}) {
    if (block->empty()) continue;
    for (const std::string& line : *block) out.Add(line);
    out.Blank();
  }
  out.Add("=== Sectors ===");
  out.Sectors("Suspicious (the drive reported C2 errors)", log.sectors.c2Flagged);
  out.Sectors("Retried (read after failed attempts)", log.sectors.retried);
  // Counts attempts, not sectors: one sector read at the fourth try adds one to the list above but
  // three here.
  if (log.retries > 0) out.Add("    Failed attempts before they read: " + std::to_string(log.retries));
  out.Sectors("Skipped (left out of the image)", log.sectors.skipped);
  out.Sectors("Unreadable (stored as silence)", log.sectors.unreadable);
  out.Sectors("Unverified (no reads agreed)", log.sectors.unverified);
  out.Blank();
  out.Add("=== Verdict ===");
  out.Add(log.verdict);
  if (!failed) out.Add("CUETools database: " + identity::CtdbVerdictText(log.ctdb) + ".");
  out.Blank();
  // Has to stay the last step. The blank line before it ends the text in a line break, which puts
  // the checksum on a line of its own, where CheckLogChecksum looks for it.
  return WithLogChecksum(std::move(out.Text()));
}

// The text must reach the file byte for byte, as the digest also covers the CR LF line ends. The
// result is that of the write.
bool WriteCopyLogTo(platform::OutputFile& file, const CopyLog& log) {
  return file.Write(FormatCopyLog(log));
}

std::string WithLogChecksum(std::string text) {
  // Computed before the label is appended, so the checksum line is not part of what it covers.
  const std::string digest = identity::Sha256Hex(identity::Sha256Of(text));
  text += kLogChecksumLabel;
  text += digest;
  text += "\r\n";
  return text;
}

// Takes the last line as the checksum line and hashes what precedes it. Only the final line end is
// treated leniently: earlier ones are hashed, so a log whose CR LF were all turned into LF counts
// as Changed.
LogCheck CheckLogChecksum(std::string_view bytes) {
  // The last line, with its line end (CR LF, or LF after a copy through another system) set aside.
  std::string_view body = bytes;
  if (body.ends_with("\n")) body.remove_suffix(1);
  if (body.ends_with("\r")) body.remove_suffix(1);
  const size_t lineEnd = body.size();
  const size_t newline = body.rfind('\n');
  // Without a line break the whole text is the last line, and the part to be hashed would be
  // empty.
  const size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
  const std::string_view line = body.substr(lineStart, lineEnd - lineStart);
  // The label up to its colon. Matching this shorter part first tells a damaged checksum line from
  // one that is not there.
  const std::string_view name = kLogChecksumLabel.substr(0, kLogChecksumLabel.find(':'));
  if (!line.starts_with(name)) {
    // The line break before the checksum line changed into another character joins the two lines:
    // the checksum is still there, the log is not as written.
    const size_t at = line.rfind(kLogChecksumLabel);
    if (at != std::string_view::npos) {
      const std::string_view digest = line.substr(at + kLogChecksumLabel.size());
      // Only a full digest at the very end counts as a joined checksum line; a mere mention of the
      // label in other text does not.
      if (digest.size() == kHexDigits && IsLowerHex(digest)) return LogCheck::Changed;
    }
    return LogCheck::NoChecksumLine;
  }
  // The name is there but the rest of the label is not as written, so no digest can be located
  // reliably.
  if (!line.starts_with(kLogChecksumLabel)) return LogCheck::MalformedChecksum;
  const std::string_view digest = line.substr(kLogChecksumLabel.size());
  if (digest.size() != kHexDigits || !IsLowerHex(digest)) return LogCheck::MalformedChecksum;
  // The hashed part runs up to and including the line break before the checksum line, the same
  // bytes WithLogChecksum was given.
  return identity::Sha256Hex(identity::Sha256Of(bytes.substr(0, lineStart))) == digest ? LogCheck::Intact
                                                                                       : LogCheck::Changed;
}

}  // namespace kestrune::rip
