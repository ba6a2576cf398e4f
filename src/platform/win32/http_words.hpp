// What a WinHTTP failure means, in words a user can act on (WinHTTP's codes alone say nothing).
#pragma once

#include <windows.h>

#include <string>

namespace kestrune::platform::win32 {

// The words for a failed request or reply; unknown codes get the system's own message with the
// code beside it.
std::string WinHttpErrorWords(DWORD error);

}  // namespace kestrune::platform::win32
