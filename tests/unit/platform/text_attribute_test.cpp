#include <gtest/gtest.h>

#include <string>

#include "platform/console.hpp"

namespace kestrune::platform {
namespace {

TEST(AnsiForAttribute, MapsTheSixteenForegroundColours) {
  // Windows: blue 1, green 2, red 4, intensity 8. ANSI: red 1, green 2, blue 4; bright at 90.
  const char* const expected[16] = {"\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m",
                                    "\x1b[33m", "\x1b[37m", "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m",
                                    "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m"};
  for (uint16_t attribute = 0; attribute < 16; ++attribute) {
    EXPECT_EQ(AnsiForAttribute(attribute), expected[attribute]) << "attribute " << attribute;
  }
}

TEST(AnsiForAttribute, AddsTheBackgroundFromTheUpperBits) {
  EXPECT_EQ(AnsiForAttribute(0x1E), "\x1b[93;44m");   // blue background
  EXPECT_EQ(AnsiForAttribute(0x4F), "\x1b[97;41m");   // red background
  EXPECT_EQ(AnsiForAttribute(0xC0), "\x1b[30;101m");  // bright red background
  EXPECT_EQ(AnsiForAttribute(0xF0), "\x1b[30;107m");
  EXPECT_EQ(AnsiForAttribute(0x10E), AnsiForAttribute(0x0E));  // bits above the colours carry none
}

}  // namespace
}  // namespace kestrune::platform
