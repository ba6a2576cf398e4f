// The P-W subchannel of a virtual disc's sectors as a pressed disc carries it.
//
// P: the pause flag, set in pregaps (index 0) and the lead-in, alternating at 2 Hz in the lead-out.
// Q: position frames (ADR 1: control, track and index in BCD, relative time counting down through a
// pregap and up from INDEX 01, absolute time), in the lead-in the TOC (POINT entries), in the
// lead-out track AA; once in every 100 sectors an MCN (ADR 2) or ISRC (ADR 3) frame when the disc or
// track has one; each frame ends in its CRC-16 stored inverted.
// R-W: nothing, CD+G packs or noise, as the disc says.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "emu/model/disc_layout.hpp"
#include "emu/model/disc_model.hpp"

namespace kestrune::emu {

using QFrame = std::array<uint8_t, 12>;

// Q frame bytes 0-9 and the inverted CRC in bytes 10-11.
QFrame QFrameAt(const Disc& disc, int64_t lba, const Position& where);
void SealQFrame(QFrame& q);  // computes and stores the inverted CRC

void SynthesizeSubchannel(const Disc& disc, int64_t lba, const Position& where, std::span<uint8_t, 96> out);

// Interleaves a Q frame into bit 6 of the 96 raw bytes (other bits untouched).
void PutQ(const QFrame& q, std::span<uint8_t, 96> raw);
QFrame GetQ(std::span<const uint8_t, 96> raw);

// The 16 bytes of READ CD's formatted Q: Q bytes 0-9, the rest zero.
std::array<uint8_t, kFormattedQBytes> FormattedQ(const QFrame& q);

// 6-bit character code of ISRC letters and digits in Q mode 3 frames (IEC 60908).
uint8_t IsrcCharCode(char c);

}  // namespace kestrune::emu
