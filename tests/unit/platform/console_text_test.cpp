// What a console written with UTF-16 calls receives of the program's UTF-8 output, and the text
// attributes a console without virtual-terminal processing gets for the colour sequences.
#include "platform/console_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::platform {
namespace {

TEST(CompleteUtf8Length, HoldsBackOnlyACutSequence) {
  const struct {
    std::string text;
    size_t complete;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xe2\x94\x8c", 3},          // a whole box corner
      {"a\xe2\x94", 1},             // cut after two of its three bytes
      {"a\xe2", 1},                 // cut after its lead
      {"\xc3\xa4\xf0\x9f\x8e", 2},  // a whole umlaut, then three of a four-byte sequence
      {"\xf0\x9f\x8e\xb5", 4},      // a whole four-byte sequence
      {"a\x80", 2},                 // a stray continuation byte is passed on
      {"\xff", 1},                  // so is a byte no sequence starts with
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompleteUtf8Length(c.text), c.complete) << testing::PrintToString(c.text);
}

TEST(AttributeForSgr, TheProgramsColoursBecomeTheirConsoleAttributes) {
  const struct {
    const char* parameters;
    uint16_t current;
    uint16_t attribute;
  } cases[] = {
      {"38;2;240;80;80", 0x07, 0x0C},    // error
      {"38;2;240;200;60", 0x07, 0x0E},   // warning
      {"38;2;80;220;120", 0x07, 0x0A},   // success
      {"38;2;90;200;240", 0x07, 0x0B},   // info
      {"38;2;255;255;255", 0x07, 0x0F},  // title
      {"38;2;200;200;210", 0x0C, 0x07},  // base text
      {"0", 0x0E, 0x07},
      {"", 0x0E, 0x07},               // ESC [ m is a reset too
      {"48;2;30;30;40", 0x0A, 0x0A},  // the base background leaves the colour alone
      {"1", 0x03, 0x0B},
      {"22", 0x0B, 0x03},
      {"93", 0x07, 0x0E},
      {"31", 0x07, 0x04},
      {"38;2;250;10;10", 0x07, 0x0C},  // another colour: the nearest of the sixteen
      {"0;48;2;30;30;40;38;2;200;200;210", 0x0C, 0x07},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AttributeForSgr(c.parameters, c.current), c.attribute) << c.parameters;
}

struct Written {
  std::vector<std::string> pieces;  // text, or "[attribute]" for an attribute change
};

Written WriteThrough(const std::string& bytes, bool translate, size_t pieceBytes) {
  Written out;
  ConsoleTextWriter writer(
      [&](std::string_view text) { out.pieces.emplace_back(text); },
      [&](uint16_t attribute) { out.pieces.push_back("[" + std::to_string(attribute) + "]"); }, translate);
  for (size_t at = 0; at < bytes.size(); at += pieceBytes) {
    writer.Write(std::string_view(bytes).substr(at, pieceBytes));
    writer.Flush();  // every piece flushed: the cuts are where the writer must hold back
  }
  return out;
}

std::string Joined(const Written& written) {
  std::string all;
  for (const auto& piece : written.pieces) all += piece;
  return all;
}

TEST(ConsoleTextWriter, PassesWholeCharactersAndTurnsColoursIntoAttributes) {
  const std::string styled =
      "\x1b[38;2;90;200;240m\xe2\x94\x8c\xe2\x94\x80 "
      "Kestrune\x1b[0m\x1b[48;2;30;30;40m\x1b[38;2;200;200;210m\n"
      "\x1b[2J\x1b[H\x1b]0;Kestrune\x07\x1b[38;2;240;80;80mError: \xc3\x84 \x1b[0m\n";
  for (const size_t piece : {styled.size(), size_t{1}, size_t{2}, size_t{5}}) {
    const Written translated = WriteThrough(styled, true, piece);
    EXPECT_EQ(Joined(translated), "[11]\xe2\x94\x8c\xe2\x94\x80 Kestrune[7][7][7]\n[12]Error: \xc3\x84 [7]\n")
        << piece << " bytes at a time";
    for (const auto& text : translated.pieces)
      EXPECT_EQ(CompleteUtf8Length(text), text.size()) << "a cut character";

    const Written passed = WriteThrough(styled, false, piece);
    EXPECT_EQ(Joined(passed), styled) << "with virtual-terminal processing everything passes";
    for (const auto& text : passed.pieces)
      EXPECT_EQ(CompleteUtf8Length(text), text.size()) << "a cut character";
  }
}

}  // namespace
}  // namespace kestrune::platform
