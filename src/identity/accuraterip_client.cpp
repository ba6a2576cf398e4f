/*
 * Turns a disc's identifiers into one HTTP GET for its dBAR file and the reply into an answer.
 * LookupDiscInAccurateRip computes the identifiers from the TOC and reports whether a record
 * exists, while FetchAccurateRipDbar starts from an identifier string and hands back the parsed
 * file, which FetchAccurateRipCrcs reduces to the first record's checksums. The base address comes
 * from the settings and may have been set by an environment variable that NormaliseBaseUrl
 * checked. Both request functions turn away settings that carry an error before they build the
 * address, because an empty base address falls back to the public server.
 */
#include "identity/accuraterip_client.hpp"

#include <cstdlib>
#include <utility>

namespace kestrune::identity {

namespace {

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

std::string LookupFailureText(platform::HttpFailure failure) {
  switch (failure) {
    case platform::HttpFailure::None:
      return {};
    case platform::HttpFailure::Setup:
      return "Failed to initialize HTTP";
    case platform::HttpFailure::Resolve:
      return "The AccurateRip server's name did not resolve";
    case platform::HttpFailure::Connect:
      return "Cannot connect to AccurateRip";
    case platform::HttpFailure::Timeout:
      return "The AccurateRip server did not answer in time";
    case platform::HttpFailure::NotHttp:
      return "The server's reply was not HTTP";
    case platform::HttpFailure::TooLarge:
      return "The server's reply was too large for a dBAR file";
    case platform::HttpFailure::Truncated:
      return "The server's reply was cut short";
    case platform::HttpFailure::Other:
      break;
  }
  return "The request to AccurateRip failed";
}

std::string NormaliseBaseUrl(std::string_view text) {
  std::string_view rest;
  std::string_view scheme;
  if (text.rfind("http://", 0) == 0) {
    scheme = "http://";
  } else if (text.rfind("https://", 0) == 0) {
    scheme = "https://";
  } else {
    return {};
  }
  rest = text.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

  size_t at = 0;
  if (!rest.empty() && rest[0] == '[') {  // an IPv6 literal
    const size_t close = rest.find(']');
    // At least two characters must stand between the brackets: "[::]" has its closing bracket at
    // index 3 and passes, "[a]" has it at 2 and does not.
    if (close == std::string_view::npos || close < 3) return {};
    for (size_t i = 1; i < close; ++i) {
      const char c = rest[i];
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex && c != ':' && c != '.') return {};
    }
    at = close + 1;
  } else {
    while (at < rest.size() && IsHostChar(rest[at])) ++at;
    if (at == 0) return {};
  }
  if (at < rest.size()) {
    if (rest[at] != ':') return {};
    const std::string_view port = rest.substr(at + 1);
    // Five digits at most keep the value at 99999 or below, so the sum cannot overflow before the
    // range check.
    if (port.empty() || port.size() > 5) return {};
    uint32_t value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return {};
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return {};
  }
  return std::string(scheme) + std::string(rest);
}

void ApplyBaseUrlOverride(std::string_view variable, std::string& baseUrl, std::string& error) {
  // The copy into a std::string supplies the terminating zero that getenv needs and a string_view
  // does not promise.
  const char* configured = std::getenv(std::string(variable).c_str());
  if (configured == nullptr || configured[0] == '\0') return;
  baseUrl = NormaliseBaseUrl(configured);
  if (baseUrl.empty()) error = std::string(variable) + " is not an address of the form http://host:port";
}

AccurateRipSettings DefaultAccurateRipSettings() {
  AccurateRipSettings settings;
  ApplyBaseUrlOverride(kAccurateRipUrlVariable, settings.baseUrl, settings.error);
  return settings;
}

std::string AccurateRipLookupUrl(const AccurateRipDiscIds& ids, const AccurateRipSettings& settings) {
  const std::string base =
      settings.baseUrl.empty() ? std::string(kAccurateRipDefaultBaseUrl) : settings.baseUrl;
  return base + DbarPath(ids);
}

std::string AccurateRipLookupUrl(const AccurateRipDiscIds& ids) {
  return AccurateRipLookupUrl(ids, DefaultAccurateRipSettings());
}

AccurateRipLookupResult LookupDiscInAccurateRip(const disc::DiscToc& toc, const AccurateRipSettings& settings,
                                                const LookupObserver& idsReady) {
  AccurateRipLookupResult result;
  result.ids = AccurateRipDiscIdsOf(toc);
  // Called before the checks below, so the observer also hears of a disc that is then skipped.
  if (idsReady) idsReady(result.ids);
  auto skip = [&result](std::string reason) {
    result.answer = LookupAnswer::Skipped;
    result.skipReason = std::move(reason);
    return result;
  };
  if (result.ids.trackCount == 0) return skip("No audio tracks on this disc");
  if (!settings.error.empty()) return skip(settings.error);

  const platform::HttpResponse reply = platform::HttpGet(AccurateRipLookupUrl(result.ids, settings),
                                                         settings.timeouts, kMaxDbarBytes, "Kestrune/1.0");
  if (!reply.ok) {
    // A client that could not be set up made no request, so this counts as skipped and not as a
    // missing answer.
    if (reply.failure == platform::HttpFailure::Setup) return skip("Failed to initialize HTTP");
    // The request went out but no verdict came; say which way it failed.
    result.skipReason = LookupFailureText(reply.failure);
    return result;
  }
  // 404 is the one status taken as the database's word that it lacks the disc, so the lookup is
  // done although nothing was found.
  if (reply.status == 404) {
    result.outcome = disc::Outcome::Done;
    result.answer = LookupAnswer::NotFound;
    return result;
  }
  // A proxy or portal may answer 200 with a page of its own. Only a record of this disc counts as
  // found, and such a reply is no statement that the database lacks the disc either.
  if (reply.status != 200) return result;
  const DbarFile file = ParseDbar(reply.body, result.ids);
  if (!file.ok()) {
    // Still no verdict, but one worth saying: the database (or something in its place) answered
    // with bytes that are no dBAR file of this disc.
    result.skipReason = "The AccurateRip answer cannot be read (" + file.error + ")";
    return result;
  }
  result.outcome = disc::Outcome::Done;
  result.answer = LookupAnswer::Found;
  return result;
}

DbarFile FetchAccurateRipDbar(std::string_view idString, const AccurateRipSettings& settings) {
  DbarFile refused;
  const auto ids = ParseAccurateRipIdString(idString);
  if (!ids) {
    refused.error = "malformed disc identifier";
    return refused;
  }
  if (!settings.error.empty()) {
    refused.error = settings.error;
    return refused;
  }
  const platform::HttpResponse reply = platform::HttpGet(
      AccurateRipLookupUrl(*ids, settings), settings.timeouts, kMaxDbarBytes, "OffsetCalibration/1.0");
  if (!reply.ok) {
    refused.error = reply.error;
    return refused;
  }
  // Unlike in the lookup, a 404 gets no meaning of its own here: the caller wants the file, so it
  // is refused with "HTTP 404".
  if (reply.status != 200) {
    refused.error = "HTTP " + std::to_string(reply.status);
    return refused;
  }
  return ParseDbar(reply.body, *ids);
}

std::vector<uint32_t> FetchAccurateRipCrcs(std::string_view idString, const AccurateRipSettings& settings) {
  const DbarFile file = FetchAccurateRipDbar(idString, settings);
  std::vector<uint32_t> crcs;
  if (!file.ok() || file.records.empty()) return crcs;
  for (const DbarEntry& entry : file.records.front().entries) crcs.push_back(entry.crc);
  return crcs;
}

}  // namespace kestrune::identity
