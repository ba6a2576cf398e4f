// What reaches a file, a pipe or a NO_COLOR terminal of the program's styled output.
#include "platform/plain_output.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kestrune::platform {
namespace {

// Sends the text through the filter in pieces and returns what came out. Small pieces split a
// sequence over several writes, so the buffer must remember its place in it. pieceBytes must be
// above zero, or the loop never advances.
std::string Filtered(EscapeFilter filter, const std::string& text, size_t pieceBytes) {
  std::ostringstream target;
  EscapeFilterBuffer buffer(target.rdbuf(), filter);
  std::ostream out(&buffer);
  for (size_t at = 0; at < text.size(); at += pieceBytes) out << text.substr(at, pieceBytes);
  out.flush();
  return target.str();
}

TEST(EscapeFilterBuffer, DropsWhatTheDestinationCannotShow) {
  // Mixes colours, cursor moves, a title, UTF-8 characters and a bare carriage return, to show
  // that dropping sequences leaves the text bytes whole.
  const std::string styled =
      "\x1b[0m\x1b[48;2;30;30;40m\x1b[38;2;200;200;210m\xe2\x96\xb6 Choice: \x1b[2J\x1b[HReading "
      "[\xe2\x96\x88\xe2\x96\x91]  50%\r\x1b]0;Kestrune\x07\x1b[93mDone\x1b[0m\n";
  const struct {
    const char* name;
    EscapeFilter filter;
    std::string shown;
  } cases[] = {
      {"a terminal", EscapeFilter::None, styled},
      {"NO_COLOR: cursor and title stay", EscapeFilter::Colours,
       "\xe2\x96\xb6 Choice: \x1b[2J\x1b[HReading [\xe2\x96\x88\xe2\x96\x91]  50%\r\x1b]0;Kestrune\x07"
       "Done\n"},
      {"a file", EscapeFilter::All, "\xe2\x96\xb6 Choice: Reading [\xe2\x96\x88\xe2\x96\x91]  50%\rDone\n"},
  };
  for (const auto& c : cases) {
    // Pieces of 1, 3 and 7 bytes cut the sequences and the multi-byte characters at different
    // places.
    for (const size_t piece : {styled.size(), size_t{1}, size_t{3}, size_t{7}}) {
      EXPECT_EQ(Filtered(c.filter, styled, piece), c.shown)
          << c.name << ", written " << piece << " bytes at a time";
    }
  }
}

TEST(EscapeFilterBuffer, FilterForTheDestination) {
  // Without a terminal NO_COLOR changes nothing: both calls give All.
  EXPECT_EQ(FilterFor(false, nullptr), EscapeFilter::All);
  EXPECT_EQ(FilterFor(false, "1"), EscapeFilter::All);
  EXPECT_EQ(FilterFor(true, nullptr), EscapeFilter::None);
  EXPECT_EQ(FilterFor(true, ""), EscapeFilter::None);  // NO_COLOR counts only when it holds a value
  EXPECT_EQ(FilterFor(true, "yes"), EscapeFilter::Colours);
}

}  // namespace
}  // namespace kestrune::platform
