/*
 * Supplies the words for failed HTTP requests, so that the same event reads alike whichever HTTP
 * library met it. The first functions build sentences around figures the caller measured. The last
 * one looks up a WinHTTP error number and returns a failure kind together with its text.
 */
#include "platform/http_wording.hpp"

namespace kestrune::platform {

std::string NoReplyText(uint32_t waitedMs) {
  return "the server sent no reply for " + std::to_string(waitedMs) + " ms";
}

std::string StalledInHeadersText(uint32_t waitedMs) {
  return "the server stalled for " + std::to_string(waitedMs) + " ms in the middle of its headers";
}

// The byte count tells a reply that stopped at its start from one that broke off late: 10000 and
// 512 give "stalled for 10000 ms in the middle of the reply's body (after 512 bytes)".
std::string StalledInBodyText(uint32_t waitedMs, size_t bodyBytes) {
  return "the server stalled for " + std::to_string(waitedMs) +
         " ms in the middle of the reply's body (after " + std::to_string(bodyBytes) + " bytes)";
}

// The limit is printed as given, so it must already be in KB: 100 reads "100 KB", and a figure in
// bytes would be overstated.
std::string HeaderLineTooLongText(size_t limitKb) {
  return "a header line of the reply is longer than " + std::to_string(limitKb) +
         " KB, more than a client accepts";
}

std::string BadContentLengthText() {
  return "the reply's Content-Length header is not a valid length";
}

namespace {

// One row of the table below. The text points to a string literal, which lives as long as the
// program.
struct WinHttpCode {
  uint32_t code;
  HttpFailure failure;
  const char* text;
};

// ERROR_WINHTTP_* (12000 + n), worded as libcurl words the same event.
constexpr WinHttpCode kWinHttpCodes[] = {
    {12001, HttpFailure::Setup, "out of memory for another connection"},
    {12002, HttpFailure::Timeout, "Timeout was reached"},
    {12004, HttpFailure::Other, "an internal error of the HTTP library"},
    {12005, HttpFailure::Setup, "URL using bad/illegal format or missing URL"},
    {12006, HttpFailure::Setup, "Unsupported protocol"},
    {12007, HttpFailure::Resolve, "Could not resolve host name"},
    {12017, HttpFailure::Other, "the request was cancelled"},
    {12029, HttpFailure::Connect, "Could not connect to server"},
    {12030, HttpFailure::Truncated, "the connection to the server was reset"},
    {12037, HttpFailure::Connect, "the server's certificate has expired or is not yet valid"},
    {12038, HttpFailure::Connect, "the server's certificate is for another name"},
    {12044, HttpFailure::Connect, "the server asks for a client certificate"},
    {12045, HttpFailure::Connect, "the server's certificate is not from a trusted authority"},
    {12152, HttpFailure::NotHttp, "the reply's status line or headers are malformed"},
    {12156, HttpFailure::Other, "the server asked for a redirect that was not followed"},
    {12157, HttpFailure::Connect, "SSL connect error"},
    {12166, HttpFailure::Resolve, "the proxy's configuration script has an error"},
    {12167, HttpFailure::Resolve,
     "Could not resolve proxy name (the proxy's configuration script could not be fetched)"},
    {12175, HttpFailure::Connect, "SSL connect error"},
    {12178, HttpFailure::Resolve, "the system's proxy service failed"},
    {12180, HttpFailure::Resolve, "Could not resolve proxy name (no proxy was found automatically)"},
    {12182, HttpFailure::NotHttp, "a header line of the reply is longer than WinHTTP accepts"},
};

}  // namespace

// The number alone decides: 12007 gives Resolve and "Could not resolve host name". A listed code
// does not appear in its text, so a caller that wants the number must keep it. There is no case
// for 0, which would be worded as a failure; call this only after a request has failed.
HttpErrorWords WinHttpErrorWords(uint32_t code) {
  for (const WinHttpCode& known : kWinHttpCodes) {
    if (known.code == code) return {known.failure, known.text};
  }
  // Here the number is the only clue to what happened, so it goes into the text.
  return {HttpFailure::Other, "the request failed (WinHTTP error " + std::to_string(code) + ")"};
}

}  // namespace kestrune::platform
