// WinHTTP's error codes said as what happened, in the words the libcurl client uses.
#include "platform/http_wording.hpp"

#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

// Kind and text are checked separately because one kind can have several texts: 12029 and 12175
// are both Connect but read differently. An unlisted code such as 12999 becomes Other, and only
// there does the text carry the number.
TEST(WinHttpErrorWords, SaysWhatHappenedInsteadOfANumber) {
  const struct {
    uint32_t code;
    HttpFailure failure;
    const char* text;
  } cases[] = {
      {12029, HttpFailure::Connect, "Could not connect to server"},
      {12007, HttpFailure::Resolve, "Could not resolve host name"},
      {12002, HttpFailure::Timeout, "Timeout was reached"},
      {12030, HttpFailure::Truncated, "the connection to the server was reset"},
      {12152, HttpFailure::NotHttp, "the reply's status line or headers are malformed"},
      {12175, HttpFailure::Connect, "SSL connect error"},
      {12180, HttpFailure::Resolve, "Could not resolve proxy name (no proxy was found automatically)"},
      {12999, HttpFailure::Other, "the request failed (WinHTTP error 12999)"},
  };
  for (const auto& c : cases) {
    const HttpErrorWords words = WinHttpErrorWords(c.code);
    // Both expectations name the code, as the rows share these two lines.
    EXPECT_EQ(words.failure, c.failure) << c.code;
    EXPECT_EQ(words.text, c.text) << c.code;
  }
}

}  // namespace
}  // namespace kestrune::platform
