// What went wrong with an HTTP request, in the words both clients (libcurl, WinHTTP) use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/http.hpp"

namespace kestrune::platform {

std::string NoReplyText(uint32_t waitedMs);
std::string StalledInHeadersText(uint32_t waitedMs);
std::string StalledInBodyText(uint32_t waitedMs, size_t bodyBytes);
std::string HeaderLineTooLongText(size_t limitKb);
std::string BadContentLengthText();

struct HttpErrorWords {
  HttpFailure failure = HttpFailure::Other;
  std::string text;
};

// A WinHTTP error code (ERROR_WINHTTP_*, plain numbers) as what happened; an unknown code is named
// by its number.
HttpErrorWords WinHttpErrorWords(uint32_t code);

}  // namespace kestrune::platform
