/*
 * Writes debugging text to stderr while KESTRUNE_DEBUG is in the environment, even with an empty
 * value. The variable is looked up on each call, and the text is flushed at once.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/debug.hpp"

namespace kestrune::platform {

namespace {
bool DebugEnabled() { return std::getenv("KESTRUNE_DEBUG") != nullptr; }
}  // namespace

void DebugOutput(std::string_view text) {
  if (!DebugEnabled()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void DebugPrintf(const char* format, ...) {
  if (!DebugEnabled()) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fflush(stderr);
}

}  // namespace kestrune::platform
