#include "identity/accuraterip_client.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace kestrune::identity {

namespace {

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

}  // namespace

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

AccurateRipSettings DefaultAccurateRipSettings() {
  AccurateRipSettings settings;
  const char* configured = std::getenv(std::string(kAccurateRipUrlVariable).c_str());
  if (configured != nullptr && configured[0] != '\0') {
    settings.baseUrl = NormaliseBaseUrl(configured);
    if (settings.baseUrl.empty()) {
      settings.error =
          std::string(kAccurateRipUrlVariable) + " is not an address of the form http://host:port";
    }
  }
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

bool LookupDiscInAccurateRip(const disc::DiscToc& toc) {
  return LookupDiscInAccurateRip(toc, DefaultAccurateRipSettings());
}

bool LookupDiscInAccurateRip(const disc::DiscToc& toc, const AccurateRipSettings& settings) {
  const AccurateRipDiscIds ids = AccurateRipDiscIdsOf(toc);
  std::cout << "AccurateRip lookup...\n";
  std::cout << "  Disc ID 1: " << Hex8(ids.id1) << "\n";
  std::cout << "  Disc ID 2: " << Hex8(ids.id2) << "\n";
  std::cout << "  CDDB ID:   " << Hex8(ids.cddbId) << "\n";
  if (ids.trackCount == 0) {
    std::cout << "  SKIPPED: No audio tracks on this disc\n";
    return false;
  }
  if (!settings.error.empty()) {
    std::cout << "  SKIPPED: " << settings.error << "\n";
    return false;
  }

  const platform::HttpResponse reply = platform::HttpGet(AccurateRipLookupUrl(ids, settings),
                                                         settings.timeouts, kMaxDbarBytes, "Kestrune/1.0");
  if (!reply.ok) {
    // Only a client that cannot even start is worth a line; no network, a silent server or a
    // reply cut short leave the identifier lines as the last word.
    if (reply.failure == platform::HttpFailure::Setup) std::cout << "  SKIPPED: Failed to initialize HTTP\n";
    return false;
  }
  if (reply.status == 404) {
    std::cout << "  NOT FOUND in AccurateRip database\n";
    return false;
  }
  if (reply.status != 200) return false;
  // A proxy or portal may answer 200 with a page of its own. Only a record of this disc counts as
  // found, and such a reply is no statement that the database lacks the disc either.
  if (!ParseDbar(reply.body, ids).ok()) return false;
  std::cout << "  FOUND in AccurateRip database!\n";
  return true;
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
