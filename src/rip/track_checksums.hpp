// The AccurateRip checksums (v1 and v2) and the CRC32 of every ripped audio track, printed after the
// copy and written to the rip log from the same record. Computed
// over the audio as it is saved (after the read-offset correction), because the database holds the checksums
// of offset-corrected audio. The same pass over the image takes the audio hashes of the disc fingerprint.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "identity/accuraterip.hpp"
#include "identity/accuraterip_verify.hpp"
#include "identity/fingerprint.hpp"
#include "rip/image_store.hpp"

namespace kestrune::rip {

// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF), the one ZIP and other rippers' logs print, taken piece by piece (by zlib, whose
// crc32 takes several bytes a step: a byte-by-byte table was most of a copy's CPU time).
class Crc32 {
 public:
  void Add(std::span<const uint8_t> bytes);
  uint32_t Value() const { return value_; }

 private:
  uint32_t value_ = 0;  // the CRC of the bytes so far, final XOR applied (zlib's running form)
};

// The figures of one ripped audio track. The two kinds cover different sectors: the CRC32 those of
// the track in the image, the AccurateRip sums the track's range in the table of contents.
struct TrackChecksum {
  uint32_t trackNumber = 0;
  uint32_t crc = 0;       // AccurateRip v1
  uint32_t crcV2 = 0;     // AccurateRip v2
  uint32_t crc32 = 0;     // CRC-32 of every byte the image holds of the track (its pregap too)
  uint32_t firstLba = 0;  // the track's sectors in the image, [firstLba, lastLba]: what the CRC32 covers
  uint32_t lastLba = 0;
  identity::AccurateRipTrack accurateRip;  // what v1 and v2 cover (identity::AccurateRipTracks)
  uint32_t missingSectors = 0;             // of that range, not in the image: counted as silence
};

// "AccurateRip v1 xxxxxxxx, v2 xxxxxxxx, CRC32 xxxxxxxx"; with the ranges, each figure is followed
// by the sectors it covers (" over LBA a-b"), and a range the image does not hold whole says so.
std::string ChecksumText(const TrackChecksum& checksum, bool withRanges);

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
// One pass over the image; nullopt when it cannot be read back. The AccurateRip sums are taken
// from the sectors of each track's range by their LBA, whichever track of the image holds them
// (a track's range ends with the next track's pregap).
std::optional<ImageSums> ComputeImageSums(const disc::DiscToc& toc, ImageStore& store);

// The AccurateRip sums of every track of the disc (identity::AccurateRipTracks), fed sector by
// sector in LBA order as a read goes forward. A sector read at LBA L holds the frames the offset
// correction will put at 588 L - offset, so each piece is summed at that place of the track whose
// range holds it.
class StreamingSums {
 public:
  StreamingSums(std::vector<identity::AccurateRipTrack> tracks, int32_t offset);
  void AddSector(uint32_t lba, std::span<const uint8_t> audio);
  identity::TrackCrcPair Of(size_t track) const { return {sums_[track].V1(), sums_[track].V2()}; }
  // The frames of the track's range summed so far.
  uint64_t FramesOf(size_t track) const { return frames_[track]; }

 private:
  std::vector<identity::AccurateRipTrack> tracks_;
  int32_t offset_;
  std::vector<identity::AccurateRipAccumulator> sums_;
  std::vector<uint64_t> frames_;
  size_t next_ = 0;
};

// The sums of ComputeImageSums taken as a copy stores its sectors, so that an image nothing
// changes after its sectors were stored is not read back for them. It follows the store (see
// ImageStore::SetObserver) and gives up when a stored sector changes, a planned one is left out or
// the sectors come in another order; the sums are then read back as before.
class StreamedImageSums {
 public:
  StreamedImageSums(const disc::DiscToc& toc, const std::vector<disc::PlannedTrack>& plan);
  ~StreamedImageSums();
  StreamedImageSums(const StreamedImageSums&) = delete;
  StreamedImageSums& operator=(const StreamedImageSums&) = delete;
  // The audio of the next stored sector, of planned track planIndex at lba.
  void Stored(size_t planIndex, uint32_t lba, std::span<const uint8_t> audio);
  // A stored sector changed, or one of the plan is not in the image.
  void Changed() { valid_ = false; }
  // The sums, when the image holds every planned sector as it was handed over.
  std::optional<ImageSums> Result(const ImageStore& store) const;

  class Summer;  // the summing itself, which the pass over the image uses too

 private:
  const std::vector<disc::PlannedTrack>& plan_;
  std::unique_ptr<Summer> summer_;
  bool valid_ = true;
  size_t planIndex_ = 0;
  uint32_t nextLba_ = 0;
  size_t index_ = 0;  // of the next sector in the image
  bool started_ = false;
};

// The streamed sums where they hold, otherwise those of one pass over the image.
std::optional<ImageSums> ImageSumsOf(const disc::DiscToc& toc, ImageStore& store,
                                     const StreamedImageSums* streamed);

// Prints "=== Track Checksums ===" and a "Track NN: " ChecksumText line per track.
void PrintTrackChecksums(const std::vector<TrackChecksum>& checksums);

}  // namespace kestrune::rip
