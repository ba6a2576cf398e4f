// Read-offset correction: the drive delivers audio shifted by a fixed number of stereo frames;
// the image must hold every sample where the table of contents puts it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "disc/disc_toc.hpp"

namespace kestrune::rip {

// Reads the 2,352 audio bytes of one sector as the drive delivers them (with its read offset);
// false when the drive cannot (a data sector, the lead-in or lead-out of a drive that cannot read
// there).
using EdgeSectorReader = std::function<bool(int32_t lba, std::span<uint8_t> audio)>;

// Shifts the audio of the sector list by readOffset stereo frames, in place: a positive offset
// moves it toward the start. The shift runs across every stretch of audio that lies contiguously
// on the disc (pregaps and track boundaries included); data sectors are never moved, and a
// stretch ends where the rip left sectors out (skipped pregaps, another session). The samples that
// come from beyond a stretch are read with readEdge from the sectors next to it, and are silence
// where that read is not possible. The 96 subchannel bytes of a sector stay where they were read.
void ApplyReadOffset(disc::DiscToc& toc, const EdgeSectorReader& readEdge = {});

}  // namespace kestrune::rip
