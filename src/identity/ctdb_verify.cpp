/*
 * Checks a ripped disc against the checksums of a CUETools database answer and words the result
 * for the log and the JSON record. VerifyWithCtdb runs VerifyAgainstCtdb twice: first with a
 * placeholder answer, to find discs that cannot be judged, then with the looked-up one. For a disc
 * with entries, ComputeCtdbCrcs reads the range track by track, joins the track CRCs into the
 * disc's, and derives the CRC at every shift by arithmetic on the CRC register instead of
 * rereading the audio. The functions after that work only from the finished CtdbVerification.
 */
#include "identity/ctdb_verify.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kestrune::identity {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected
constexpr uint32_t kRangeSectors = 10;         // the database's stride: its window's margin at each end
constexpr uint32_t kReadSectors = 64;

struct Tables {
  std::array<uint32_t, 256> step{};
  std::array<uint8_t, 256> byTopByte{};  // the index whose entry has that top byte (they differ)
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
      step[i] = c;
      byTopByte[c >> 24] = static_cast<uint8_t>(i);
    }
  }
};
const Tables& CrcTables() {
  static const Tables tables;
  return tables;
}

uint32_t Step(uint32_t r, uint8_t b) {
  return CrcTables().step[(r ^ b) & 0xFF] ^ (r >> 8);
}
// The register before Step(r, b), from the register after it.
uint32_t Unstep(uint32_t after, uint8_t b) {
  const Tables& t = CrcTables();
  // Step shifts the old register right by 8, so the top byte of its result comes from the table
  // entry alone and gives away the index used. Taking that entry out leaves the old upper 24 bits;
  // the low byte is index ^ b, because index was (r ^ b) & 0xFF.
  const uint8_t index = t.byTopByte[after >> 24];
  return ((after ^ t.step[index]) << 8) | static_cast<uint8_t>(index ^ b);
}

// Polynomials modulo the CRC's, in its reflected form (bit 31 is x^0).
uint32_t MultModP(uint32_t a, uint32_t b) {
  // The loop ends at the lowest set bit of a; with no bit set it would never end.
  if (a == 0) return 0;
  uint32_t m = 1u << 31;
  uint32_t p = 0;
  for (;;) {
    if (a & m) {
      p ^= b;
      if ((a & (m - 1)) == 0) break;
    }
    m >>= 1;
    // Multiplies b by x: a right shift in reflected form, where a bit that falls off the end is
    // folded back in through the polynomial.
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return p;
}
// x^(8n): what n zero bytes do to a register.
uint32_t ZeroBytesOperator(uint64_t n) {
  uint32_t p = 1u << 31;
  uint32_t square = 1u << 23;  // x^8
  // Square and multiply: square runs through x^8, x^16, x^32 and so on. For n = 5 (binary 101) the
  // factors x^8 and x^32 give x^40.
  while (n != 0) {
    if (n & 1) p = MultModP(square, p);
    square = MultModP(square, square);
    n >>= 1;
  }
  return p;
}
// The CRC of A followed by B from the CRCs of both and B's length.
uint32_t Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  // Takes finished CRCs, as the inversions at start and end cancel out. An empty B (CRC 0, length
  // 0) leaves crcA unchanged, and a crcA of 0 gives crcB, so a running total can start at 0.
  return MultModP(ZeroBytesOperator(lengthB), crcA) ^ crcB;
}

// Sectors [first, first + count) through the reader, in pieces.
template <typename Visit>
void ReadSectors(const DiscAudioReader& reader, int64_t first, uint32_t count, Visit&& visit) {
  // The buffer is reused for each piece, so visit must use or copy the bytes before it returns. A
  // count of 130 is read as 64, 64 and 2 sectors.
  std::vector<uint8_t> buffer(size_t{kReadSectors} * disc::kSectorBytes);
  while (count > 0) {
    const uint32_t n = std::min(count, kReadSectors);
    const std::span<uint8_t> piece(buffer.data(), size_t{n} * disc::kSectorBytes);
    reader(first, n, piece);
    visit(std::span<const uint8_t>(piece));
    first += n;
    count -= n;
  }
}

