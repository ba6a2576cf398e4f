/*
 * Finds out from a sample of sectors whether a disc carries subchannel data beyond the basic
 * timing. CheckSubchannelBurnStatus reads the media type, steps through the audio ranges and has
 * ExamineSubchannel take apart each block of 96 raw bytes. The counts become percentages, from
 * which SelectBurnVerdict picks a verdict. When raw data is mostly missing, the formatted Q
 * channel is tried as a second source first. ApplyBurnVerdict must run before the report, because
 * it fills in the text and the flag that the report prints from.
 */
#include "diagnostics/burn_status.hpp"

#include <algorithm>
#include <bit>
#include <iostream>
#include <vector>

#include "diagnostics/diagnostic_common.hpp"
#include "disc/rip_plan.hpp"
#include "drive/cdb.hpp"
#include "drive/qsub.hpp"
#include "drive/sector_read.hpp"
#include "ui/progress.hpp"
#include "ui/style.hpp"

namespace kestrune::diagnostics {

namespace {

// Sets the stride, not a hard limit: about this many sectors are read on a large disc, and a disc
// with fewer than 1,000 audio sectors is read in full.
constexpr uint64_t kTargetSamples = 500;
// A sample carries 96 times 6, or 576, R-W bits. Fewer than 12 set bits are taken as noise and not
// as content.
constexpr int32_t kRwBitsForData = 12;
constexpr size_t kFormattedQTracks = 5;

// Each half of the byte is one decimal digit, so 0x59 gives 59. Digits above 9 are not rejected.
int Bcd(uint8_t b) {
  return (b >> 4) * 10 + (b & 0x0F);
}

// Bit k of every raw byte, most significant first: 12 bytes.
std::array<uint8_t, 12> Channel(std::span<const uint8_t> raw96, uint8_t mask) {
  // A raw byte carries one bit of each of the eight channels, so a channel is put together from
  // the same bit of 96 bytes. With mask 0x40, a set bit in byte 9 becomes 0x40 in output byte 1.
  std::array<uint8_t, 12> out{};
  for (size_t k = 0; k < 96; ++k) {
    if (raw96[k] & mask) out[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
  }
  return out;
}

uint16_t ReadMediaProfile(drive::ScsiDrive& drive) {
  const drive::Cdb10 cdb = drive::GetConfigurationCdb(drive::requested_type::kCurrent, 0, 16);
  std::array<uint8_t, 16> buffer{};
  const drive::CommandResult c =
      drive::SendCommandWithSense(drive, cdb, buffer, drive::DataDirection::FromDevice, 8);
  // Zero stands for a profile that could not be read. MediaTypeName turns it into "Unknown", so
  // the check carries on without a media type.
  if (!c.Succeeded()) return 0;
  // The current profile is the big-endian number in bytes 6 and 7 of the response header: 00 09
  // gives 9, a CD-R.
  return static_cast<uint16_t>((buffer[6] << 8) | buffer[7]);
}

// The formatted Q of up to five audio tracks at their middle, as a drive without raw subchannel
// still answers it.
bool FormattedQReadable(drive::ScsiDrive& drive, const disc::DiscToc& toc) {
  for (size_t i = 0; i < toc.tracks.size() && i < kFormattedQTracks; ++i) {
    const disc::TrackEntry& track = toc.tracks[i];
    // Stops at the first data track instead of skipping it, so a disc that begins with data gets
    // no formatted read and counts as not readable.
    if (!track.audio) break;
    // Keeps the end from falling before the start, where the unsigned subtraction below would wrap
    // to a huge value. A track from 1,000 to 1,500 is probed at 1,250.
    const uint32_t last = std::max(disc::LastSectorOf(toc, i), track.start);
    const drive::QResult q =
        drive::ReadQSubchannel(drive, static_cast<int32_t>(track.start + (last - track.start) / 2));
    // One answer from one track is enough. A frame of another mode counts as well, since it also
    // shows that the drive delivers Q data.
    if (q.ok || q.modeFrame) return true;
  }
  return false;
}

// The rows stand in the order of the verdict values, which are counted from 1, hence the
// subtraction at the end. A new verdict needs its row at the matching place. The table is static,
// so the returned reference stays valid after the call.
const std::vector<std::string>& VerdictLines(BurnVerdict v) {
  static const std::vector<std::string> rows[] = {
      {"STANDARD BURNED CD - Q-channel timing data verified via formatted mode.",
       "This drive does not support raw subchannel reading, so R-W content",
       "(CD-G, CD-TEXT) cannot be verified.",
       "P+Q timing data is always written by the drive automatically."},
      {"STANDARD PRESSED CD - Q-channel timing data verified via formatted mode.",
       "This drive does not support raw subchannel reading, so R-W content",
       "(CD-G, CD-TEXT) cannot be verified."},
      {"CONFIRMED - Full subchannel data was burned to disc.",
       "Includes R-W content (CD-G graphics, CD-TEXT, or similar)."},
      {"STANDARD BURNED CD - Basic timing data (P+Q) is healthy.",
       "No CD-G or CD-TEXT content was found in the R-W channels.",
       "The \"burn with subchannel\" option only copies what exists on the source."},
      {"STANDARD PRESSED CD - Basic timing data (P+Q) is healthy.",
       "No CD-G or CD-TEXT content was found in the R-W channels.",
       "This is normal for most factory-pressed audio CDs."},
      {"CONFIRMED - Full subchannel data was burned to disc.",
       "Includes R-W content (CD-G graphics, CD-TEXT, or similar).",
       "Some timing errors were detected, which is normal for burned (CD-R) media."},
      {"STANDARD BURNED CD - Basic timing data (P+Q) is present with some CRC errors.",
       "This is normal for CD-R media and does not affect audio quality.",
       "No CD-G or CD-TEXT content was found in the R-W channels.",
       "The \"burn with subchannel\" option only copies what exists on the source."},
      {"STANDARD PRESSED CD - Basic timing data (P+Q) is present with some CRC errors.",
       "This may indicate minor disc wear but does not affect audio quality.",
       "No CD-G or CD-TEXT content was found in the R-W channels."},
      // What was seen is a drive that gave no subchannel, which says nothing of how the disc was
      // burned.
      {"EMPTY - The drive returned no subchannel data for this disc.",
       "Neither the raw subchannel nor the formatted Q channel could be read,",
       "so it cannot be told what was written to the disc."},
      {"INCONCLUSIVE - Subchannel data could not be reliably read.",
       "This may indicate a low-quality burn, disc damage, or a drive",
       "that does not support raw subchannel reading."},
  };
  return rows[static_cast<int>(v) - 1];
}

}  // namespace

// Expects the full 96 bytes, as the pack and channel steps index them without checking the length.
SubchannelSample ExamineSubchannel(std::span<const uint8_t> raw96) {
  SubchannelSample s;
  s.empty = std::all_of(raw96.begin(), raw96.end(), [](uint8_t b) { return b == 0; });
  // All-zero data means that nothing was delivered. Returning here keeps such a block from being
  // judged as a real sample with a Q checksum and a P channel.
  if (s.empty) return s;
  // The low six bits of each byte are the channels R to W. The top two, P and Q, are masked out
  // because they carry timing on ordinary discs too.
  for (uint8_t b : raw96) s.rwBits += std::popcount(static_cast<uint8_t>(b & 0x3F));
  // The 96 bytes form four packs of 24. A pack whose first symbol is 9 carries a CD-G graphics
  // command, and one such pack marks the whole sample.
  for (size_t pack = 0; pack < 4; ++pack) s.cdgPack = s.cdgPack || (raw96[24 * pack] & 0x3F) == 9;
  const std::array<uint8_t, 12> q = Channel(raw96, 0x40);
  const uint16_t crc = drive::QCrc16(std::span<const uint8_t>(q).first(10));
  const auto stored = static_cast<uint16_t>((q[10] << 8) | q[11]);
  // The checksum covers the first ten Q bytes and is stored in the last two, high byte first. It
  // is accepted as computed or with all bits inverted: a computed 0x1234 matches a stored 0x1234
  // or 0xEDCB.
  s.qCrcValid = crc == stored || crc == static_cast<uint16_t>(~stored);
  // The low half of the first Q byte names the mode, and mode 1 holds the position. Other modes
  // use these bytes differently, so no time is taken from them, nor from a block whose checksum
  // failed.
  if (s.qCrcValid && (q[0] & 0x0F) == 1) {
    s.hasTime = true;
    // Bytes 7 to 9 are the absolute minute, second and frame in BCD, with 75 frames to a second.
    // 02 10 30 gives (2 × 60 + 10) × 75 + 30 = 9,780.
    s.absoluteFrames = (int64_t{Bcd(q[7])} * 60 + Bcd(q[8])) * 75 + Bcd(q[9]);
  }
  const std::array<uint8_t, 12> p = Channel(raw96, 0x80);
  // Both flags stay false when P is mixed, so a single wrong bit makes the sample count as not
  // correct.
  s.pAllOnes = std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0xFF; });
  s.pAllZeros = std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0x00; });
  return s;
}

