// The diagnostic lines on Windows: standard error as on Linux when KESTRUNE_DEBUG is set (the
// debugger output gets them always, which no test can read back).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/debug.hpp"

namespace kestrune::platform {
namespace {

std::string StandardErrorOf(bool debugEnabled) {
  std::ostringstream captured;
  std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
  _putenv_s("KESTRUNE_DEBUG", debugEnabled ? "1" : "");  // an empty value removes it
  DebugOutput("C2 probe: mode 1\n");
  DebugPrintf("READ CD at LBA %d: sense %02X\n", 1234, 0x05);
  _putenv_s("KESTRUNE_DEBUG", "");
  std::cerr.rdbuf(previous);
  return captured.str();
}

TEST(DebugOutput, GoesToStandardErrorOnlyWhenAsked) {
  EXPECT_EQ(StandardErrorOf(true), "C2 probe: mode 1\nREAD CD at LBA 1234: sense 05\n");
  EXPECT_EQ(StandardErrorOf(false), "");
}

}  // namespace
}  // namespace kestrune::platform