std::vector<uint8_t> ReadZone(const DiscAudioReader& reader, int64_t first, uint32_t count) {
  std::vector<uint8_t> zone;
  zone.reserve(size_t{count} * disc::kSectorBytes);
  ReadSectors(reader, first, count, [&zone](std::span<const uint8_t> piece) {
    zone.insert(zone.end(), piece.begin(), piece.end());
  });
  return zone;
}

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::string ConfidenceText(const CtdbVerification& v) {
  return "confidence " + std::to_string(v.confidence) + " of " + std::to_string(v.total);
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, std::span<const uint8_t> bytes) {
  const Tables& t = CrcTables();
  // Undoes the final inversion of the previous call, so that pieces can be fed in turn, starting
  // from 0. Empty input gives crc back.
  uint32_t r = ~crc;
  for (const uint8_t b : bytes) r = t.step[(r ^ b) & 0xFF] ^ (r >> 8);
  return ~r;
}

CtdbCrcRange CtdbCrcRangeOf(const CtdbToc& toc) {
  CtdbCrcRange range;
  if (!toc.HasAudio()) return range;
  const uint32_t start = toc.AudioStart();
  const uint32_t sectors = toc.AudioEnd() - start;
  // Sectors lost at both ends together. For 1,003 sectors from LBA 0 the cut is 23 and the range
  // [10, 990), a multiple of 10 long. Up to 29 sectors nothing is left; 30 give the shortest
  // range, 10 sectors.
  const uint32_t cut = 2 * kRangeSectors + sectors % kRangeSectors;
  if (sectors <= cut) return range;
  range.firstLba = start + kRangeSectors;
  range.endLba = start + sectors - (kRangeSectors + sectors % kRangeSectors);
  return range;
}

CtdbCrcs ComputeCtdbCrcs(const DiscAudioReader& reader, const CtdbToc& toc) {
  CtdbCrcs crcs;
  const CtdbCrcRange range = CtdbCrcRangeOf(toc);
  if (range.Empty()) return crcs;

  // Each audio track's part of the range, then the whole as their combination.
  const std::vector<uint32_t> starts = toc.AudioStarts();
  uint64_t wholeBytes = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    // The first part starts at the range and the last one ends with it, so the parts adjoin and
    // add up to the whole range. A track lying wholly in a cut margin becomes empty but still gets
    // an entry, with CRC 0, which keeps the indexes in step with the audio tracks.
    const uint32_t first = std::clamp(i == 0 ? range.firstLba : starts[i], range.firstLba, range.endLba);
    const uint32_t end =
        std::clamp(i + 1 < starts.size() ? starts[i + 1] : range.endLba, range.firstLba, range.endLba);
    uint32_t crc = 0;
    if (end > first) {
      ReadSectors(reader, first, end - first,
                  [&crc](std::span<const uint8_t> piece) { crc = Crc32Update(crc, piece); });
    }
    const uint64_t bytes = end > first ? uint64_t{end - first} * disc::kSectorBytes : 0;
    crcs.disc = Combine(crcs.disc, crc, bytes);
    wholeBytes += bytes;
    crcs.tracks.push_back(crc);
  }

  // The window slides over the frames around both ends, one byte at a time: the register of a
  // fixed-length window loses its oldest byte's share and takes the next byte (or the reverse).
  const std::vector<uint8_t> front =
      ReadZone(reader, int64_t{range.firstLba} - kRangeSectors, 2 * kRangeSectors);
  const std::vector<uint8_t> back =
      ReadZone(reader, int64_t{range.endLba} - kRangeSectors, 2 * kRangeSectors);
  // Shift 0 sits in the middle of each zone, leaving 10 sectors (5,880 frames) on either side, one
  // frame more than the largest shift uses.
  const size_t middle = size_t{kRangeSectors} * disc::kSectorBytes;  // the range's end within each zone
  const uint32_t afterZeros = ZeroBytesOperator(wholeBytes);
  // A register is the XOR of what its initial value contributes and what the bytes contribute. The
  // first part depends only on the window's length, so it is the same at every shift and can be
  // taken out before sliding and put back after.
  const uint32_t initialShare = MultModP(afterZeros, 0xFFFFFFFFu);  // the initial register's share
  const uint32_t oldestShare = ZeroBytesOperator(wholeBytes - 1);   // a byte at the window's start
  std::array<uint32_t, 256> out{};
  // What byte b, as the oldest in the window, still adds to the register after the wholeBytes - 1
  // bytes that follow it. One table makes each slide by a byte a few lookups.
  for (uint32_t b = 0; b < 256; ++b) out[b] = MultModP(oldestShare, CrcTables().step[b]);

  const int32_t k = kCtdbShiftFrames;
  crcs.atShift.assign(size_t(2 * k + 1), 0);
  const uint32_t atZero = ~crcs.disc ^ initialShare;
  crcs.atShift[size_t(k)] = crcs.disc;
  uint32_t lin = atZero;
  for (int32_t shift = 1; shift <= k; ++shift) {
    const size_t at = middle + size_t(shift - 1) * 4;
    // Later by one frame: the oldest byte's share must go before the step, while its weight is
    // still that of out; then the byte just past the window's end enters.
    for (size_t j = 0; j < 4; ++j) lin = Step(lin ^ out[front[at + j]], back[at + j]);
    crcs.atShift[size_t(k + shift)] = ~(lin ^ initialShare);
  }
  lin = atZero;
  for (int32_t shift = 1; shift <= k; ++shift) {
    const size_t at = middle - size_t(shift) * 4;
    // Earlier by one frame, so the bytes run backwards: the newest byte is undone first, then the
    // byte just before the window's start is added as the new oldest one.
    for (size_t j = 4; j-- > 0;) lin = out[front[at + j]] ^ Unstep(lin, back[at + j]);
    crcs.atShift[size_t(k - shift)] = ~(lin ^ initialShare);
  }
  return crcs;
}

