// AccurateRip: the disc identifiers the database files a disc under, the address of its dBAR file,
// the parser of that file and the track checksums (v1 and v2).
//
// Everything here must agree with the database bit for bit: its identifiers count audio tracks
// only, and its checksums leave out 2,939 frames at the start of the first audio track and 2,940
// at the end of the last.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_toc.hpp"

namespace kestrune::identity {

struct AccurateRipDiscIds {
  int32_t trackCount = 0;  // audio tracks
  uint32_t id1 = 0;
  uint32_t id2 = 0;
  uint32_t cddbId = 0;  // the freedb identifier over all tracks, data tracks included
};

inline bool operator==(const AccurateRipDiscIds& a, const AccurateRipDiscIds& b) {
  return a.trackCount == b.trackCount && a.id1 == b.id1 && a.id2 == b.id2 && a.cddbId == b.cddbId;
}

// One audio track as the database sees it: its 1-based position among the audio tracks and the
// sectors [start, end) that its checksum covers.
struct AccurateRipTrack {
  uint32_t position = 0;
  uint32_t number = 0;  // the track number of the TOC
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive
  uint32_t Sectors() const { return end > start ? end - start : 0; }
};

// The audio tracks of a disc, in disc order: the one definition of the sectors a track's
// AccurateRip checksums cover, for the copy's sums, the verification, the frame-450 search and
// the offset calibration alike. A track runs from its INDEX 01 to the next track's INDEX 01, the
// next track's pregap included, as the database sums it; before a track of a later session it
// ends that start less the 11,400 frames of lead-out and lead-in between sessions; before a data
// track of its own session it ends where that track's pregap of data sectors begins; the last
// track ends at the disc's lead-out.
std::vector<AccurateRipTrack> AccurateRipTracks(const disc::DiscToc& toc);

// freedb identifier over every track of the TOC.
uint32_t CddbDiscId(const disc::DiscToc& toc);

// The identifiers: audio tracks only, numbered 1, 2, ... in disc order, with the lead-out of the
// whole disc; the CDDB field is CddbDiscId. All zero for a disc without audio tracks.
AccurateRipDiscIds AccurateRipDiscIdsOf(const disc::DiscToc& toc);

// "nnn-xxxxxxxx-xxxxxxxx-xxxxxxxx" (track count in at least three digits, then ID1, ID2, CDDB).
std::string AccurateRipIdString(const AccurateRipDiscIds& ids);
// The reverse; nullopt unless the text is exactly that pattern with a track count of 1 to 99.
std::optional<AccurateRipDiscIds> ParseAccurateRipIdString(std::string_view text);

// "/accuraterip/c/b/a/dBAR-nnn-id1-id2-cddb.bin": the directories are the lowest three hexadecimal
// digits of ID1, least significant first.
std::string DbarPath(const AccurateRipDiscIds& ids);

// ---- The dBAR file ----

struct DbarEntry {
  uint8_t confidence = 0;
  uint32_t crc = 0;
  uint32_t frame450Crc = 0;  // long form only
};

// One pressing of the disc.
struct DbarRecord {
  AccurateRipDiscIds header;
  std::vector<DbarEntry> entries;  // one per track
};

struct DbarFile {
  uint32_t entrySize = 0;           // 9 (long form) or 5 (short form); 0 when refused
  std::vector<DbarRecord> records;  // whole records whose header names the expected disc
  size_t trailingBytes = 0;         // bytes after the last whole record (a cut or foreign record)
  std::string error;                // why the file was refused; empty when accepted
  bool ok() const { return error.empty(); }
};

inline constexpr uint32_t kDbarHeaderBytes = 13;
inline constexpr uint32_t kDbarLongEntryBytes = 9;
inline constexpr uint32_t kDbarShortEntryBytes = 5;
// A dBAR file of 99 tracks and hundreds of pressings is still far below this.
inline constexpr size_t kMaxDbarBytes = 256 * 1024;

// Parses the database's answer for the disc `expected`. The entry form is chosen from the length
// (a whole number of long records, else of short records, else the long form when one long record
// fits, else the short form when the next short record's header follows). The file is refused
// unless its first record is whole and its header names the expected disc; later records are kept
// while they are whole and name the same disc.
DbarFile ParseDbar(std::span<const uint8_t> bytes, const AccurateRipDiscIds& expected);

// ---- Track checksums ----

// Frames skipped at the start of the first audio track (5 sectors less one frame, as the
// database computes it) and at the end of the last.
inline constexpr uint32_t kFirstTrackSkippedFrames = 5 * disc::kFramesPerSector - 1;
inline constexpr uint32_t kLastTrackSkippedFrames = 5 * disc::kFramesPerSector;

// Frame positions [from, to) of a track of `frames` stereo frames that its checksum counts.
struct CountedFrames {
  uint64_t from = 0;
  uint64_t to = 0;
};
inline CountedFrames AccurateRipCountedFrames(uint64_t frames, bool firstTrack, bool lastTrack) {
  CountedFrames c{0, frames};
  if (firstTrack) c.from = kFirstTrackSkippedFrames;
  if (lastTrack) c.to = frames >= kLastTrackSkippedFrames ? frames - kLastTrackSkippedFrames : 0;
  return c;
}

// AccurateRip v1 checksum of a track's stereo frames (4 bytes each, read as one little-endian
// 32-bit value; trailing bytes of an incomplete frame are ignored): the sum of position × value
// with the 1-based position counted from the track's first frame, the skipped frames left out.
uint32_t AccurateRipTrackCrc(std::span<const uint8_t> frames, bool firstTrack, bool lastTrack);
// v2: the same products taken in 64 bits, their high and low halves added.
uint32_t AccurateRipTrackCrcV2(std::span<const uint8_t> frames, bool firstTrack, bool lastTrack);

}  // namespace kestrune::identity
