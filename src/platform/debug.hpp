// Diagnostic lines: the debugger output on Windows; on Linux standard error, only when the
// environment variable KESTRUNE_DEBUG is set.
#pragma once

#include <string_view>

namespace kestrune::platform {

void DebugOutput(std::string_view text);

// printf-style convenience for the diagnostic formats.
#if defined(__GNUC__)
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
void DebugPrintf(const char* format, ...);
#endif

}  // namespace kestrune::platform