CtdbVerification VerifyAgainstCtdb(const DiscAudioReader& reader, const disc::DiscToc& toc,
                                   const std::vector<uint32_t>& ripped, const CtdbAnswer& answer) {
  CtdbVerification v;
  const CtdbToc ctdb = CtdbTocOf(toc);
  v.tocId = CtdbTocId(ctdb);
  v.range = CtdbCrcRangeOf(ctdb);
  // These checks must stay ahead of those on answer.kind: VerifyWithCtdb relies on them to report
  // NotCompared whatever the answer is.
  auto notCompared = [&v](std::string why) {
    v.verdict = CtdbVerdict::NotCompared;
    v.reason = std::move(why);
    return v;
  };
  if (!ctdb.HasAudio()) return notCompared("no audio tracks on this disc");
  for (size_t i = 0; i < ctdb.audioTracks; ++i) {
    const uint32_t number = toc.tracks[ctdb.firstAudio + i].number;
    if (std::find(ripped.begin(), ripped.end(), number) == ripped.end())
      return notCompared("the copy does not hold every audio track");
  }
  if (v.range.Empty()) return notCompared("the audio is too short for the database's checksum");
  if (answer.kind == CtdbAnswerKind::Unavailable) {
    v.verdict = CtdbVerdict::Unavailable;
    v.reason = answer.reason;
    return v;
  }
  if (answer.kind == CtdbAnswerKind::NotPresent) {
    v.verdict = CtdbVerdict::NotInDatabase;
    return v;
  }

  // The audio is read only from here on, so the returns above cost no disc access.
  const CtdbCrcs crcs = ComputeCtdbCrcs(reader, ctdb);
  v.crc = crcs.disc;
  v.entries = answer.entries.size();
  for (const CtdbEntry& entry : answer.entries) v.total += entry.confidence;
  // Several entries may hold the same CRC; their confidences add up, and 0 stands for no match.
  auto confidenceAt = [&](uint32_t crc) {
    uint32_t sum = 0;
    for (const CtdbEntry& entry : answer.entries) {
      if (entry.crc32 == crc) sum += entry.confidence;
    }
    return sum;
  };
  v.verdict = CtdbVerdict::NotAccurate;
  if (const uint32_t c = confidenceAt(crcs.disc); c > 0) {
    v.verdict = CtdbVerdict::Accurate;
    v.confidence = c;
  } else {
    // The nearest shift first: another pressing is mostly a few samples away.
    for (int32_t d = 1; d <= kCtdbShiftFrames && v.verdict == CtdbVerdict::NotAccurate; ++d) {
      // Tries +1, -1, +2, -2 and so on, so at equal distance the later window wins. The break
      // leaves only this inner loop; the changed verdict ends the outer one.
      for (const int32_t shift : {d, -d}) {
        const uint32_t shifted = confidenceAt(crcs.atShift[size_t(shift + kCtdbShiftFrames)]);
        if (shifted == 0) continue;
        v.verdict = CtdbVerdict::AccurateAtOffset;
        v.offset = shift;
        v.confidence = shifted;
        break;
      }
    }
  }
  for (size_t i = 0; i < ctdb.audioTracks; ++i) {
    CtdbTrackResult track;
    track.trackNumber = toc.tracks[ctdb.firstAudio + i].number;
    track.crc = crcs.tracks[i];
    for (const CtdbEntry& entry : answer.entries) {
      // Only a list with one checksum per audio track can be indexed by i. Tracks are compared at
      // shift 0 alone, so a disc that matches at an offset may still show tracks without a match.
      if (entry.trackCrcs.size() != ctdb.audioTracks) continue;
      track.compared = true;
      if (entry.trackCrcs[i] == track.crc) {
        track.matches = true;
        track.confidence += entry.confidence;
      }
    }
    v.tracks.push_back(track);
  }
  return v;
}

