/*
 * Breaks the clock's current time into UTC fields, then formats them as 20 characters plus a
 * terminator, within the 32-byte buffer.
 */
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/utf8_path.hpp"

namespace kestrune::platform {

std::string UtcTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace kestrune::platform
