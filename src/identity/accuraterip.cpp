/*
 * Identifies a disc to the AccurateRip database, reads the database's reply and computes the track
 * checksums to compare with it. The table of contents is reduced to its audio tracks, whose
 * positions give two of the ids, while the CDDB id covers data tracks too. The ids then give the
 * text form, the lookup path and the header that reply records must carry. Sums wrap modulo 2^32
 * throughout, as the unsigned arithmetic intends.
 */
#include "identity/accuraterip.hpp"

#include <charconv>
#include <cstdio>

#include "drive/bytes.hpp"

namespace kestrune::identity {

namespace {

uint32_t DigitSum(uint32_t value) {
  uint32_t sum = 0;
  for (; value > 0; value /= 10) sum += value % 10;
  return sum;
}

// The start of a track in whole seconds from 00:00:00.
uint32_t StartSeconds(uint32_t lba) {
  // LBA 0 lies 150 sectors, or 2 seconds, after 00:00:00. The division drops part seconds: LBA
  // 13500 gives 13650 / 75 = 182.
  return (lba + 150) / disc::kSectorsPerSecond;
}

// Accepts exactly eight hex digits in either case. The end check refuses text such as "1234567g",
// where parsing stops early.
std::optional<uint32_t> ParseHex8(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Lays out a record header for comparison: the track count in byte 0, then three little-endian ids
// at offsets 1, 5 and 9.
std::vector<uint8_t> HeaderBytes(const AccurateRipDiscIds& ids) {
  std::vector<uint8_t> header(kDbarHeaderBytes);
  header[0] = static_cast<uint8_t>(ids.trackCount);
  drive::PutLe32(header, 1, ids.id1);
  drive::PutLe32(header, 5, ids.id2);
  drive::PutLe32(header, 9, ids.cddbId);
  return header;
}

// Compares only the bytes present, so a header cut off by the end of the data still matches.
// Callers must check the length themselves where a whole header is needed.
bool HeaderMatches(std::span<const uint8_t> bytes, size_t at, const std::vector<uint8_t>& header) {
  for (size_t i = 0; i < header.size() && at + i < bytes.size(); ++i) {
    if (bytes[at + i] != header[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<AccurateRipTrack> AccurateRipTracks(const disc::DiscToc& toc) {
  std::vector<AccurateRipTrack> tracks;
  for (size_t i = 0; i < toc.tracks.size(); ++i) {
    const disc::TrackEntry& t = toc.tracks[i];
    if (!t.audio) continue;
    AccurateRipTrack track;
    // Position counts audio tracks only, while number is the disc's own: after a data track 1,
    // track 2 has position 1.
    track.position = static_cast<uint32_t>(tracks.size() + 1);
    track.number = t.number;
    track.start = t.start;
    if (i + 1 < toc.tracks.size()) {
      const disc::TrackEntry& next = toc.tracks[i + 1];
      // Enhanced CDs put the data track in a second session; the gap before it is no audio. A
      // data track in the same session begins with a pregap of data sectors, no audio either.
      const bool laterSession = next.session > t.session;
      if (laterSession) {
        // The comparison keeps the subtraction from going below zero when the next session starts
        // too early to hold a full gap.
        track.end = next.start >= disc::kSessionGapFrames ? next.start - disc::kSessionGapFrames : next.start;
      } else if (!next.audio && next.pregapStart < next.start) {
        track.end = next.pregapStart;
      } else {
        track.end = next.start;
      }
    } else {
      track.end = toc.leadOut;
    }
    // A next track or lead-out placed before this start gives an empty track instead of a negative
    // length.
    if (track.end < track.start) track.end = track.start;
    tracks.push_back(track);
  }
  return tracks;
}

// Packs the digit sum modulo 255 into the top byte, the playing seconds into the middle and the
// track count into the low byte. Tracks at LBA 0 and 13500 with lead-out 27000 start at 2 and 182
// seconds: digit sum 2 + 11 = 13, length 362 - 2 = 360, id 0d016802.
uint32_t CddbDiscId(const disc::DiscToc& toc) {
  if (toc.tracks.empty()) return 0;
  uint32_t digitSum = 0;
  for (const disc::TrackEntry& t : toc.tracks) digitSum += DigitSum(StartSeconds(t.start));
  const uint32_t length = StartSeconds(toc.leadOut) - StartSeconds(toc.tracks.front().start);
  return ((digitSum % 255) << 24) | (length << 8) | static_cast<uint32_t>(toc.tracks.size() & 0xFF);
}

AccurateRipDiscIds AccurateRipDiscIdsOf(const disc::DiscToc& toc) {
  AccurateRipDiscIds ids;
  const std::vector<AccurateRipTrack> tracks = AccurateRipTracks(toc);
  if (tracks.empty()) return ids;
  ids.trackCount = static_cast<int32_t>(tracks.size());
  for (const AccurateRipTrack& t : tracks) {
    ids.id1 += t.start;
    // A start of 0 counts as 1, so such a track still contributes. For starts 0 and 13500 and
    // lead-out 27000, id2 is 1 + 27000 + 3 * 27000 = 108001, and id1 is 40500.
    ids.id2 += (t.start == 0 ? 1u : t.start) * t.position;
  }
  ids.id1 += toc.leadOut;
  ids.id2 += toc.leadOut * static_cast<uint32_t>(tracks.size() + 1);
  ids.cddbId = CddbDiscId(toc);
  return ids;
}

std::string AccurateRipIdString(const AccurateRipDiscIds& ids) {
  char text[64];
  std::snprintf(text, sizeof text, "%03d-%08x-%08x-%08x", static_cast<int>(ids.trackCount), ids.id1, ids.id2,
                ids.cddbId);
  return text;
}

std::optional<AccurateRipDiscIds> ParseAccurateRipIdString(std::string_view text) {
  // nnn-xxxxxxxx-xxxxxxxx-xxxxxxxx
  const size_t firstDash = text.find('-');
  // After the count come three dashes and three groups of eight digits, 27 characters. The npos
  // test must precede the length test, where npos + 27 would wrap around to 26.
  if (firstDash < 3 || firstDash == std::string_view::npos || text.size() != firstDash + 27)
    return std::nullopt;
  int count = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + firstDash, count, 10);
  if (ec != std::errc() || end != text.data() + firstDash || count < 1 || count > 99) return std::nullopt;
  if (text[firstDash + 9] != '-' || text[firstDash + 18] != '-') return std::nullopt;
  const auto id1 = ParseHex8(text.substr(firstDash + 1, 8));
  const auto id2 = ParseHex8(text.substr(firstDash + 10, 8));
  const auto cddb = ParseHex8(text.substr(firstDash + 19, 8));
  if (!id1 || !id2 || !cddb) return std::nullopt;
  return AccurateRipDiscIds{count, *id1, *id2, *cddb};
}

std::string DbarPath(const AccurateRipDiscIds& ids) {
  char path[256];
  // The directories are the last three hex digits of id1, lowest first: 00009e34 gives /4/3/e/.
  std::snprintf(path, sizeof path, "/accuraterip/%x/%x/%x/dBAR-%03d-%08x-%08x-%08x.bin", ids.id1 & 0xF,
                (ids.id1 >> 4) & 0xF, (ids.id1 >> 8) & 0xF, static_cast<int>(ids.trackCount), ids.id1,
                ids.id2, ids.cddbId);
  return path;
}

// Works out the entry size from the reply's length, since no field states it, then reads records
// until one is incomplete or has another header.
DbarFile ParseDbar(std::span<const uint8_t> bytes, const AccurateRipDiscIds& expected) {
  DbarFile file;
  if (expected.trackCount < 1 || expected.trackCount > 99) {
    file.error = "no audio tracks to look up";
    return file;
  }
  const size_t n = static_cast<size_t>(expected.trackCount);
  const size_t longRecord = kDbarHeaderBytes + kDbarLongEntryBytes * n;
  const size_t shortRecord = kDbarHeaderBytes + kDbarShortEntryBytes * n;
  const size_t len = bytes.size();
  const std::vector<uint8_t> header = HeaderBytes(expected);

  // Whole multiples are tried first, long before short. With two tracks a record takes 31 or 23
  // bytes, so 46 bytes are two short records; testing only for at least 31 would take them for a
  // long one.
  if (len >= longRecord && len % longRecord == 0) {
    file.entrySize = kDbarLongEntryBytes;
  } else if (len >= shortRecord && len % shortRecord == 0) {
    file.entrySize = kDbarShortEntryBytes;
  } else if (len >= longRecord) {
    file.entrySize = kDbarLongEntryBytes;
  } else if (len >= shortRecord && HeaderMatches(bytes, shortRecord, header)) {
    // A short record followed by the start of the next one; otherwise this is a long record
    // cut short, whose entries would be misread as short ones.
    file.entrySize = kDbarShortEntryBytes;
  } else {
    file.error = len < kDbarHeaderBytes ? "the reply is shorter than a record header"
                                        : "the reply ends inside the first record";
    return file;
  }

  const size_t recordBytes = kDbarHeaderBytes + file.entrySize * n;
  size_t at = 0;
  for (; at + recordBytes <= len; at += recordBytes) {
    // Reading stops at the first foreign header. Records already read are kept, and the rest
    // counts as trailing bytes.
    if (!HeaderMatches(bytes, at, header)) break;
    DbarRecord record;
    record.header = expected;
    record.entries.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const size_t entry = at + kDbarHeaderBytes + i * file.entrySize;
      record.entries[i].confidence = bytes[entry];
      record.entries[i].crc = drive::GetLe32(bytes, entry + 1);
      // In a short entry, offset 5 is already the next entry's confidence byte.
      if (file.entrySize == kDbarLongEntryBytes)
        record.entries[i].frame450Crc = drive::GetLe32(bytes, entry + 5);
    }
    file.records.push_back(std::move(record));
  }
  file.trailingBytes = len - at;
  if (file.records.empty()) {
    file.error = "the record header does not name this disc";
    file.entrySize = 0;
  }
  return file;
}

// Sums each counted frame, read as one 32-bit number, times its 1-based place in the track. Frames
// outside the counted range are left out but still advance the multiplier.
uint32_t AccurateRipTrackCrc(std::span<const uint8_t> frames, bool firstTrack, bool lastTrack) {
  const CountedFrames c = AccurateRipCountedFrames(frames.size() / 4, firstTrack, lastTrack);
  uint32_t crc = 0;
  for (uint64_t k = c.from; k < c.to; ++k)
    crc += static_cast<uint32_t>(k + 1) * drive::GetLe32(frames, 4 * k);
  return crc;
}

uint32_t AccurateRipTrackCrcV2(std::span<const uint8_t> frames, bool firstTrack, bool lastTrack) {
  const CountedFrames c = AccurateRipCountedFrames(frames.size() / 4, firstTrack, lastTrack);
  uint32_t crc = 0;
  for (uint64_t k = c.from; k < c.to; ++k) {
    // Widened before multiplying to keep the upper half, which the first version drops. Frame
    // 80000001h at k = 1 gives 100000002h: this sum gains 2 + 1 = 3, the first version's only 2.
    const uint64_t product = uint64_t{static_cast<uint32_t>(k + 1)} * drive::GetLe32(frames, 4 * k);
    crc += static_cast<uint32_t>(product) + static_cast<uint32_t>(product >> 32);
  }
  return crc;
}

}  // namespace kestrune::identity
