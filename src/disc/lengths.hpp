// How long a track and a disc are, told the same way on every screen, report and file.
//
// A track runs from its INDEX 01 to the sector before the next track begins (the next track's
// INDEX 00, where its pregap starts) or, for the last track of a session, to the session's
// lead-out: its own pregap and the gap between sessions are no part of it.
//
// A disc's length is that of its audio in the program area: every sector an audio track reads
// from, track 1 from LBA 0 (hidden audio before it included), every other track from its INDEX 00,
// each to its last sector (LastSectorOf). Data tracks and the gap between sessions are left out.
// It is the count of sectors every disc scan reads.
//
// Lengths are shown as m:ss in whole seconds, the frames of a started second left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "disc/disc_toc.hpp"

namespace kestrune::disc {

// The first sector of an audio track's audio: LBA 0 for track 1, else its INDEX 00.
uint32_t FirstSectorOf(const DiscToc& toc, size_t index);

// Sectors of the track from INDEX 01 to its last sector; 0 for a damaged (reversed) range.
uint32_t TrackLengthSectors(const DiscToc& toc, size_t index);

// Sectors of audio in the program area, as above.
uint64_t DiscLengthSectors(const DiscToc& toc);

// Whole seconds of a number of sectors (the frames of a started second left out).
uint64_t LengthSeconds(uint64_t sectors);

// "m:ss" of whole seconds ("3:05", "74:10").
std::string FormatMinutesSeconds(uint64_t seconds);
// "m:ss" of a number of sectors.
std::string FormatLength(uint64_t sectors);

// A position on the disc as CD times are written, "MM:SS:FF" (minutes, seconds, frames of 1/75 s):
// LBA 700 is "00:09:25". Lengths are m:ss (above); positions are this.
std::string FormatPosition(uint64_t lba);

}  // namespace kestrune::disc
