// HttpGet with libcurl.
#include <curl/curl.h>

#include <chrono>
#include <mutex>

#include "platform/http.hpp"
#include "platform/http_wording.hpp"

namespace kestrune::platform {

namespace {

// Global initialisation must not run twice at once, so the first request does it and concurrent
// ones wait.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using SteadyClock = std::chrono::steady_clock;

// What the three callbacks and HttpGet share during one request. It holds plain pointers to the
// handle and to the response body, both of which must outlive the transfer.
struct Transfer {
  CURL* curl = nullptr;
  std::vector<uint8_t>* body = nullptr;
  size_t cap = 0;
  bool tooLarge = false;
  // Silence watch: curl's own time-outs cover connecting and the whole request; this one ends a
  // transfer whose server stays silent longer than the receive time-out.
  std::chrono::milliseconds receiveLimit{0};
  SteadyClock::time_point lastActivity = SteadyClock::now();
  curl_off_t lastDown = 0;
  bool stalled = false;
  // Where the reply stood: its status line came, its head ended (the blank line after it).
  bool sawStatus = false;
  bool headEnded = false;
};

// curl hands over one header line per call, the closing blank line included. The first is taken as
// the status line; a later one of at most two bytes that starts with a line break ends the head.
// Returning less than n would abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastActivity = SteadyClock::now();
  if (!t->sawStatus) {
    t->sawStatus = true;
  } else if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) {
    t->headEnded = true;
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Compared by subtraction so that no sum can overflow; the first test keeps cap - n from
  // wrapping. With a cap of 100 and 90 bytes held, 10 more fit (90 > 90 is false) and 20 do not
  // (90 > 80).
  if (n > t->cap || t->body->size() > t->cap - n) {
    t->tooLarge = true;
    return 0;  // anything other than n ends the transfer
  }
  t->body->insert(t->body->end(), reinterpret_cast<const uint8_t*>(data),
                  reinterpret_cast<const uint8_t*>(data) + n);
  return n;
}

// curl calls this regularly even while no data moves, which is what lets silence be noticed at
// all. A non-zero return aborts the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = SteadyClock::now();
  curl_off_t connectUs = 0;
  if (curl_easy_getinfo(t->curl, CURLINFO_CONNECT_TIME_T, &connectUs) != CURLE_OK || connectUs == 0) {
    t->lastActivity = now;  // still connecting: the connect time-out applies
    return 0;
  }
  // The count is a running total, so any change means that data came since the last call.
  if (downloaded != t->lastDown) {
    t->lastDown = downloaded;
    t->lastActivity = now;
    return 0;
  }
  if (now - t->lastActivity > t->receiveLimit) {
    t->stalled = true;
    return 1;  // abort
  }
  return 0;
}

// The code for an overlong header depends on the libcurl version. Out of memory can also mean just
// that, so the caller asks only when the status line came and the head did not end.
bool IsHeaderTooLong(CURLcode code) {
#if LIBCURL_VERSION_NUM >= 0x080600
  if (code == CURLE_TOO_LARGE) return true;
#endif
  return code == CURLE_OUT_OF_MEMORY;
}

void Fail(HttpResponse& r, HttpFailure failure, std::string text) {
  r.ok = false;
  r.failure = failure;
  r.error = std::move(text);
}

// Owns the easy handle so that it is released on every path.
struct EasyHandle {
  CURL* curl = curl_easy_init();
  ~EasyHandle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
  EasyHandle() = default;
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
};

}  // namespace