// The numbers are the profile codes a drive reports for the loaded medium. The DVD names are for
// display, and any code without a case becomes "Unknown".
std::string MediaTypeName(uint16_t profile) {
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

// Measured against the reads that succeeded: 500 sampled, 20 failed and 48 empty give 48 of 480,
// or 10 percent. With no successful read the answer is 100, so such a disc is treated as wholly
// empty and not as faultless.
double EmptyPercent(const BurnStatusResult& r) {
  const int32_t readable = r.sampled - r.readFailures;
  return readable > 0 ? r.empty * 100.0 / readable : 100.0;
}

// The base is smaller than in EmptyPercent, since empty blocks are left out as well. R-W content
// is thus judged among samples that had subchannel data, and 0 is returned when there were none.
double RwPercent(const BurnStatusResult& r) {
  const int32_t withSub = r.sampled - r.readFailures - r.empty;
  return withSub > 0 ? r.rwPresent * 100.0 / withSub : 0.0;
}

// Exactly 50 percent empty does not yet call for the formatted read. The answer depends on the
// counts alone, so it must be asked after the sampling loop has ended.
bool NeedsFormattedQ(const BurnStatusResult& r) {
  return r.sampled - r.readFailures <= 0 || EmptyPercent(r) > 50.0;
}

// The tests run from best to worst and the first match wins. Valid Q at 95 percent with 10 percent
// empty misses the first band because of the empty share and lands in the second. With 40 percent
// empty it misses both and ends as Inconclusive. If all reads failed and formatted Q gave nothing
// either, the empty share is 100 and the verdict is Empty.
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
  return empty >= 80.0 ? BurnVerdict::Empty : BurnVerdict::Inconclusive;
}

