// The AccurateRip checksum of every ripped audio track, printed so that the user can compare the
// rip with the database. Computed over the audio as it is saved (after the read-offset
// correction), because the database holds the checksums of offset-corrected audio.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "disc/disc_toc.hpp"
#include "identity/accuraterip.hpp"

namespace kestrune::rip {

// The v1 track checksum taken sector by sector, so no track has to be copied into one buffer:
// the same value as identity::AccurateRipTrackCrc over the whole track.
class TrackCrcAccumulator {
 public:
  TrackCrcAccumulator(uint64_t trackFrames, bool firstTrack, bool lastTrack);
  void Add(std::span<const uint8_t> audio);  // whole frames of 4 bytes, in track order
  uint32_t Crc() const { return crc_; }

 private:
  identity::CountedFrames counted_;
  uint64_t position_ = 0;
  uint32_t crc_ = 0;
};

struct TrackChecksum {
  uint32_t trackNumber = 0;
  uint32_t crc = 0;
};

// One checksum per ripped audio track, walking the sector list the way the image writer does.
std::vector<TrackChecksum> ComputeTrackChecksums(const disc::DiscToc& toc);

// Prints "=== AccurateRip CRC Verification ===" and a "Track NN: CRC = xxxxxxxx" line per track.
void PrintTrackChecksums(const disc::DiscToc& toc);

}  // namespace kestrune::rip
