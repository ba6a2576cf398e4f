// UTF-8 <-> UTF-16 for the wide-character Windows APIs, and the environment in UTF-8.
#pragma once

#include <string>

namespace kestrune::platform::win32 {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// An environment variable as UTF-8; "" when it is not set. getenv would give it in the ANSI code
// page, which cannot hold every user's name.
std::string EnvironmentVariable(const wchar_t* name);

}  // namespace kestrune::platform::win32
