/*
 * Turns a byte stream with UTF-8 text and ANSI escape sequences into calls to a text writer and an
 * attribute setter. With translation on, each byte goes either into the escape sequence being
 * collected or into the pending text, and a finished colour sequence first pushes out the pending
 * text, then sets the new attribute. Pending text leaves only at such a colour change or at
 * Flush(), so a caller must flush to see the rest. Both collections and the current attribute
 * persist between writes, which lets sequences and characters arrive in pieces.
 */
#include "platform/console_text.hpp"

#include <array>
#include <charconv>
#include <climits>
#include <vector>

namespace kestrune::platform {

namespace {

// C0, C1 and F5 to FF cannot begin valid UTF-8, so they count as one byte and CompleteUtf8Length()
// never waits for bytes to follow them.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;  // ASCII, a stray continuation byte or a byte no sequence starts with
}

// The result has at least one value: empty text gives {0}, so ESC[m resets like ESC[0m, and "1;"
// gives {1, 0}.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> values;
  size_t at = 0;
  while (true) {
    const size_t end = std::min(text.find(';', at), text.size());
    int value = 0;
    std::from_chars(text.data() + at, text.data() + end,
                    value);  // empty or unreadable: 0, as terminals take it
    values.push_back(value);
    if (end >= text.size()) break;
    at = end + 1;
  }
  return values;
}

struct Rgb {
  int r, g, b;
};

// The 16 console colours in the console's bit order (blue 1, green 2, red 4, intensity 8).
constexpr std::array<Rgb, 16> kConsoleColours = {{{0, 0, 0},
                                                  {0, 0, 128},
                                                  {0, 128, 0},
                                                  {0, 128, 128},
                                                  {128, 0, 0},
                                                  {128, 0, 128},
                                                  {128, 128, 0},
                                                  {192, 192, 192},
                                                  {128, 128, 128},
                                                  {0, 0, 255},
                                                  {0, 255, 0},
                                                  {0, 255, 255},
                                                  {255, 0, 0},
                                                  {255, 0, 255},
                                                  {255, 255, 0},
                                                  {255, 255, 255}}};

uint16_t AttributeForRgb(int r, int g, int b) {
  struct Named {
    Rgb rgb;
    uint16_t attribute;
  };
  // Exact matches come first because the nearest console colour can be a different hue: {80, 220,
  // 120} lies closer to grey {128, 128, 128} (squared distance 10832) than to bright green {0,
  // 255, 0} (22025).
  static constexpr Named kPalette[] = {{{240, 80, 80}, 0x0C},   {{240, 200, 60}, 0x0E},
                                       {{80, 220, 120}, 0x0A},  {{90, 200, 240}, 0x0B},
                                       {{255, 255, 255}, 0x0F}, {{200, 200, 210}, 0x07}};
  for (const Named& named : kPalette) {
    if (named.rgb.r == r && named.rgb.g == g && named.rgb.b == b) return named.attribute;
  }
  uint16_t best = kPlainAttribute;
  long bestDistance = LONG_MAX;
  for (uint16_t index = 0; index < kConsoleColours.size(); ++index) {
    const Rgb& c = kConsoleColours[index];
    const long distance = long{c.r - r} * (c.r - r) + long{c.g - g} * (c.g - g) + long{c.b - b} * (c.b - b);
    // Strictly less, so of two equally near colours the lower index wins.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = index;
    }
  }
  return best;
}

// ANSI colour order (red 1, green 2, blue 4) to the console's (blue 1, green 2, red 4).
uint16_t ConsoleBits(int ansi) {
  // Red and blue trade places while green keeps its bit: ANSI 3 (red and green) becomes 4 | 2 = 6.
  return static_cast<uint16_t>(((ansi & 1) ? 4 : 0) | (ansi & 2) | ((ansi & 4) ? 1 : 0));
}

}  // namespace

size_t CompleteUtf8Length(std::string_view text) {
  // Only the last (up to) three bytes can belong to a cut sequence.
  const size_t size = text.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back for its lead
    const size_t length = SequenceLength(byte);
    // E2 82 at the end has its lead at back = 2 but needs three bytes, so both are held back; with
    // AC added, back is 3 and the whole text counts.
    return length > back ? size - back : size;
  }
  // Reached for empty text, or when the bytes looked at are all continuations: a finished
  // four-byte character or strays, neither worth waiting for.
  return size;
}

