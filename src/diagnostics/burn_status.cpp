/*
 * Samples the raw subchannel across the audio ranges and judges from it whether the disc carries
 * R-W content and how sound its P and Q channels are. CheckSubchannelBurnStatus adds up what
 * ExamineSubchannel finds in each sector, and SelectBurnVerdict turns the totals into a verdict.
 * When raw reading gave too little, the formatted Q channel is tried before the verdict is chosen.
 * ApplyBurnVerdict then writes the verdict and its text into the same result record.
 */
#include "diagnostics/burn_status.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "diagnostics/diagnostic_common.hpp"
#include "disc/cdtext.hpp"
#include "disc/rip_plan.hpp"
#include "drive/cdb.hpp"
#include "drive/qsub.hpp"
#include "drive/sector_read.hpp"

namespace kestrune::diagnostics {

namespace {

constexpr uint64_t kTargetSamples = 500;
// A sector has 576 R-W bits (96 bytes of 6); with fewer than 12 of them set it does not count as
// carrying R-W content.
constexpr int32_t kRwBitsForData = 12;
constexpr size_t kFormattedQTracks = 5;
// A 96-byte sector holds four packs of this size.
constexpr size_t kPackBytes = 24;
// The low six bits of a raw byte are R to W; bit 7 is P and bit 6 is Q.
constexpr uint8_t kRwBits = 0x3F;
// CD+G pack commands (mode and item of symbol 0): TV graphics, extended TV graphics.
constexpr uint8_t kCdgCommands[] = {0x09, 0x0A};
// The instructions a CD+G graphics pack carries in symbol 1: memory and border preset, tile block,
// scroll preset and copy, transparent colour, the two colour table loads, tile block XOR.
constexpr uint8_t kCdgInstructions[] = {1, 2, 6, 20, 24, 28, 30, 31, 38};
// How many graphics packs, and what share of the packs with R-W bits, make CD+G.
constexpr int32_t kCdgMinPacks = 16;
constexpr int32_t kCdgSharePercent = 90;

bool Contains(std::span<const uint8_t> set, uint8_t value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// 0x59 gives 59. Digits above 9 are not rejected, so it is used on Q frames whose CRC matched.
int Bcd(uint8_t b) {
  return (b >> 4) * 10 + (b & 0x0F);
}

// Bit k of every raw byte, most significant first: 12 bytes.
std::array<uint8_t, 12> Channel(std::span<const uint8_t> raw96, uint8_t mask) {
  std::array<uint8_t, 12> out{};
  // Reads 96 bytes without a length check, so the span must hold that many. Byte 9, for example,
  // sets bit 0x40 of output byte 1.
  for (size_t k = 0; k < 96; ++k) {
    if (raw96[k] & mask) out[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
  }
  return out;
}

// The current profile is in bytes 6 and 7 of the reply header, high byte first: 00 09 is 9, a
// CD-R. A failed command gives 0, which MediaTypeName calls "Unknown".
uint16_t ReadMediaProfile(drive::ScsiDrive& drive) {
  const drive::Cdb10 cdb = drive::GetConfigurationCdb(drive::requested_type::kCurrent, 0, 16);
  std::array<uint8_t, 16> buffer{};
  const drive::CommandResult c =
      drive::SendCommandWithSense(drive, cdb, buffer, drive::DataDirection::FromDevice, 8);
  if (!c.Succeeded()) return 0;
  return static_cast<uint16_t>((buffer[6] << 8) | buffer[7]);
}

// The formatted Q of up to five audio tracks at their middle, as a drive without raw subchannel
// still answers it.
bool FormattedQReadable(drive::ScsiDrive& drive, const disc::DiscToc& toc) {
  for (size_t i = 0; i < toc.tracks.size() && i < kFormattedQTracks; ++i) {
    const disc::TrackEntry& track = toc.tracks[i];
    // The first data track ends the search, even if audio tracks follow it.
    if (!track.audio) break;
    // Keeps the last sector from lying before the start, where the unsigned subtraction below
    // would wrap. A track from 1000 to 1101 is probed at 1050.
    const uint32_t last = std::max(disc::LastSectorOf(toc, i), track.start);
    const drive::QResult q =
        drive::ReadQSubchannel(drive, static_cast<int32_t>(track.start + (last - track.start) / 2));
    // An MCN or ISRC frame also proves that the drive answers, though it holds no position.
    if (q.ok || q.modeFrame) return true;
  }
  return false;
}

CdTextFound ReadDiscCdText(drive::ScsiDrive& drive, const disc::DiscToc& toc) {
  disc::DiscToc copy = toc;  // the disc record stays as it was read at start
  CdTextFound found;
  (void)disc::ReadCdText(drive, copy);
  // Counts the texts that are not empty, so a list of blank titles does not make CD-TEXT present.
  const auto count = [](const std::vector<std::string>& texts) {
    return static_cast<int32_t>(
        std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return !t.empty(); }));
  };
  found.albumTitle = !copy.albumTitle.empty();
  found.albumPerformer = !copy.albumPerformer.empty();
  found.trackTitles = count(copy.trackTitles);
  found.trackPerformers = count(copy.trackPerformers);
  found.present =
      found.albumTitle || found.albumPerformer || found.trackTitles > 0 || found.trackPerformers > 0;
  return found;
}

// Kept as a constant because VerdictLines finds this line by its text and replaces it when the
// disc has CD-TEXT.
constexpr const char* kNoRwContent = "No CD-G or CD-TEXT content was found in the R-W channels.";

// The rows follow the order of BurnVerdict, counted from 1, so a verdict added to the enumeration
// needs its row at the same place.
std::vector<std::string> VerdictLines(const BurnStatusResult& r, BurnVerdict v) {
  static const std::vector<std::string> rows[] = {
      {"STANDARD BURNED CD - Q-channel timing data verified via formatted mode.",
       "This drive does not support raw subchannel reading, so R-W content",
       "(CD-G, CD-TEXT) cannot be verified.",
       "P+Q timing data is always written by the drive automatically."},
      {"STANDARD PRESSED CD - Q-channel timing data verified via formatted mode.",
       "This drive does not support raw subchannel reading, so R-W content",
       "(CD-G, CD-TEXT) cannot be verified."},
      // Subchannel content shows what is on the disc, not whether it was pressed or burned.
      {"CONFIRMED - Full subchannel data (R-W content) is present on this disc.",
       "Includes R-W content (CD-G graphics, CD-TEXT, or similar)."},
      {"STANDARD BURNED CD - Basic timing data (P+Q) is healthy.", kNoRwContent,
       "The \"burn with subchannel\" option only copies what exists on the source."},
      {"STANDARD PRESSED CD - Basic timing data (P+Q) is healthy.", kNoRwContent,
       "This is normal for most factory-pressed audio CDs."},
      {"CONFIRMED - Full subchannel data (R-W content) is present on this disc.",
       "Includes R-W content (CD-G graphics, CD-TEXT, or similar).",
       "Some Q-channel CRC errors were detected (common on CD-R media and worn discs)."},
      {"STANDARD BURNED CD - Basic timing data (P+Q) is present with some CRC errors.",
       "This is normal for CD-R media and does not affect audio quality.", kNoRwContent,
       "The \"burn with subchannel\" option only copies what exists on the source."},
      {"STANDARD PRESSED CD - Basic timing data (P+Q) is present with some CRC errors.",
       "This may indicate minor disc wear but does not affect audio quality.", kNoRwContent},
      // What was seen is a drive that gave no subchannel, which says nothing of how the disc was
      // burned.
      {"EMPTY - The drive returned no subchannel data for this disc.",
       "Neither the raw subchannel nor the formatted Q channel could be read,",
       "so it cannot be told what was written to the disc."},
      {"INCONCLUSIVE - Subchannel data could not be reliably read.",
       "This may indicate a low-quality burn, disc damage, or a drive",
       "that does not support raw subchannel reading."},
  };
  // A copy, because the lines may be changed below and the static table must stay as it is.
  std::vector<std::string> lines = rows[static_cast<int>(v) - 1];
  if (v == BurnVerdict::Inconclusive && r.qCrcValid > 0) {
    // Valid raw Q frames show the drive reads raw subchannel; it failed on part of the disc only.
    lines[1] = "The drive returned raw subchannel for some sectors only, which may";
    lines[2] = "indicate a low-quality burn or disc damage.";
  }
  if (r.cdText.present) {
    // CD-TEXT is kept in the lead-in, which no sample of the tracks' R-W channels can show.
    for (std::string& line : lines) {
      if (line == kNoRwContent) line = "No CD-G content was found in the R-W channels of the tracks.";
    }
    lines.push_back("The disc carries CD-TEXT in its lead-in (read from the table of contents).");
  }
  return lines;
}

}  // namespace

// Judges one sector's raw subchannel with no knowledge of the sectors around it.
SubchannelSample ExamineSubchannel(std::span<const uint8_t> raw96) {
  SubchannelSample s;
  s.empty = std::all_of(raw96.begin(), raw96.end(), [](uint8_t b) { return b == 0; });
  // Returns before the P test, which would otherwise find correct zeros in a sector that gave
  // nothing.
  if (s.empty) return s;
  for (uint8_t b : raw96) s.rwBits += std::popcount(static_cast<uint8_t>(b & kRwBits));
  for (size_t at = 0; at + kPackBytes <= raw96.size(); at += kPackBytes) {
    const std::span<const uint8_t> pack = raw96.subspan(at, kPackBytes);
    // A pack without R-W bits counts neither as graphics nor as other, so the share tested in
    // CdgConfirmed covers packs with content alone.
    if (std::none_of(pack.begin(), pack.end(), [](uint8_t b) { return (b & kRwBits) != 0; })) continue;
    // The mask drops P and Q first: 0x49 becomes command 0x09 and 0x46 becomes instruction 6. Both
    // must be known for the pack to count as graphics.
    const bool graphics =
        Contains(kCdgCommands, pack[0] & kRwBits) && Contains(kCdgInstructions, pack[1] & kRwBits);
    ++(graphics ? s.graphicsPacks : s.otherPacks);
  }
  const std::array<uint8_t, 12> q = Channel(raw96, 0x40);
  const uint16_t crc = drive::QCrc16(std::span<const uint8_t>(q).first(10));
  const auto stored = static_cast<uint16_t>((q[10] << 8) | q[11]);
  // Q carries its CRC inverted on the disc, so the complement matches as well as the plain value.
  // The cast is needed because ~ widens to int, and the negative result would never equal crc.
  s.qCrcValid = crc == stored || crc == static_cast<uint16_t>(~stored);
  // Only mode 1 frames hold a position in these bytes. A time of 12:34:56 becomes (12 × 60 + 34) ×
  // 75 + 56 = 56,606 frames.
  if (s.qCrcValid && (q[0] & 0x0F) == 1) {
    s.hasTime = true;
    s.absoluteFrames = (int64_t{Bcd(q[7])} * 60 + Bcd(q[8])) * 75 + Bcd(q[9]);
  }
  const std::array<uint8_t, 12> p = Channel(raw96, 0x80);
  s.pAllOnes = std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0xFF; });
  s.pAllZeros = std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0x00; });
  return s;
}