HttpResponse HttpGet(const std::string& url, const HttpTimeouts& timeouts, size_t maxBodyBytes,
                     const std::string& userAgent) {
  HttpResponse response;
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    Fail(response, HttpFailure::Setup, "only http:// and https:// addresses are allowed");
    return response;
  }
  GlobalInit();
  EasyHandle handle;
  if (handle.curl == nullptr) {
    Fail(response, HttpFailure::Setup, "the HTTP library could not be initialised");
    return response;
  }
  CURL* curl = handle.curl;

  Transfer transfer;
  transfer.curl = curl;
  transfer.body = &response.body;
  transfer.cap = maxBodyBytes;
  transfer.receiveLimit = std::chrono::milliseconds(timeouts.receiveMs);

  char errorText[CURL_ERROR_SIZE] = {};
  // curl's connect time-out includes the name look-up, so both limits are added. With 5000 to
  // resolve, 10000 to connect, 5000 to send and 30000 to receive, connecting may take 15000 ms and
  // the whole request 50000 ms.
  const long connectMs = static_cast<long>(timeouts.resolveMs) + static_cast<long>(timeouts.connectMs);
  const long totalMs = connectMs + static_cast<long>(timeouts.sendMs) + static_cast<long>(timeouts.receiveMs);
  // Each step runs only if all before it succeeded, so one refused option is enough to give up
  // before anything is sent.
  bool setup = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK;
  setup = setup && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  setup = setup && curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
  // Keeps curl from using signals for its time-outs, which would affect the whole process.
  setup = setup && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  // Redirects are not followed; the target is handed back in response.location instead.
  setup = setup && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  setup = setup && curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str()) == CURLE_OK;
  setup = setup && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK;
  setup = setup && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalMs) == CURLE_OK;
  // Stops a reply whose announced length is over the cap; OnBody catches those that announce none.
  setup = setup && curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes)) ==
                       CURLE_OK;
  setup = setup && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK;
  setup = setup && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  setup = setup && curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK;
  setup = setup && curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
  setup = setup && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress) == CURLE_OK;
  setup = setup && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
  // The progress callback is off by default: without this line OnProgress would not run and
  // silence would go unnoticed.
  setup = setup && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (!setup) {
    Fail(response, HttpFailure::Setup, "the HTTP request could not be prepared");
    return response;
  }

  // Blocks until the transfer ends; the callbacks run inside this call and fill transfer and
  // response.body.
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Read even after a failure, so a response that is not ok can still carry a status.
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) response.status = status;
  char* location = nullptr;
  if (status >= 300 && status < 400 &&
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
    response.location = location;

  const std::string detail =
      errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
  // Our own flags are asked before curl's code: when a callback ends the transfer, curl reports
  // only a write error or an abort, not the cause.
  if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    Fail(response, HttpFailure::TooLarge,
         "the reply is larger than " + std::to_string(maxBodyBytes) + " bytes");
  } else if (transfer.stalled) {
    Fail(response, HttpFailure::Timeout,
         !transfer.sawStatus  ? NoReplyText(timeouts.receiveMs)
         : !transfer.headEnded ? StalledInHeadersText(timeouts.receiveMs)
                               : StalledInBodyText(timeouts.receiveMs, response.body.size()));
  } else if (transfer.sawStatus && !transfer.headEnded && IsHeaderTooLong(code)) {
    // curl keeps at most CURL_MAX_HTTP_HEADER bytes of one header line and says "Out of memory".
    Fail(response, HttpFailure::NotHttp, HeaderLineTooLongText(CURL_MAX_HTTP_HEADER / 1024));
  } else if (code == CURLE_WEIRD_SERVER_REPLY && transfer.sawStatus) {
    Fail(response, HttpFailure::NotHttp,
         detail.find("Content-Length") != std::string::npos
             ? BadContentLengthText()
             : "the reply's headers are malformed (" + detail + ")");
  } else {
    switch (code) {
      case CURLE_OK:
        // Only the transfer is judged here: a complete 404 reply is ok too, and the caller has to
        // look at status.
        response.ok = true;
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        Fail(response, HttpFailure::Resolve, detail);
        break;
      case CURLE_COULDNT_CONNECT:
        Fail(response, HttpFailure::Connect, detail);
        break;
      case CURLE_OPERATION_TIMEDOUT:
        Fail(response, HttpFailure::Timeout, detail);
        break;
      // A weird reply that did have a status line was dealt with above, so none came here.
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_GOT_NOTHING:
        Fail(response, HttpFailure::NotHttp, "the reply had no HTTP status line (" + detail + ")");
        break;
      case CURLE_PARTIAL_FILE:
        Fail(response, HttpFailure::Truncated, "the reply was cut short (" + detail + ")");
        break;
      case CURLE_UNSUPPORTED_PROTOCOL:
        // The scheme was checked above, so this is curl refusing a reply without a status line
        // (it takes one for HTTP/0.9).
        if (detail.find("HTTP/0.9") != std::string::npos) {
          Fail(response, HttpFailure::NotHttp, "the reply had no HTTP status line");
          break;
        }
        Fail(response, HttpFailure::Setup, detail);
        break;
      case CURLE_URL_MALFORMAT:
        Fail(response, HttpFailure::Setup, detail);
        break;
      default:
        Fail(response, HttpFailure::Other, detail);
        break;
    }
  }
  // A partial body is not handed out. This has to come last, as the stall message above still
  // needs its size.
  if (!response.ok) response.body.clear();
  return response;
}

}  // namespace kestrune::platform
