// The AccurateRip checksums (v1 and v2) and the CRC32 of every ripped audio track; the v1 sums are
// printed so that the user can compare the rip with the database, all of them go to the rip log. Computed
// over the audio as it is saved (after the read-offset correction), because the database holds the checksums
// of offset-corrected audio. The same pass over the image takes the audio hashes of the disc fingerprint.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "identity/accuraterip.hpp"
#include "identity/fingerprint.hpp"
#include "rip/image_store.hpp"

namespace kestrune::rip {

// The v1 and v2 track checksums taken sector by sector, so no track has to be copied into one
// buffer: the same values as identity::AccurateRipTrackCrc (v1) and identity::AccurateRipAccumulator
// over the whole track.
class TrackCrcAccumulator {
 public:
  TrackCrcAccumulator(uint64_t trackFrames, bool firstTrack, bool lastTrack);
  void Add(std::span<const uint8_t> audio);  // whole frames of 4 bytes, in track order
  uint32_t Crc() const { return crc_; }
  uint32_t CrcV2() const { return crcV2_; }

 private:
  identity::CountedFrames counted_;
  uint64_t position_ = 0;
  uint32_t crc_ = 0;
  uint32_t crcV2_ = 0;
};

// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF), the one ZIP and other rippers' logs print, taken piece by piece.
class Crc32 {
 public:
  void Add(std::span<const uint8_t> bytes);
  uint32_t Value() const { return ~state_; }

 private:
  uint32_t state_ = 0xFFFFFFFFu;
};

struct TrackChecksum {
  uint32_t trackNumber = 0;
  uint32_t crc = 0;    // AccurateRip v1
  uint32_t crcV2 = 0;  // AccurateRip v2
  uint32_t crc32 = 0;  // CRC-32 of every byte of the track's audio in the image (its pregap too)
};

// The one walk over the stored image: for each planned audio track, in order, begin(planIndex,
// layout) and then sector(index in the image, k within the track's stored sectors, audio) for
// each of its sectors that the image holds. Reads the files in windows; false when a read fails.
struct StoredAudioVisitor {
  std::function<void(size_t planIndex, const disc::StoredTrack& layout)> begin;
  std::function<void(size_t index, size_t k, std::span<const uint8_t> audio)> sector;
};
[[nodiscard]] bool WalkStoredAudio(ImageStore& store, const StoredAudioVisitor& visitor);

struct ImageSums {
  std::vector<TrackChecksum> checksums;  // one per ripped audio track
  identity::AudioHashes audio;           // the fingerprint's hashes of the image
};
// One pass over the image; nullopt when it cannot be read back.
std::optional<ImageSums> ComputeImageSums(const disc::DiscToc& toc, ImageStore& store);

// Prints "=== AccurateRip CRC Verification ===" and a "Track NN: CRC = xxxxxxxx" line per track.
void PrintTrackChecksums(const std::vector<TrackChecksum>& checksums);

}  // namespace kestrune::rip