std::string MediaTypeName(uint16_t profile) {
  // The case values are MMC profile numbers in decimal; 16 is profile 0x10.
  switch (profile) {
    case 8:
      return "CD-ROM";
    case 9:
      return "CD-R";
    case 10:
      return "CD-RW";
    case 16:
      return "DVD-ROM";
    case 17:
      return "DVD-R";
    case 18:
      return "DVD-RAM";
    default:
      return "Unknown";
  }
}

// Share of the readable samples that were empty: 500 sampled, 20 failed and 24 empty give 24 of
// 480, or 5%. With nothing readable it is 100, which avoids a division by zero and counts as no
// data.
double EmptyPercent(const BurnStatusResult& r) {
  const int32_t readable = r.sampled - r.readFailures;
  return readable > 0 ? r.empty * 100.0 / readable : 100.0;
}

// Measured against the sectors that did hold subchannel: 114 of 456 is 25%, just enough for a
// confirmed verdict.
double RwPercent(const BurnStatusResult& r) {
  const int32_t withSub = r.sampled - r.readFailures - r.empty;
  return withSub > 0 ? r.rwPresent * 100.0 / withSub : 0.0;
}

// 180 graphics packs beside 20 others pass at exactly 90%; one more of the others fails. The
// minimum count keeps a few chance matches from passing on share alone.
bool BurnStatusResult::CdgConfirmed() const {
  return cdgPacks >= kCdgMinPacks &&
         int64_t{cdgPacks} * 100 >= int64_t{cdgPacks + otherPacks} * kCdgSharePercent;
}

