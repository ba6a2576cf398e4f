#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/debug.hpp"

namespace kestrune::platform {

void DebugOutput(std::string_view text) {
  const std::string line(text);
  OutputDebugStringA(line.c_str());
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
    OutputDebugStringA(buffer.data());
  }
  va_end(arguments);
}

}  // namespace kestrune::platform
