/*
 * Converts between UTF-8 and UTF-16 by asking the API for the size first and then filling a string
 * of that size, with an empty result for empty input or a failed sizing call.
 */
#include "platform/win32/win_text.hpp"

#include <windows.h>

namespace kestrune::platform::win32 {

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                         nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

std::string EnvironmentVariable(const wchar_t* name) {
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return "";
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  // The first call counts the terminator and the second does not: "ab" gives 3, then 2. A length
  // of 3 or more here means the value grew between the calls.
  if (length == 0 || length >= needed) return "";
  value.resize(length);
  return Narrow(value);
}

}  // namespace kestrune::platform::win32