void ApplyBurnVerdict(BurnStatusResult& r, BurnVerdict verdict) {
  r.verdict = verdict;
  r.fullSubchannel = verdict == BurnVerdict::Confirmed || verdict == BurnVerdict::ConfirmedTimingErrors;
  r.verdictText.clear();
  const std::vector<std::string>& lines = VerdictLines(verdict);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The break goes in front of each line but the first, so the text does not end in a newline
    // and the report adds its own.
    if (i > 0) r.verdictText += "\n" + std::string(11, ' ');
    r.verdictText += lines[i];
  }
}

bool CheckSubchannelBurnStatus(drive::ScsiDrive& drive, const disc::DiscToc& toc, BurnStatusResult& r,
                               int32_t speedX, const disc::CancelCheck& cancelled) {
  r = BurnStatusResult{};
  std::cout << "\n=== Subchannel Burn Status Verification ===\n";
  // Done before the audio test, so the result names the medium even when the function returns
  // false for a disc without audio.
  r.mediaProfile = ReadMediaProfile(drive);
  r.mediaType = MediaTypeName(r.mediaProfile);
  std::cout << "Media type detected: " << r.mediaType << "\n";

  const std::vector<AudioRange> ranges = AudioRanges(toc);
  const uint64_t total = TotalSectors(ranges);
  if (total == 0) {
    std::cout << "No audio tracks to verify.\n";
    return false;
  }
  // For 300,000 audio sectors the stride is 600. Below 1,000 sectors the quotient is under 2 and
  // the stride falls back to 1, which also keeps it from being 0.
  const uint64_t stride = total / kTargetSamples >= 2 ? total / kTargetSamples : 1;
  // This is an estimate: it divides the total once, while the loop starts afresh in each range and
  // can make a few more reads. Two ranges of 1,500 sectors have a stride of 6 and 250 reads each,
  // but ranges that do not divide evenly add one.
  const auto planned =
      static_cast<int32_t>(std::min<uint64_t>(std::max<uint64_t>(total / stride, 1), INT32_MAX));
  ScopedReadSpeed speed(drive, SpeedKBs(speedX));
  if (speedX > 0) {
    std::cout << "Using " << speedX << "x speed...\n";
  } else {
    std::cout << "Using max speed...\n";
  }
  std::cout << "Sampling ~" << planned << " sectors across the disc...\n"
            << "  (Press ESC or Ctrl+C to cancel)\n\n";
  ui::ProgressIndicator progress("  Burn Check", 40);
  const drive::SectorRequest request{drive::ExpectedType::CdDa, false, true, false};
  for (const AudioRange& range : ranges) {
    // Reset for each range, so times are compared within a range and a jump from one range to the
    // next is not judged.
    bool hasPrevious = false;
    int64_t previous = 0;
    for (uint64_t at = range.first; at <= range.last; at += stride) {
      const auto lba = static_cast<uint32_t>(at);
      if (disc::CancelRequested(cancelled)) {
        // The counts gathered so far stay in the result after a cancel, but no percentage or
        // verdict is worked out from them.
        speed.Set(drive::kMaxReadSpeed);
        progress.Finish(false);
        return false;
      }
      ++r.sampled;
      const drive::SectorReadResult read = drive::ReadSector(drive, static_cast<int32_t>(lba), request);
      // A sector that was read but came without subchannel data is a failure here, because the
      // audio itself is of no use to this check.
      if (!read.ok || !read.hasSubchannel) {
        ++r.readFailures;
      } else {
        const SubchannelSample s = ExamineSubchannel(read.Subchannel());
        if (s.empty) {
          ++r.empty;
        } else {
          // The graphics count is raised inside this test, so it cannot exceed the number of
          // samples with R-W data, and a stray pack match in near-empty data is ignored.
          if (s.rwBits >= kRwBitsForData) {
            ++r.rwPresent;
            r.cdg += s.cdgPack ? 1 : 0;
          }
          // Picks one of the two counters and raises that one, so together they add up to the
          // number of samples that were not empty.
          ++(s.qCrcValid ? r.qCrcValid : r.qCrcInvalid);
          if (s.hasTime) {
            // The time has to move forward, but by how much is not checked. The first timed sample
            // of a range has nothing to compare with, so even a perfect disc has fewer valid
            // timings than samples.
            if (hasPrevious && s.absoluteFrames > previous) ++r.msfTimingValid;
            hasPrevious = true;
            previous = s.absoluteFrames;
          }
          // P is expected to be all ones in a pregap and all zeros elsewhere, so the expected
          // pattern depends on where the sector lies.
          if (range.InPregap(lba) ? s.pAllOnes : s.pAllZeros) ++r.pCorrect;
        }
      }
      // Capped at the plan, because the reads made can exceed the estimate.
      progress.Update(std::min(r.sampled, planned), planned);
    }
  }
  progress.Finish(true);
  const int32_t checked = r.qCrcValid + r.qCrcInvalid;
  // Must be set before the verdict is selected, which reads it. With no sample checked it is 0,
  // which rules out the two better bands.
  r.qValidPercent = checked > 0 ? r.qCrcValid * 100.0 / checked : 0.0;
  // The extra reads are made when raw data was mostly missing and skipped otherwise. They come
  // before the speed change, so they still run at the chosen speed.
  const bool formattedQ = NeedsFormattedQ(r) && FormattedQReadable(drive, toc);
  speed.Set(drive::kMaxReadSpeed);
  ApplyBurnVerdict(r, SelectBurnVerdict(r, formattedQ));
  PrintBurnStatusReport(r);
  return true;
}

