// CD-TEXT packs as READ TOC format 5 returns them from the lead-in: 18-byte packs of titles (0x80),
// performers (0x81) and the size information (0x8F), each with its CRC-16 stored inverted.
//
// The strings of one type run back to back across the packs, each ended by a NUL, as pressed
// discs carry them: a pack's track number names the string of its first character, and its
// character position counts that string's characters in earlier packs (up to 15). A disc file may
// ask for the padded form instead ("cdTextPacks": "padded"): every string from the start of a pack
// of its own, NULs up to the pack's end.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/model/disc_model.hpp"

namespace kestrune::emu {

inline constexpr int kCdTextPackBytes = 18;

// All packs of block 0 in order, or nothing when the disc carries no text.
std::vector<uint8_t> BuildCdTextPacks(const Disc& disc);

}  // namespace kestrune::emu
