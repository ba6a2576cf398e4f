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
  uint32_t receiveMs = 10'000;
};

struct HttpResponse {
  bool ok = false;          // the request completed and a status line arrived
  long status = 0;          // HTTP status code
  std::vector<uint8_t> body;
  std::string error;        // why the request failed (when ok is false)
};

// GET url; the body is refused (ok false) when it would exceed maxBodyBytes.
HttpResponse HttpGet(const std::string& url, const HttpTimeouts& timeouts, size_t maxBodyBytes);

}  // namespace kestrune::platform
