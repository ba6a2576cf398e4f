// Each audio track's INDEX 00 found from the Q subchannel around its start, and audible audio
// hidden before track 1 (in its pregap).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "disc/disc_toc.hpp"
#include "drive/qsub.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::disc {

// Sets pregapStart of track 1 and of each audio track after it (selected session only), lowers
// the end of the track before each pregap, prints one line per track. A cancel (flag or ESC)
// between tracks ends the program.
void ScanPregaps(drive::ScsiDrive& drive, DiscToc& toc);

// Looks for audible audio from LBA 150 before track 1; prints the result and, when found, sets
// track 1's pregapStart to 150 and returns true.
bool DetectHiddenTrack(drive::ScsiDrive& drive, DiscToc& toc);

// ---- The search itself, on any source of Q readings ----

using QReader = std::function<drive::QResult(int32_t lba)>;

// First LBA of INDEX 00 of `track` in [windowStart, start): coarse single reads every 15 frames,
// a voted fine search for a run of at least 3 index-0 hits, then a step back of up to 8 frames.
// A catalogue or ISRC frame with the P flag set just before a hit counts as a hit; other such
// frames neither break nor extend a run. nullopt when there is no candidate.
std::optional<uint32_t> FindIndex0(const QReader& single, const QReader& voted, uint32_t track,
                                   uint32_t windowStart, uint32_t start);

// A sector is audible when any sample's magnitude is above 100.
bool SectorIsAudible(std::span<const uint8_t> audio2352);

// "M:SS.FF" of a length in frames (the hidden-track line).
std::string FormatHiddenLength(uint32_t frames);
// "M:SS" of a pregap (frames / 75 and frames mod 75, as the pregap lines show it).
std::string FormatPregap(uint32_t frames);

}  // namespace kestrune::disc