uint16_t AttributeForSgr(std::string_view parameters, uint16_t current) {
  const std::vector<int> values = Parameters(parameters);
  uint16_t attribute = current;
  for (size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      attribute = kPlainAttribute;
    } else if (v == 1) {
      attribute |= 0x08;
    } else if (v == 22) {
      attribute &= static_cast<uint16_t>(~0x08);
    } else if (v >= 30 && v <= 37) {
      // The mask 0xF8 keeps the intensity bit, so "1;31" from 0x07 goes through 0x0F to 0x0C.
      attribute = static_cast<uint16_t>((attribute & 0xF8) | ConsoleBits(v - 30));
    } else if (v == 39) {
      // Unlike 30 to 37, this also clears the intensity bit.
      attribute = static_cast<uint16_t>((attribute & 0xF0) | kPlainAttribute);
    } else if (v >= 90 && v <= 97) {
      attribute = static_cast<uint16_t>((attribute & 0xF0) | 0x08 | ConsoleBits(v - 90));
    } else if (v == 38 || v == 48) {
      // 38;2;R;G;B or 38;5;N: the colour's parameters are taken here, whichever is set.
      if (i + 1 < values.size() && values[i + 1] == 2 && i + 4 < values.size()) {
        if (v == 38) {
          attribute = static_cast<uint16_t>((attribute & 0xF0) |
                                            AttributeForRgb(values[i + 2], values[i + 3], values[i + 4]));
        }
        // Without the skip, the components would be read as codes of their own, and a 0 among them
        // would reset the attribute.
        i += 4;
      } else if (i + 1 < values.size() && values[i + 1] == 5) {
        // An indexed colour is stepped over and leaves the attribute as it was.
        i += 2;
      }
    }
  }
  return attribute;
}

void ConsoleTextWriter::Write(std::string_view bytes) {
  for (const char c : bytes) {
    if (!translate_) {
      text_ += c;
      continue;
    }
    if (inSequence_) {
      sequence_ += c;
      const auto byte = static_cast<unsigned char>(c);
      // ESC [ ... final byte (0x40-0x7E); ESC ] ... BEL or ESC \; any other ESC x is two bytes.
      const bool csi = sequence_.size() >= 2 && sequence_[1] == '[';
      const bool osc = sequence_.size() >= 2 && sequence_[1] == ']';
      bool done = false;
      if (sequence_.size() == 2 && !csi && !osc) {
        done = true;
      } else if (csi && sequence_.size() > 2 && byte >= 0x40 && byte <= 0x7E) {
        // The size test matters because '[' itself lies in the final-byte range and would end the
        // sequence at once.
        done = true;
        if (c == 'm') {
          // Cuts off ESC [ in front and the m behind: ESC[93m passes "93".
          const uint16_t next =
              AttributeForSgr(std::string_view(sequence_).substr(2, sequence_.size() - 3), attribute_);
          // Set even when unchanged: a label's attribute set directly may be in force.
          EmitText();
          // The text before the sequence has been written by now, so it keeps the old colour.
          attribute_ = next;
          setAttribute_(attribute_);
        }
      } else if (osc && (byte == 0x07 ||
                         (sequence_.size() > 3 && c == '\\' && sequence_[sequence_.size() - 2] == '\x1b'))) {
        done = true;
      } else if (sequence_.size() > 256) {
        done = true;  // not a sequence any console knows: dropped rather than held for ever
      }
      if (done) {
        inSequence_ = false;
        sequence_.clear();
      }
      continue;
    }
    if (c == '\x1b') {
      inSequence_ = true;
      sequence_ = c;
      continue;
    }
    text_ += c;
  }
}

void ConsoleTextWriter::Flush() {
  EmitText();
}

void ConsoleTextWriter::EmitText() {
  const size_t complete = CompleteUtf8Length(text_);
  if (complete == 0) return;
  writeText_(std::string_view(text_).substr(0, complete));
  // What stays is at most the start of one cut character, completed by later writes.
  text_.erase(0, complete);
}

}  // namespace kestrune::platform
