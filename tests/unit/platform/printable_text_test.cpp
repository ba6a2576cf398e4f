/*
 * Feeds PrintableText and InquiryText fixed inputs and compares the whole result. Both tests loop
 * over a local case table, and the label after << tells which row failed, since the expectations
 * do not stop the loop.
 */
#include "platform/printable_text.hpp"

#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

TEST(PrintableText, ReplacesControlsAndBrokenUtf8AndKeepsTheRest) {
  const struct {
    const char* name;
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain ASCII", "Night Songs ~!", "Night Songs ~!"},
      {"UTF-8 text", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5",
       "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"window title sequence", "A\x1b]0;pwned\x07Z", "A?]0;pwned?Z"},
      {"colour sequence", "\x1b[31mred", "?[31mred"},
      {"BEL, tab, newline, carriage return", "\x07\t\n\r", "????"},
      {"NUL inside the text", std::string_view("a\0b", 3), "a?b"},
      {"DEL", "x\x7Fy", "x?y"},
      {"C1 controls in UTF-8 (CSI, first and last)",
       "\xC2\x9B"
       "2J\xC2\x80\xC2\x9F",
       "?2J??"},
      {"first code point after C1 is kept", "\xC2\xA0", "\xC2\xA0"},
      {"lone Latin-1 bytes",
       "Caf\xE9 \x9B"
       "2J",
       "Caf? ?2J"},
      {"cut sequence at the end", "ab\xE2\x82", "ab??"},
      {"cut sequence before ASCII", "\xE2\x82z", "??z"},
      {"overlong encodings of '/' and of ESC", "\xC0\xAF\xC0\x9B", "????"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"stray continuation byte", "a\x80z", "a?z"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.name;
}

// An INQUIRY field as a drive sends it: blank or NUL padded to its width, possibly with bytes
// that would steer a terminal.
TEST(InquiryText, TrimsPaddingAndShowsOnlyPrintableText) {
  // Fields holding NULs are built with an explicit length, as a plain literal would end at the
  // first NUL. Only the end is trimmed: the three blanks inside "DVDR   PX-716A" stay.
  const struct {
    std::string field;
    std::string shown;
  } cases[] = {
      {"PLEXTOR ", "PLEXTOR"},
      {std::string("HL-DT-ST\0\0", 10), "HL-DT-ST"},
      {std::string("DVDR   PX-716A\0 ", 16), "DVDR   PX-716A"},
      {"CD\x1b[2J    ", "CD?[2J"},
      {std::string("\0\0\0\0", 4), ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // A view of the string's own bytes, with its NULs counted in the size.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.field.data()), c.field.size());
    EXPECT_EQ(InquiryText(bytes), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace kestrune::platform
