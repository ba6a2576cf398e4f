// Text on its way to a console that takes whole characters: a console written with UTF-16 calls
// needs each UTF-8 sequence whole, and one without virtual-terminal processing needs the colour
// sequences turned into its 16-colour text attributes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune::platform {

// The length of the longest prefix of text that does not end inside a UTF-8 sequence. Bytes that
// cannot start or continue a sequence count as whole characters (the console shows a replacement
// for them), so nothing is held back for ever.
size_t CompleteUtf8Length(std::string_view text);

// The text attribute an SGR sequence's parameters ("0", "38;2;240;80;80", "1", "93") leave in
// force, starting from `current`. The program's 24-bit colours map to the attributes of the same
// colour: error 0x0C, warning 0x0E, success 0x0A, info 0x0B, title 0x0F, base text 0x07; any other
// 24-bit colour to the nearest of the 16. Backgrounds are left to the console.
uint16_t AttributeForSgr(std::string_view parameters, uint16_t current);

inline constexpr uint16_t kPlainAttribute = 0x07;

// Splits what the program writes into text for the console and, when `translateColours` is set,
// attribute changes for the colour sequences (other escape sequences are then dropped: a console
// without virtual-terminal processing would print them). Sequences and characters split across
// writes are held until they are whole.
class ConsoleTextWriter {
 public:
  ConsoleTextWriter(std::function<void(std::string_view)> writeText,
                    std::function<void(uint16_t)> setAttribute, bool translateColours)
      : writeText_(std::move(writeText)),
        setAttribute_(std::move(setAttribute)),
        translate_(translateColours) {}

  void Write(std::string_view bytes);
  // Writes out what is held (a character cut at the end stays held until its rest comes).
  void Flush();

 private:
  void EmitText();

  std::function<void(std::string_view)> writeText_;
  std::function<void(uint16_t)> setAttribute_;
  bool translate_;
  std::string text_;      // text not yet written
  std::string sequence_;  // an escape sequence read so far
  bool inSequence_ = false;
  uint16_t attribute_ = kPlainAttribute;
};

}  // namespace kestrune::platform
