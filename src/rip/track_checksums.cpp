/*
 * Computes the checksums of an image's audio tracks: CRC32, AccurateRip v1 and v2, and the audio
 * hashes. Two routes feed the same Summer: StreamedImageSums takes sectors while they are being
 * stored, and ComputeImageSums reads them back through WalkStoredAudio. The streamed route demands
 * an unbroken run through the plan and gives no result otherwise, in which case ImageSumsOf falls
 * back to reading the image. Inside the Summer, CRC32 follows the track that holds a sector in the
 * image, while AccurateRip follows the sector's LBA. Sectors must arrive in rising order, because
 * the track cursors move forward only.
 */
#include "rip/track_checksums.hpp"

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <utility>

#include "drive/bytes.hpp"
#include "identity/accuraterip_verify.hpp"
#include "platform/number_text.hpp"

namespace kestrune::rip {

namespace {

using platform::Hex8;

// Sectors read back from the image at a time; the window buffer is sized from it.
constexpr size_t kWindowSectors = 64;
// Signed, because a frame position minus a read offset can fall below zero.
constexpr int64_t kFrames = disc::kFramesPerSector;

}  // namespace

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Crc32::Add tests this macro, so other compilers and processors build with the zlib path alone.
// The target attribute below enables the instructions for single functions, which is why HasClmul
// must be asked before FoldCrc32 is called.
#define KESTRUNE_CRC32_CLMUL 1
// The CRC of whole 16-byte blocks (at least 64 bytes) by carry-less multiplication: four lanes
// folded 64 bytes a step, then into one, then reduced (Barrett) to 32 bits. `crc` and the result
// are the register as the bit-by-bit definition keeps it (no final XOR). The constants are the
// powers of x modulo the reflected polynomial that each fold distance needs.
#define KESTRUNE_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
KESTRUNE_CLMUL_TARGET inline __m128i Load(const uint8_t* at) {
  // An unaligned load, since the caller's bytes may start at any address.
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// x carried forward by the distance that k holds, plus the block that lies there.
KESTRUNE_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  // Selector 0x00 multiplies the two low halves and 0x11 the two high halves. Each half has its
  // own constant because the halves lie 64 bits apart.
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

KESTRUNE_CLMUL_TARGET uint32_t FoldCrc32(const uint8_t* data, size_t length, uint32_t crc) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
  __m128i x1 = Load(data);
  __m128i x2 = Load(data + 16);
  __m128i x3 = Load(data + 32);
  __m128i x4 = Load(data + 48);
  // The incoming register is mixed into the first four bytes, which makes this call continue the
  // CRC of earlier data.
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  data += 64;
  length -= 64;
  // For 160 bytes, 64 are loaded above, one round here takes 64 more, and the 16-byte loop below
  // takes the remaining 32. A tail shorter than 16 bytes would be ignored, so the caller must not
  // pass one.
  for (; length >= 64; data += 64, length -= 64) {
    x1 = Fold(x1, k, Load(data));
    x2 = Fold(x2, k, Load(data + 16));
    x3 = Fold(x3, k, Load(data + 32));
    x4 = Fold(x4, k, Load(data + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  // The lanes lie 16 bytes apart with x1 the earliest, so they must be folded in this order with
  // the constants for a 16-byte step.
  x1 = Fold(x1, k, x2);
  x1 = Fold(x1, k, x3);
  x1 = Fold(x1, k, x4);
  for (; length >= 16; data += 16, length -= 16) x1 = Fold(x1, k, Load(data));
  // 128 bits to 64, then Barrett reduction to 32.
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  // Selector 0x10 multiplies the low half of x1 by the high half of k, which still holds k3k4; the
  // result is added to the upper half moved down.
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x00), x2);
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  // The first product gives the quotient and the second the matching multiple of the polynomial.
  // XORing that multiple away leaves the remainder in the second 32-bit word, which is the one
  // extracted.
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasClmul() {
  // Asked once and kept. Both features are required because the folding functions are compiled for
  // both.
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

// Continues the CRC over successive calls, so a track can be added sector by sector. value_ holds
// the finished form that zlib uses; the folding code wants the raw register, hence the inversion
// on the way in and out.
void Crc32::Add(std::span<const uint8_t> bytes) {
  // An empty span may have a null pointer, for which zlib returns its initial value and would wipe
  // the running CRC.
  if (bytes.empty()) return;
#ifdef KESTRUNE_CRC32_CLMUL
  // zlib's crc32 takes a few bytes a step; the processor's carry-less multiply folds 64 at once
  // (the track CRC32 was the largest share of a burst copy's CPU).
  if (bytes.size() >= 64 && HasClmul()) {
    // Rounds down to a multiple of 16: of 100 bytes, 96 are folded and the last 4 go to zlib.
    const size_t whole = bytes.size() & ~size_t{15};
    value_ = ~FoldCrc32(bytes.data(), whole, ~value_);
    bytes = bytes.subspan(whole);
    if (bytes.empty()) return;
  }
#endif
  value_ = static_cast<uint32_t>(crc32_z(value_, bytes.data(), bytes.size()));
}

// Visits the stored audio in image order, handing over each sector's index in the image and its
// index within the track. The spans point into a reused window, so a visitor must not keep them. A
// failed read returns false after some sectors may already have been visited, so the caller has to
// discard what it gathered.
bool WalkStoredAudio(ImageStore& store, const StoredAudioVisitor& visitor) {
  const std::vector<disc::PlannedTrack>& plan = store.Plan();
  const std::vector<disc::StoredTrack> layout = disc::LayOutStoredTracks(plan, store.LeftOut());
  std::vector<uint8_t> window(kWindowSectors * disc::kSectorBytes);
  for (size_t p = 0; p < plan.size(); ++p) {
    // Data tracks are passed over, yet they still occupy indices, so the image index can jump
    // between audio tracks.
    if (!plan[p].track->audio) continue;
    if (visitor.begin) visitor.begin(p, layout[p]);
    const size_t first = layout[p].firstIndex;
    // Limits the walk to what was really stored: after a run that ended early, a later track may
    // have few sectors or none.
    const size_t end = std::min<size_t>(first + layout[p].sectors, store.Stored());
    for (size_t at = first; at < end;) {
      const size_t count = std::min(kWindowSectors, end - at);
      if (!store.ReadAudio(at, count, window)) return false;
      for (size_t k = 0; k < count; ++k) {
        visitor.sector(at + k, at + k - first,
                       std::span<const uint8_t>(window).subspan(k * disc::kSectorBytes, disc::kSectorBytes));
      }
      at += count;
    }
  }
  return true;
}

// Sets up one accumulator for each track, with its length in frames and flags for the first and
// last position, which AccurateRip treats specially. The sizes are taken from tracks_, as the
// parameter has been moved from.
StreamingSums::StreamingSums(std::vector<identity::AccurateRipTrack> tracks, int32_t offset)
    : tracks_(std::move(tracks)), offset_(offset), frames_(tracks_.size(), 0) {
  for (const identity::AccurateRipTrack& t : tracks_)
    sums_.emplace_back(uint64_t{t.Sectors()} * kFrames, t.position == 1, t.position == tracks_.size());
}

// Splits a sector, shifted by the read offset, among the track ranges it touches. At 588 frames a
// sector, LBA 0 with offset 6 covers frames -6 to 581; for a track starting at 0, the first 24
// bytes are dropped and 582 frames are added at position 0. LBAs must not go backwards, since
// next_ never returns to a range it has passed.
void StreamingSums::AddSector(uint32_t lba, std::span<const uint8_t> audio) {
  const int64_t at = int64_t{lba} * kFrames - offset_;
  while (next_ < tracks_.size() && int64_t{tracks_[next_].end} * kFrames <= at) ++next_;
  for (size_t t = next_; t < tracks_.size() && int64_t{tracks_[t].start} * kFrames < at + kFrames; ++t) {
    const int64_t start = int64_t{tracks_[t].start} * kFrames;
    const int64_t from = std::max(at, start);
    const int64_t to = std::min(at + kFrames, int64_t{tracks_[t].end} * kFrames);
    // An empty range, or one that ends before this sector, has nothing to add.
    if (from >= to) continue;
    // The position is passed along because AccurateRip weights a frame by its place in the track.
    // Frames that never arrive therefore act like zeros.
    sums_[t].AddAt(static_cast<uint64_t>(from - start),
                   audio.subspan(static_cast<size_t>(from - at) * 4, static_cast<size_t>(to - from) * 4));
    frames_[t] += static_cast<uint64_t>(to - from);
  }
}

// The sums of the image's audio tracks from its sectors in image order: each track's CRC32 over
// the sectors the image holds of it, the AccurateRip sums from the sectors of each track's range
// by their LBA (whichever track of the image holds them: a range ends with the next track's
// pregap), and the fingerprint's hashes.
class StreamedImageSums::Summer {
 public:
  // Prepares an entry per planned audio track and looks up its AccurateRip range by both number
  // and start. The offset is 0, so a sector's frames stay whole within the sector-based ranges.
  Summer(const disc::DiscToc& toc, const std::vector<disc::PlannedTrack>& plan)
      : ar_(identity::AccurateRipTracks(toc), 0) {
    const std::vector<identity::AccurateRipTrack> ranges = identity::AccurateRipTracks(toc);
    for (size_t p = 0; p < plan.size(); ++p) {
      const disc::TrackEntry& track = *plan[p].track;
      if (!track.audio) continue;
      Entry entry;
      entry.planIndex = p;
      entry.checksum.trackNumber = track.number;
      entry.checksum.firstLba = plan[p].firstLba;
      entry.checksum.lastLba = plan[p].lastLba;
      // Placeholder with equal start and end, kept when the disc has no matching range.
      entry.checksum.accurateRip = identity::AccurateRipTrack{0, track.number, track.start, track.start};
      for (size_t r = 0; r < ranges.size(); ++r) {
        if (ranges[r].number == track.number && ranges[r].start == track.start) {
          entry.checksum.accurateRip = ranges[r];
          entry.range = r;
        }
      }
      if (!entry.range) {
        // An accumulator of length zero supplies the sums for a track without a range.
        const identity::AccurateRipAccumulator none(0, false, ranges.empty());
        entry.checksum.crc = none.V1();
        entry.checksum.crcV2 = none.V2();
      }
      entries_.push_back(entry);
    }
  }

  // Must be called before the track's sectors, with plan indices that rise. If no entry matches,
  // current_ stops at the end and Sector adds no CRC32.
  void BeginTrack(size_t planIndex, size_t storedSectors) {
    hasher_.BeginTrack(storedSectors);
    while (current_ < entries_.size() && entries_[current_].planIndex != planIndex) ++current_;
  }
  // The audio of stored sector `index`, which the disc holds at lba (none: not known).
  void Sector(size_t index, std::optional<uint32_t> lba, std::span<const uint8_t> audio) {
    hasher_.AddSector(audio, index);
    if (current_ < entries_.size()) entries_[current_].crc32.Add(audio);
    // Without an LBA the sector still counts for the CRC32 and the hashes, but its AccurateRip
    // range will report it as missing.
    if (lba) ar_.AddSector(*lba, audio);
  }

  ImageSums Sums() const {
    ImageSums sums;
    for (const Entry& entry : entries_) {
      TrackChecksum checksum = entry.checksum;
      checksum.crc32 = entry.crc32.Value();
      uint64_t held = 0;
      if (entry.range) {
        const identity::TrackCrcPair pair = ar_.Of(*entry.range);
        checksum.crc = pair.v1;
        checksum.crcV2 = pair.v2;
        held = ar_.FramesOf(*entry.range) / kFrames;
      }
      // If a range has 1000 sectors and 997 arrived, 3 are missing.
      checksum.missingSectors = checksum.accurateRip.Sectors() - static_cast<uint32_t>(held);
      sums.checksums.push_back(checksum);
    }
    sums.audio = hasher_.Hashes();
    return sums;
  }

 private:
  // Data tracks get no entry, so planIndex is kept to tie an entry back to the plan.
  struct Entry {
    size_t planIndex = 0;
    TrackChecksum checksum;
    std::optional<size_t> range;  // among the disc's AccurateRip ranges
    Crc32 crc32;
  };
  StreamingSums ar_;
  std::vector<Entry> entries_;
  identity::AudioHasher hasher_;
  size_t current_ = 0;
};

std::optional<ImageSums> ComputeImageSums(const disc::DiscToc& toc, ImageStore& store) {
  // The spans translate image indices back to LBAs when sectors were left out. With LBA 10 missing
  // from a track at LBA 0, index 9 is LBA 9 but index 10 is LBA 11.
  const std::vector<disc::StoredSpan> spans = disc::StoredSpans(store.Plan(), store.LeftOut());
  StreamedImageSums::Summer summer(toc, store.Plan());
  size_t span = 0;  // the stored span of the sector being walked
  StoredAudioVisitor visitor;
  visitor.begin = [&](size_t p, const disc::StoredTrack& layout) { summer.BeginTrack(p, layout.sectors); };
  visitor.sector = [&](size_t index, size_t, std::span<const uint8_t> audio) {
    // The sector's LBA: the walk goes forward through the image, so through the spans.
    while (span < spans.size() && index >= spans[span].firstIndex + spans[span].count) ++span;
    std::optional<uint32_t> lba;
    if (span < spans.size() && index >= spans[span].firstIndex)
      lba = spans[span].firstLba + static_cast<uint32_t>(index - spans[span].firstIndex);
    summer.Sector(index, lba, audio);
  };
  // Sums over a partly read image are dropped.
  if (!WalkStoredAudio(store, visitor)) return std::nullopt;
  return summer.Sums();
}

StreamedImageSums::StreamedImageSums(const disc::DiscToc& toc, const std::vector<disc::PlannedTrack>& plan)
    : plan_(plan), summer_(std::make_unique<Summer>(toc, plan)) {}

// Defined here because unique_ptr can delete a Summer only where that class is complete.
StreamedImageSums::~StreamedImageSums() = default;

// Accepts a sector only if it is the next one of the plan. A gap, a repeat or a wrong track clears
// valid_ for good, and later calls then return at once.
void StreamedImageSums::Stored(size_t planIndex, uint32_t lba, std::span<const uint8_t> audio) {
  if (!valid_) return;
  if (!started_ || planIndex != planIndex_) {
    // A planned track begins: every one before it must be complete, and it starts at its first LBA.
    const bool previousComplete = !started_ || nextLba_ == plan_[planIndex_].lastLba + 1;
    // The bounds test stands before plan_[planIndex] is read, so an index past the plan ends the
    // streaming without touching it.
    if (!previousComplete || planIndex >= plan_.size() || (started_ && planIndex != planIndex_ + 1) ||
        (!started_ && planIndex != 0) || lba != plan_[planIndex].firstLba) {
      valid_ = false;
      return;
    }
    started_ = true;
    planIndex_ = planIndex;
    nextLba_ = lba;
    if (plan_[planIndex].track->audio) summer_->BeginTrack(planIndex, plan_[planIndex].SectorCount());
  }
  if (lba != nextLba_ || lba > plan_[planIndex].lastLba) {
    valid_ = false;
    return;
  }
  // Subchannel bytes may follow the audio and must stay out of the sums. Data sectors are not
  // summed but still advance index_, which keeps it equal to the position in the image.
  if (plan_[planIndex].track->audio) summer_->Sector(index_, lba, audio.first(disc::kSectorBytes));
  ++nextLba_;
  ++index_;
}

std::optional<ImageSums> StreamedImageSums::Result(const ImageStore& store) const {
  const std::optional<uint32_t> total = disc::PlannedTotal(plan_);
  // The three counts must agree and nothing may be left out; a cancelled run or one with skipped
  // sectors gives no streamed sums.
  if (!valid_ || !total || store.Stored() != *total || index_ != *total || !store.LeftOut().empty())
    return std::nullopt;
  return summer_->Sums();
}

// Prefers the sums gathered while copying, which saves reading the image again; streamed may be
// null.
std::optional<ImageSums> ImageSumsOf(const disc::DiscToc& toc, ImageStore& store,
                                     const StreamedImageSums* streamed) {
  if (streamed != nullptr) {
    if (std::optional<ImageSums> sums = streamed->Result(store)) return sums;
  }
  return ComputeImageSums(toc, store);
}

std::string ChecksumText(const TrackChecksum& checksum, bool withRanges) {
  auto range = [](uint32_t first, uint32_t end) {
    // Turns an exclusive end into an inclusive one, so 0 and 100 print as 0-99. An empty range
    // prints its start twice, which also avoids wrapping below zero.
    return " over LBA " + std::to_string(first) + "-" + std::to_string(end > first ? end - 1 : first);
  };
  std::string text = "AccurateRip v1 " + Hex8(checksum.crc) + ", v2 " + Hex8(checksum.crcV2);
  if (withRanges) {
    text += range(checksum.accurateRip.start, checksum.accurateRip.end);
    if (checksum.missingSectors > 0) {
      text += " (" + std::to_string(checksum.missingSectors) +
              (checksum.missingSectors == 1 ? " sector" : " sectors") +
              " of it not in the image, counted as silence)";
    }
    text += ";";
  } else {
    text += ",";
  }
  text += " CRC32 " + Hex8(checksum.crc32);
  if (withRanges) {
    // lastLba is inclusive, while the helper expects an exclusive end.
    text += range(checksum.firstLba, checksum.lastLba + 1);
  } else if (checksum.missingSectors > 0) {
    text += " (" + std::to_string(checksum.missingSectors) +
            (checksum.missingSectors == 1 ? " sector" : " sectors") +
            " of its AccurateRip range not in the image, counted as silence)";
  }
  return text;
}

void PrintTrackChecksums(const std::vector<TrackChecksum>& checksums) {
  std::cout << "\n=== Track Checksums ===\n";
  for (const TrackChecksum& checksum : checksums) {
    char number[16];
    // The number is padded to two places so that the lines align.
    std::snprintf(number, sizeof number, "Track %2u: ", checksum.trackNumber);
    std::cout << number << ChecksumText(checksum, false) << "\n";
  }
}

}  // namespace kestrune::rip
