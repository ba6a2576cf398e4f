// On Linux the console attributes reach the terminal as ANSI sequences, in order with the text.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "platform/console.hpp"

namespace kestrune::platform {
namespace {

TEST(SetTextAttribute, WritesToStandardOutputInOrder) {
  std::ostringstream captured;
  std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
  std::cout << "a";
  SetTextAttribute(0x0A);
  std::cout << "b";
  std::cout.rdbuf(previous);
  EXPECT_EQ(captured.str(), "a\x1b[92mb");
}

}  // namespace
}  // namespace kestrune::platform
