// HttpGet with WinHTTP.
#include "platform/http.hpp"
#include "platform/http_wording.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>

#include "platform/win32/win_text.hpp"

namespace kestrune::platform {

namespace {

using win32::Widen;

// Closes a WinHTTP handle on every path.
struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET handle) : h(handle) {}
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
  // A copy would close the same WinHTTP handle a second time when it is destroyed, so each handle
  // has exactly one owner.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return h != nullptr; }
};

// Wine's WinHTTP hands on the socket's own code when a wait runs out.
bool TimedOut(DWORD error) {
  return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT;
}

// The time-out test comes first, so both time-out codes, the socket's included, end as Timeout
// before the table of WinHTTP codes is asked.
HttpFailure FailureOf(DWORD error) {
  return TimedOut(error) ? HttpFailure::Timeout : WinHttpErrorWords(error).failure;
}

// What went wrong while the request went out and the reply's head came back, in words.
std::string RequestFailureText(DWORD error, const HttpTimeouts& timeouts) {
  if (TimedOut(error)) return NoReplyText(timeouts.receiveMs);
  return WinHttpErrorWords(error).text;
}

// A session that goes through the proxy the user set up (Windows 8.1 and later read the user's
// settings and proxy scripts themselves); older systems refuse that access type and get the
// machine's default proxy instead.
HINTERNET OpenSession(const std::wstring& userAgent) {
  HINTERNET session = WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  // Any failure of the first open leads to the second attempt, not just a refused access type. A
  // null from the second one reaches HttpGet, which reports Setup.
  if (session != nullptr) return session;
  return WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                     WINHTTP_NO_PROXY_BYPASS, 0);
}

// Dropping the body keeps a partial download from being taken for a reply. Status and location
// stay as they are, so a reply refused for its size still carries the status already read.
void Fail(HttpResponse& r, HttpFailure failure, const std::string& text) {
  r.ok = false;
  r.failure = failure;
  r.error = text;
  r.body.clear();
}

}  // namespace

namespace win32 {

std::string WinHttpErrorWords(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return "the server did not answer in time";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return "a header line of the reply is longer than WinHTTP accepts";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the reply's status line or headers are malformed (a Content-Length header that is not a valid "
             "length, for one)";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server's name did not resolve (no network, or no name server answers)";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "no connection to the server (it refused the connection, or a firewall blocks it)";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection to the server was reset";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_FAILURE_PROXY:
      return "the server's certificate or the secure connection was refused";
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      return "the proxy of this computer's settings could not be found or used";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "the request was cancelled";
    default:
      break;
  }
  // WinHTTP's own messages live in its module.
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the function allocates the text and stores its address, hence the cast of
  // a pointer to the pointer. IGNORE_INSERTS is needed because no arguments are passed for
  // placeholders such as %1. A length of 0 means no message was found.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                         FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring words = length != 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and a line break, which would split the sentence before the
  // code. For error 5, "Access is denied.\r\n" becomes "the request failed: Access is denied
  // (WinHTTP error 5)".
  while (!words.empty() &&
         (words.back() == L'\r' || words.back() == L'\n' || words.back() == L'.' || words.back() == L' '))
    words.pop_back();
  const std::string narrow = win32::Narrow(words);
  const std::string code = "WinHTTP error " + std::to_string(error);
  return narrow.empty() ? "the request failed (" + code + ")"
                        : "the request failed: " + narrow + " (" + code + ")";
}

}  // namespace win32