// True when no raw Q frame was valid and over half of the readable samples were empty, or none
// could be read. One valid frame is enough to rule the formatted test out.
bool NeedsFormattedQ(const BurnStatusResult& r) {
  return r.qCrcValid == 0 && (r.sampled - r.readFailures <= 0 || EmptyPercent(r) > 50.0);
}

// The tests run from best to worst and the first match wins. With 95% valid Q but 10% empty
// sectors, a disc misses the first tier and lands in the second.
BurnVerdict SelectBurnVerdict(const BurnStatusResult& r, bool formattedQReadable) {
  const bool burned = r.Burned();
  if (NeedsFormattedQ(r) && formattedQReadable)
    return burned ? BurnVerdict::FormattedBurned : BurnVerdict::FormattedPressed;
  const double empty = EmptyPercent(r);
  const double rw = RwPercent(r);
  if (r.qValidPercent >= 90.0 && empty < 5.0) {
    if (rw >= 25.0) return BurnVerdict::Confirmed;
    return burned ? BurnVerdict::HealthyBurned : BurnVerdict::HealthyPressed;
  }
  if (r.qValidPercent >= 50.0 && empty < 30.0) {
    if (rw >= 25.0) return BurnVerdict::ConfirmedTimingErrors;
    return burned ? BurnVerdict::CrcErrorsBurned : BurnVerdict::CrcErrorsPressed;
  }
  // Empty says the drive gave nothing: not so when some raw Q frames were valid.
  return empty >= 80.0 && r.qCrcValid == 0 ? BurnVerdict::Empty : BurnVerdict::Inconclusive;
}

