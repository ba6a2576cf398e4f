// UTF-8 <-> UTF-16 for the wide-character Windows APIs.
#pragma once

#include <string>

namespace kestrune::platform::win32 {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

}  // namespace kestrune::platform::win32
