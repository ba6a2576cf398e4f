// WinHTTP's failures in words: the common ones say what happened, an unknown one carries the
// system's message and its code.
#include "platform/win32/http_words.hpp"

#include <gtest/gtest.h>
#include <winhttp.h>

namespace kestrune::platform::win32 {
namespace {

TEST(WinHttpWords, TheCommonFailuresSayWhatHappened) {
  const struct {
    DWORD error;
    const char* words;
  } cases[] = {
      {ERROR_WINHTTP_CANNOT_CONNECT, "no connection to the server"},
      {ERROR_WINHTTP_NAME_NOT_RESOLVED, "the server's name did not resolve"},
      {ERROR_WINHTTP_TIMEOUT, "did not answer in time"},
      {ERROR_WINHTTP_CONNECTION_ERROR, "was reset"},
      {ERROR_WINHTTP_SECURE_FAILURE, "certificate"},
      {ERROR_WINHTTP_AUTODETECTION_FAILED, "proxy"},
  };
  for (const auto& c : cases) {
    const std::string words = WinHttpErrorWords(c.error);
    EXPECT_NE(words.find(c.words), std::string::npos) << c.error << ": " << words;
    EXPECT_EQ(words.find("WinHTTP error"), std::string::npos) << words;
  }
  const std::string unknown = WinHttpErrorWords(12999);
  EXPECT_EQ(unknown.rfind("the request failed", 0), 0u) << unknown;
  EXPECT_NE(unknown.find("(WinHTTP error 12999)"), std::string::npos) << unknown;
}

}  // namespace
}  // namespace kestrune::platform::win32
