// Read-offset correction: the drive delivers audio shifted by a fixed number of stereo frames;
// the image must hold every sample where the table of contents puts it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "rip/image_store.hpp"

namespace kestrune::rip {

// Reads the 2,352 audio bytes of one sector as the drive delivers them (with its read offset);
// false when the drive cannot (a data sector, the lead-in or lead-out of a drive that cannot read
// there).
using EdgeSectorReader = std::function<bool(int32_t lba, std::span<uint8_t> audio)>;

// Shifts the audio of the stored image by `offset` stereo frames, in place in its files: a
// positive offset moves it toward the start. The shift runs across every stretch of audio that
// lies contiguously on the disc (pregaps and track boundaries included); data sectors are never
// moved, and a stretch ends where the rip left sectors out (skipped pregaps, another session). The
// samples that come from beyond a stretch are read with readEdge from the sectors next to it, and
// are silence where that read is not possible. The subchannel stays where it was read. The image
// is worked through in small windows, so the correction needs little memory whatever the disc.
// False when the image's files cannot be read or written. `filled`, when given, receives every
// sector beside the image whose samples the shift needed and the drive did not give.
struct EdgeFill {
  int32_t lba = 0;       // the sector beside the image that could not be read
  uint32_t samples = 0;  // stereo frames of it the image needed, stored as silence
  bool atStart = false;  // before the image's audio (a negative offset), else after it
};
[[nodiscard]] bool ApplyReadOffset(ImageStore& store, int32_t offset, const EdgeSectorReader& readEdge = {},
                                   std::vector<EdgeFill>* filled = nullptr);

// Samples of all the fills.
uint64_t FilledSamples(const std::vector<EdgeFill>& filled);

// The fills in words for the verdict and the rip log: how many samples are silence, where, and
// why ("472 samples at the start filled with silence: with the read offset of -472 they come
// from LBA -1, in the lead-in, which this drive cannot read"). leadOut: the disc's. "" for none.
std::string EdgeFillWords(const std::vector<EdgeFill>& filled, int32_t offset, uint32_t leadOut);

}  // namespace kestrune::rip
