// Paths are UTF-8 strings throughout the program; the file API of the system gets them as its own
// paths (on Windows wide, so that a name in any script opens, not only one of the code page).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::platform {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The path as UTF-8 with '/' between its parts.
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// The path as UTF-8 in the system's own form (on Windows with '\\' between all its parts), as the
// user sees a path the program joined.
inline std::string NativeUtf8FromPath(std::filesystem::path path) {
  const std::u8string text = path.make_preferred().u8string();
  return std::string(text.begin(), text.end());
}

// The current time in UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string UtcTimestamp();

}  // namespace kestrune::platform