CtdbVerification VerifyWithCtdb(const DiscAudioReader& reader, const disc::DiscToc& toc,
                                const std::vector<uint32_t>& ripped, const CtdbSettings& settings) {
  const CtdbToc ctdb = CtdbTocOf(toc);
  // Nothing is asked of the database for a copy it could not judge.
  CtdbAnswer answer;
  answer.kind = CtdbAnswerKind::NotPresent;
  // NotPresent makes this call return before it reads any audio, so it tests only the track list
  // and the range.
  const CtdbVerification precheck = VerifyAgainstCtdb(reader, toc, ripped, answer);
  if (precheck.verdict == CtdbVerdict::NotCompared) return precheck;
  return VerifyAgainstCtdb(reader, toc, ripped, LookupCtdb(ctdb, settings));
}

bool CtdbDiscMatches(const CtdbVerification& v) {
  return v.verdict == CtdbVerdict::Accurate || v.verdict == CtdbVerdict::AccurateAtOffset;
}

bool CtdbTrackMatches(const CtdbVerification& v, uint32_t trackNumber) {
  for (const CtdbTrackResult& track : v.tracks) {
    // A match of the whole disc vouches for each listed track, even one whose own checksum was not
    // found. A number that is not listed is false in any case.
    if (track.trackNumber == trackNumber) return CtdbDiscMatches(v) || track.matches;
  }
  return false;
}

std::string CtdbVerdictWord(CtdbVerdict verdict) {
  switch (verdict) {
    case CtdbVerdict::Accurate:
      return "accurate";
    case CtdbVerdict::AccurateAtOffset:
      return "accurate-at-offset";
    case CtdbVerdict::NotAccurate:
      return "not-accurate";
    case CtdbVerdict::NotInDatabase:
      return "not-in-database";
    case CtdbVerdict::Unavailable:
      return "unavailable";
    case CtdbVerdict::NotCompared:
      break;
  }
  return "not-compared";
}

std::string CtdbVerdictText(const CtdbVerification& v) {
  switch (v.verdict) {
    case CtdbVerdict::Accurate:
      return "Accurately ripped (" + ConfidenceText(v) + ")";
    case CtdbVerdict::AccurateAtOffset: {
      char shift[16];
      // The plus sign is forced, so a shift of 12 reads "+12".
      std::snprintf(shift, sizeof shift, "%+d", v.offset);
      return "Accurately ripped at offset " + std::string(shift) + " frames, another pressing (" +
             ConfidenceText(v) + ")";
    }
    case CtdbVerdict::NotAccurate:
      return "Not accurate: the database holds other audio (" + std::to_string(v.entries) +
             (v.entries == 1 ? " entry" : " entries") + ", confidence " + std::to_string(v.total) + ")";
    case CtdbVerdict::NotInDatabase:
      return "Not compared: the disc is not in the database";
    case CtdbVerdict::Unavailable:
      return "Not compared: no answer from the database (" + v.reason + ")";
    case CtdbVerdict::NotCompared:
      break;
  }
  return "Not compared: " + v.reason;
}

std::vector<std::string> CtdbVerificationLines(const CtdbVerification& v) {
  std::vector<std::string> lines;
  lines.push_back("=== CUETools Database Verification ===");
  if (!v.tocId.empty()) lines.push_back("  CTDB TOC ID: " + v.tocId);
  const bool compared = v.verdict == CtdbVerdict::Accurate || v.verdict == CtdbVerdict::AccurateAtOffset ||
                        v.verdict == CtdbVerdict::NotAccurate;
  if (compared) {
    // endLba is exclusive, so the range [10, 990) is printed as 10-989.
    lines.push_back("  Disc CRC32 " + Hex8(v.crc) + " over LBA " + std::to_string(v.range.firstLba) + "-" +
                    std::to_string(v.range.endLba - 1));
    for (const CtdbTrackResult& track : v.tracks) {
      if (!track.compared) continue;
      char label[32];
      std::snprintf(label, sizeof label, "  Track %2u: CRC32 ", track.trackNumber);
      lines.push_back(label + Hex8(track.crc) +
                      (track.matches ? ", matches (confidence " + std::to_string(track.confidence) + ")"
                                     : ", no entry holds it"));
    }
  }
  lines.push_back("  CTDB: " + CtdbVerdictText(v));
  return lines;
}

}  // namespace kestrune::identity
