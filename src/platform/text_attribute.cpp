// The Windows console's 16-colour text attributes as ANSI SGR sequences.
#include <array>
#include <string>

#include "platform/console.hpp"

namespace kestrune::platform {

namespace {

// Windows orders the colour bits blue=1, green=2, red=4; ANSI orders them red=1, green=2, blue=4.
constexpr int AnsiColourIndex(unsigned windowsBits) {
  return ((windowsBits & 0x1) ? 4 : 0) | ((windowsBits & 0x2) ? 2 : 0) | ((windowsBits & 0x4) ? 1 : 0);
}

std::array<std::string, 256> BuildTable() {
  std::array<std::string, 256> table;
  for (unsigned attribute = 0; attribute < 256; ++attribute) {
    const unsigned fg = attribute & 0x0F;
    const unsigned bg = (attribute >> 4) & 0x0F;
    std::string sequence = "\x1b[" + std::to_string(((fg & 0x8) ? 90 : 30) + AnsiColourIndex(fg));
    // A black background (the attribute's upper bits all zero, as in every label the program
    // colours) keeps the console's own background instead of painting black boxes behind labels.
    if (bg != 0) sequence += ";" + std::to_string(((bg & 0x8) ? 100 : 40) + AnsiColourIndex(bg));
    sequence += "m";
    table[attribute] = std::move(sequence);
  }
  return table;
}

}  // namespace

std::string_view AnsiForAttribute(uint16_t attribute) {
  static const std::array<std::string, 256> table = BuildTable();
  return table[attribute & 0xFF];  // the higher bits (grid lines, reverse video) have no colour
}

}  // namespace kestrune::platform
