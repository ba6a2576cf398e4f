// A synchronous HTTP GET (libcurl on Linux, WinHTTP on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::platform {

struct HttpTimeouts {
  uint32_t resolveMs = 10'000;
  uint32_t connectMs = 10'000;
  uint32_t sendMs = 10'000;
  uint32_t receiveMs = 10'000;  // longest silence while waiting for or receiving the reply
};

// Why a request gave no complete reply.
enum class HttpFailure {
  None,
  Setup,      // the HTTP library could not be initialised or the address was refused
  Resolve,    // the host name did not resolve
  Connect,    // no connection to the host
  Timeout,    // a time-out ran out
  NotHttp,    // the server's reply had no HTTP status line (or no reply came at all)
  TooLarge,   // the body would exceed the cap
  Truncated,  // the connection ended before the announced body was complete
  Other,
};

struct HttpResponse {
  bool ok = false;  // the request completed and the whole body arrived
  long status = 0;  // HTTP status code (also set when a status line arrived but ok is false)
  std::vector<uint8_t> body;
  std::string location;  // the Location header of a redirect (3xx), as sent
  HttpFailure failure = HttpFailure::None;
  std::string error;  // why the request failed (when ok is false)
};

// GET url (http:// or https:// only; redirects are not followed); the body is refused (ok false,
// TooLarge) when it would exceed maxBodyBytes. Every handle is released before returning.
HttpResponse HttpGet(const std::string& url, const HttpTimeouts& timeouts, size_t maxBodyBytes,
                     const std::string& userAgent = "Kestrune/1.0");

}  // namespace kestrune::platform
