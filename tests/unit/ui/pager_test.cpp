#include "ui/pager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::ui {
namespace {

struct WrapCase {
  const char* name;
  std::string line;
  int width;
  size_t indent;
  std::vector<std::string> expected;
};

// Lines are broken between words only; blanks inside a line (a report's aligned columns) stay as
// they are, and only the blank at a break goes.
TEST(WrapLine, BreaksBetweenWordsAndKeepsTheBlanksWithinALine) {
  const std::vector<WrapCase> cases = {
      {"fits", "  Label:    YES  - short", 30, 4, {"  Label:    YES  - short"}},
      {"aligned columns kept",
       "  Label:    YES  - words that run on",
       24,
       12,
       {"  Label:    YES  - words", "            that run on"}},
      {"break at a double blank", "aaaa  bbbb", 6, 0, {"aaaa", "bbbb"}},
      {"a long word stays whole",
       "x http://www.example.com/long",
       10,
       2,
       {"x", "  http://www.example.com/long"}},
      {"columns, not bytes", "é é é é é", 5, 0, {"é é é", "é é"}},
  };
  for (const WrapCase& c : cases) EXPECT_EQ(WrapLine(c.line, c.width, c.indent), c.expected) << c.name;
}

}  // namespace
}  // namespace kestrune::ui
