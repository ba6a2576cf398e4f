// Numbers as the reports, sheets and logs write them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrune::platform {

// Eight lowercase hexadecimal digits ("00000ea6"), as disc identifiers and checksums are written.
inline std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// At least two decimal digits ("07"), as track numbers are written.
inline std::string TwoDigits(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

}  // namespace kestrune::platform
