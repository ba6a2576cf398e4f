// CD-TEXT packs as READ TOC format 5 returns them from the lead-in: 18-byte packs of titles (0x80),
// performers (0x81) and the size information (0x8F), each with its CRC-16 stored inverted.
//
// Every string starts in a pack of its own and is followed by NUL bytes up to the pack's end, so
// that a pack's track number byte always names the string its text belongs to. A string of up to
// 12 characters fits one pack (12 characters fill it; the NUL then opens the next pack). A longer
// string continues over the following packs of the same track number, with the character position
// field counting the characters already given (up to 15), as the CD-TEXT convention has it.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/model/disc_model.hpp"

namespace kestrune::emu {

inline constexpr int kCdTextPackBytes = 18;

// All packs of block 0 in order, or nothing when the disc carries no text.
std::vector<uint8_t> BuildCdTextPacks(const Disc& disc);

}  // namespace kestrune::emu
