// Read-offset correction: the drive delivers audio shifted by a fixed number of stereo frames;
// the image must hold every sample where the table of contents puts it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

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
// False when the image's files cannot be read or written.
[[nodiscard]] bool ApplyReadOffset(ImageStore& store, int32_t offset, const EdgeSectorReader& readEdge = {});

}  // namespace kestrune::rip