HttpResponse HttpGet(const std::string& url, const HttpTimeouts& timeouts, size_t maxBodyBytes,
                     const std::string& userAgent) {
  HttpResponse response;
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    Fail(response, HttpFailure::Setup, "only http:// and https:// addresses are allowed");
    return response;
  }
  std::wstring wideUrl = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  parts.lpszHostName = host;
  // Both lengths count characters, not bytes, and include room for the terminator. A host or path
  // that does not fit makes WinHttpCrackUrl fail, which ends as Setup rather than as a shortened
  // address.
  parts.dwHostNameLength = static_cast<DWORD>(std::size(host));
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = static_cast<DWORD>(std::size(path));
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) {
    Fail(response, HttpFailure::Setup, "the address could not be read");
    return response;
  }

  // The three handles are destroyed in reverse order of declaration: request, connection, then
  // session. Every early return below relies on this for its cleanup.
  Handle session(OpenSession(Widen(userAgent)));
  if (!session) {
    Fail(response, HttpFailure::Setup, "the HTTP library could not be initialised");
    return response;
  }
  // Handles opened from the session inherit its time-outs, so they are set before the connection
  // and request exist.
  WinHttpSetTimeouts(session.h, static_cast<int>(timeouts.resolveMs), static_cast<int>(timeouts.connectMs),
                     static_cast<int>(timeouts.sendMs), static_cast<int>(timeouts.receiveMs));
  // This only records the host and port; the network is first used when the request is sent.
  Handle connection(WinHttpConnect(session.h, host, parts.nPort, 0));
  if (!connection) {
    Fail(response, HttpFailure::Connect, WinHttpErrorWords(GetLastError()).text);
    return response;
  }
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  Handle request(WinHttpOpenRequest(connection.h, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) {
    Fail(response, HttpFailure::Setup, "the HTTP request could not be prepared");
    return response;
  }
  // Without this WinHTTP would follow a redirect by itself, and the caller would never see the 3xx
  // status or the Location collected below.
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
  // The receive time-out bounds each wait for data; the wait for the whole header block has a
  // limit of its own (90 s unless set), and Wine's WinHTTP waits for the headers by that one alone.
  DWORD headerWaitMs = timeouts.receiveMs;
  if (!WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWaitMs,
                        sizeof headerWaitMs)) {
    Fail(response, HttpFailure::Setup, "the HTTP request could not be prepared");
    return response;
  }

  if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.h, nullptr)) {
    // The code is read at once, because later calls may overwrite the thread's last error. It
    // belongs to whichever of the two calls failed, as a failed send skips the receive.
    const DWORD error = GetLastError();
    Fail(response, FailureOf(error), RequestFailureText(error, timeouts));
    return response;
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    response.status = static_cast<long>(status);
  }
  if (status >= 300 && status < 400) {
    wchar_t location[2048] = {};
    // The size is in bytes both ways, and on success leaves out the terminator: "/a" comes back as
    // 4 bytes, giving 2 characters. A missing or overlong Location fails the query and leaves
    // response.location empty.
    DWORD locationBytes = sizeof location;
    if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location,
                            &locationBytes, WINHTTP_NO_HEADER_INDEX)) {
      for (size_t i = 0; i < locationBytes / sizeof(wchar_t) && location[i] != 0; ++i) {
        // A Location is ASCII (anything else is percent-encoded); other characters are refused later.
        response.location += location[i] < 0x80 ? static_cast<char>(location[i]) : '?';
      }
    }
  }
  DWORD announced = 0;
  size = sizeof announced;
  const bool hasLength =
      WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size, WINHTTP_NO_HEADER_INDEX) != FALSE;
  // An announced length over the limit is refused before any of the body is read; a length equal
  // to the limit passes.
  if (hasLength && announced > maxBodyBytes) {
    Fail(response, HttpFailure::TooLarge,
         "the reply is larger than " + std::to_string(maxBodyBytes) + " bytes");
    return response;
  }

  // The whole request is bounded as with the other platform: the four time-outs together.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(uint64_t{timeouts.resolveMs} + timeouts.connectMs +
                                                  timeouts.sendMs + timeouts.receiveMs);
  // The body is the announced bytes: what a server sends past them is no part of the reply (Wine's
  // WinHTTP may hand it on with the body).
  while (!hasLength || response.body.size() < announced) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.h, &available)) {
      const DWORD error = GetLastError();
      // The byte count for the message is taken before Fail clears the body.
      Fail(response, TimedOut(error) ? HttpFailure::Timeout : HttpFailure::Truncated,
           TimedOut(error) ? StalledInBodyText(timeouts.receiveMs, response.body.size())
                           : "the reply was cut short (" + WinHttpErrorWords(error).text + ")");
      return response;
    }
    // Zero bytes available means the body has ended. Without a Content-Length this is the normal
    // way out of the loop.
    if (available == 0) break;
    // With 100 bytes announced, 90 stored and 50 available, only 10 are taken. The subtraction
    // cannot wrap, since the loop runs only while the body is shorter than announced.
    if (hasLength)
      available = std::min<DWORD>(available, announced - static_cast<DWORD>(response.body.size()));
    // Checked before the buffer grows, so a reply without a Content-Length cannot take the body
    // past the limit either.
    if (response.body.size() + available > maxBodyBytes) {
      Fail(response, HttpFailure::TooLarge,
           "the reply is larger than " + std::to_string(maxBodyBytes) + " bytes");
      return response;
    }
    // The body grows by the bytes on offer, then shrinks to those delivered: 10 stored, 100
    // available and 60 read leave 70.
    const size_t at = response.body.size();
    response.body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(request.h, response.body.data() + at, available, &read)) {
      Fail(response, HttpFailure::Truncated, "the reply could not be read");
      return response;
    }
    response.body.resize(at + read);
    // The receive time-out starts afresh with each wait, so a server trickling bytes could hold
    // the loop open for long. The check follows each read, so even a last piece arriving after the
    // deadline fails the request.
    if (std::chrono::steady_clock::now() > deadline) {
      Fail(response, HttpFailure::Timeout, "the reply took too long");
      return response;
    }
  }
  // Reached with too few bytes when the body ended early: 60 of 100 announced is Truncated.
  // Without a Content-Length there is nothing to compare, and the end of the data counts as
  // complete.
  if (hasLength && response.body.size() != announced) {
    Fail(response, HttpFailure::Truncated, "the reply was cut short");
    return response;
  }
  // This means a whole reply arrived, not that the server agreed: a 404 or a redirect also gets
  // here, so callers must look at the status.
  response.ok = true;
  return response;
}

}  // namespace kestrune::platform
