#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/debug.hpp"

namespace kestrune::platform {

namespace {

bool DebugEnabled() {
  return std::getenv("KESTRUNE_DEBUG") != nullptr;
}

}  // namespace

// The debugger output always (a debugger shows it, nothing else does); standard error too when
// KESTRUNE_DEBUG is set, as on Linux.
void DebugOutput(std::string_view text) {
  const std::string line(text);
  OutputDebugStringA(line.c_str());
  if (DebugEnabled()) std::cerr << line << std::flush;
}

void DebugPrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length >= 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    DebugOutput(std::string_view(buffer.data(), static_cast<size_t>(length)));
  }
  va_end(arguments);
}

}  // namespace kestrune::platform