void PrintBurnStatusReport(const BurnStatusResult& r) {
  std::cout << "\n=== What Is Subchannel Data? ===\n"
            << "Every audio CD contains hidden data alongside the music:\n"
            << "  P+Q channels  - Track numbers, timing, and pause markers.\n"
            << "                  These are ALWAYS written by the drive automatically.\n"
            << "  R-W channels  - Optional extra data such as CD-G karaoke graphics\n"
            << "                  or CD-TEXT (artist/title info). Only present if the\n"
            << "                  source disc contained them AND they were burned.\n";
  std::cout << "\n=== Subchannel Burn Status Report ===\n";
  std::cout << "Media type:            " << r.mediaType
            << (r.mediaProfile == 8    ? " (factory-pressed)"
                : r.mediaProfile == 9  ? " (recordable)"
                : r.mediaProfile == 10 ? " (rewritable)"
                                       : "")
            << "\n";
  std::cout << "Sectors sampled:       " << r.sampled << "\n";
  std::cout << "Read failures:         " << r.readFailures << "\n";
  std::cout << "Empty subchannel:      " << r.empty << "\n";
  std::cout << "Valid Q-channel CRC:   " << r.qCrcValid << " (" << Fixed(r.qValidPercent, 1) << "%)\n";
  std::cout << "Invalid Q-channel CRC: " << r.qCrcInvalid << "\n";
  std::cout << "P-channel correct:     " << r.pCorrect << "\n";
  std::cout << "Valid MSF timing:      " << r.msfTimingValid << "\n";
  // The same base as in RwPercent: samples that were read and not empty. The CD-G share is taken
  // from it too, not from the samples with R-W data.
  const int32_t e = r.sampled - r.empty - r.readFailures;
  const double cdgPercent = e > 0 ? r.cdg * 100.0 / e : 0.0;
  const double rwPercent = e > 0 ? r.rwPresent * 100.0 / e : 0.0;
  std::cout << "R-W data present:      " << r.rwPresent;
  // The tests go from the strongest evidence to the weakest. With 400 usable samples, 60 with R-W
  // data and 20 with CD-G, the graphics share is 5 percent and the R-W share 15, so the line
  // speaks of non-graphics data.
  if (r.rwPresent == 0) {
    std::cout << " (none - standard audio CD)";
  } else if (cdgPercent >= 50.0) {
    std::cout << " (" << Fixed(cdgPercent, 1) << "% verified CD-G - disc contains karaoke/graphics data)";
  } else if (cdgPercent >= 10.0) {
    std::cout << " (" << Fixed(cdgPercent, 1) << "% verified CD-G - partial graphics data detected)";
  } else if (rwPercent >= 10.0) {
    std::cout << " (non-graphics R-W data detected - possibly CD-TEXT metadata)";
  } else {
    std::cout << " (negligible - likely electrical noise from the drive, not real data)";
  }
  std::cout << "\n\n";
  std::cout << ui::TextColour(r.fullSubchannel ? ui::kSuccessColour : ui::kInfoColour) << "Verdict: ";
  // The style is reset before the text, so the colour covers the label alone.
  ui::ResetStyle() << r.verdictText << "\n";

  std::cout << "\n=== Recommendations ===\n";
  // Separates the two confirmed verdicts by Q quality and not by name. A disc confirmed with
  // timing errors because of its empty share can still have 90 percent valid Q, and then gets the
  // advice of the next branch.
  if (r.fullSubchannel && r.qValidPercent < 90.0) {
    ui::PrintSuccess("This disc has subchannel data, but quality is reduced (normal for CD-R).\n");
    ui::PrintInfo("  - Subchannel extraction is still recommended to preserve R-W content.\n");
    ui::PrintInfo("  - For track boundaries, TOC-based indexing may be more reliable than\n");
    ui::PrintInfo("    raw Q-channel timing on this disc.\n");
  } else if (r.fullSubchannel) {
    ui::PrintSuccess("This disc has subchannel data worth preserving.\n");
    ui::PrintInfo("  - Enable subchannel extraction when ripping this disc.\n");
    ui::PrintInfo("  - Q-channel timing provides accurate track index positions.\n");
    if (r.cdg > 0) ui::PrintInfo("  - CD-G graphics detected: extract R-W channels to preserve them.\n");
  } else {
    ui::PrintInfo("This disc has no extra subchannel content to extract.\n");
    ui::PrintInfo("  - Subchannel extraction can be skipped when ripping.\n");
    ui::PrintInfo("  - Track boundaries will be read from the disc's table of contents (TOC).\n");
    // Adds the explanation for burned media, where the user may have expected R-W data from the
    // burning option.
    if (r.Burned()) {
      std::cout << "\n";
      ui::PrintInfo("  Note: If you burned this disc with subchannel writing enabled but see\n");
      ui::PrintInfo("  no R-W content, the source disc did not have CD-G or CD-TEXT data.\n");
      ui::PrintInfo("  For standard audio CDs, \"burn with subchannel\" and \"burn without\n");
      ui::PrintInfo("  subchannel\" produce the same result because the R-W channels are empty\n");
      ui::PrintInfo("  on the source. The P+Q timing data is always written by the drive.\n");
    }
  }
}

}  // namespace kestrune::diagnostics