void ApplyBurnVerdict(BurnStatusResult& r, BurnVerdict verdict) {
  r.verdict = verdict;
  r.fullSubchannel = verdict == BurnVerdict::Confirmed || verdict == BurnVerdict::ConfirmedTimingErrors;
  // Cleared first, so that applying a verdict again replaces the text and does not add to it.
  r.verdictText.clear();
  const std::vector<std::string> lines = VerdictLines(r, verdict);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) r.verdictText += "\n" + std::string(11, ' ');
    r.verdictText += lines[i];
  }
}

BurnStatusResult CheckSubchannelBurnStatus(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speedX,
                                           const BurnStatusObserver& observer,
                                           const disc::CancelCheck& cancelled) {
  BurnStatusResult r;
  r.speedX = speedX;
  // Read before the audio check, so a disc without audio still reports its media type.
  r.mediaProfile = ReadMediaProfile(drive);
  r.mediaType = MediaTypeName(r.mediaProfile);
  const std::vector<AudioRange> ranges = AudioRanges(toc);
  const uint64_t total = TotalSectors(ranges);
  if (total == 0) {
    r.outcome = disc::Outcome::Failed;
    r.noAudio = true;
    return r;
  }
  r.cdText = ReadDiscCdText(drive, toc);
  // Aims at about 500 samples: 270,000 sectors give a stride of 540, while fewer than 1,000 are
  // read one by one.
  r.stride = total / kTargetSamples >= 2 ? total / kTargetSamples : 1;
  // An estimate, because the loop starts afresh in each range. Ranges of 501 and 499 sectors at
  // stride 2 take 251 + 250 reads against 500 planned, so the progress call below caps its count.
  r.planned = static_cast<int32_t>(std::min<uint64_t>(std::max<uint64_t>(total / r.stride, 1), INT32_MAX));
  ScopedReadSpeed speed(drive, SpeedKBs(speedX));
  // By now the media type, CD-TEXT, stride and planned count are filled in for the observer to
  // show.
  if (observer.started) observer.started(r);
  const drive::SectorRequest request{drive::ExpectedType::CdDa, false, true, false};
  for (const AudioRange& range : ranges) {
    // Reset for each range, so times are not compared across a gap between ranges.
    bool hasPrevious = false;
    int64_t previous = 0;
    for (uint64_t at = range.first; at <= range.last; at += r.stride) {
      const auto lba = static_cast<uint32_t>(at);
      if (disc::CancelRequested(cancelled)) {
        r.outcome = disc::Outcome::Cancelled;
        // A cancelled run keeps its counts but gets no percentage and no verdict.
        return r;
      }
      ++r.sampled;
      const drive::SectorReadResult read = drive::ReadSector(drive, static_cast<int32_t>(lba), request);
      // A good read that brought no subchannel is counted as a failure too, since there is nothing
      // to examine.
      if (!read.ok || !read.hasSubchannel) {
        ++r.readFailures;
      } else {
        const SubchannelSample s = ExamineSubchannel(read.Subchannel());
        if (s.empty) {
          ++r.empty;
        } else {
          if (s.rwBits >= kRwBitsForData) {
            ++r.rwPresent;
            r.cdg += s.CdgSector() ? 1 : 0;
          }
          r.cdgPacks += s.graphicsPacks;
          r.otherPacks += s.otherPacks;
          ++(s.qCrcValid ? r.qCrcValid : r.qCrcInvalid);
          if (s.hasTime) {
            // The first timed frame of a range has nothing to be compared with, so this count
            // stays below the number of timed frames.
            if (hasPrevious && s.absoluteFrames > previous) ++r.msfTimingValid;
            hasPrevious = true;
            previous = s.absoluteFrames;
          }
          // P is expected to be all ones in a pregap and all zeros within a track.
          if (range.InPregap(lba) ? s.pAllOnes : s.pAllZeros) ++r.pCorrect;
        }
      }
      Report(observer.progress, std::min(r.sampled, r.planned), r.planned);
    }
  }
  const int32_t checked = r.qCrcValid + r.qCrcInvalid;
  // Empty and failed sectors are not in the base; with no frame checked the share is 0, which
  // rules out the two upper tiers.
  r.qValidPercent = checked > 0 ? r.qCrcValid * 100.0 / checked : 0.0;
  // The extra reads go to the drive only if the raw samples call for them.
  const bool formattedQ = NeedsFormattedQ(r) && FormattedQReadable(drive, toc);
  ApplyBurnVerdict(r, SelectBurnVerdict(r, formattedQ));
  return r;
}

}  // namespace kestrune::diagnostics
