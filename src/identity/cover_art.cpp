/*
 * Downloads a release's front cover and accepts it only if its leading bytes look like a JPEG or
 * PNG. FetchFrontCover builds the address, then loops: each 3xx answer goes through
 * ResolveRedirect for the next address, and a 200 body goes to ExamineImage, which works out type,
 * size and depth. Only after that check are the bytes moved into the result. Each failing path
 * returns with empty bytes and a note, so found() tells the two outcomes apart.
 */
#include "identity/cover_art.hpp"

#include "identity/accuraterip_client.hpp"
#include "identity/musicbrainz.hpp"
#include "identity/release_metadata.hpp"

namespace kestrune::identity {

namespace {

uint32_t Be16(std::span<const uint8_t> b, size_t at) {
  // No bounds check here: callers must have made sure that at + 1 lies inside the span.
  return (uint32_t{b[at]} << 8) | b[at + 1];
}
uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return (Be16(b, at) << 16) | Be16(b, at + 2);
}

// A JPEG's size from its first start-of-frame marker (SOF0 to SOF15 but DHT, JPG and DAC).
void ReadJpegSize(std::span<const uint8_t> b, PictureFacts& facts) {
  // Starts just after the two-byte start-of-image marker that ExamineImage has already matched.
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return;
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone, with no length field, so reading one would take image data for a
    // length.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const uint32_t length = Be16(b, at + 2);
    // The length counts its own two bytes, so anything below 2 is malformed.
    if (length < 2) return;
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (at + 10 > b.size()) return;
      const uint32_t precision = b[at + 4];
      facts.height = Be16(b, at + 5);
      facts.width = Be16(b, at + 7);
      // Bits per sample times components: 8 bits and 3 components give 24.
      facts.depth = precision * b[at + 9];
      return;
    }
    at += 2 + length;
  }
}

bool IsAllowedScheme(std::string_view url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

PictureFacts ExamineImage(std::span<const uint8_t> b) {
  PictureFacts facts;
  if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    facts.mimeType = "image/jpeg";
    ReadJpegSize(b, facts);
  } else if (b.size() >= 29 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G' && b[12] == 'I' &&
             b[13] == 'H' && b[14] == 'D' && b[15] == 'R') {
    facts.mimeType = "image/png";
    facts.width = Be32(b, 16);
    facts.height = Be32(b, 20);
    const uint32_t bitDepth = b[24];
    const uint8_t colour = b[25];
    // Channels by PNG colour type: 2 is RGB, 4 grey with alpha, 6 RGBA; grey and palette images
    // count one, so 8-bit RGBA gives 32.
    const uint32_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    facts.depth = bitDepth * channels;
  }
  return facts;
}

CoverArtSettings DefaultCoverArtSettings() {
  CoverArtSettings settings;
  settings.userAgent = DefaultMusicBrainzSettings().userAgent;
  ApplyBaseUrlOverride(kCoverArtUrlVariable, settings.baseUrl, settings.error);
  return settings;
}

std::string ResolveRedirect(const std::string& from, const std::string& location) {
  for (const char c : location) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return {};
  }
  if (IsAllowedScheme(location)) return location;
  // A leading "//" would name another host, so it is not taken as a path.
  if (location.empty() || location[0] != '/' || location.rfind("//", 0) == 0) return {};
  // An absolute path on the same host.
  const size_t schemeEnd = from.find("://");
  if (schemeEnd == std::string::npos) return {};
  const size_t pathStart = from.find('/', schemeEnd + 3);
  return from.substr(0, pathStart) + location;
}

CoverArt FetchFrontCover(const std::string& releaseId, const CoverArtSettings& settings) {
  CoverArt cover;
  if (!IsMbid(releaseId)) {
    cover.note = "no release";
    return cover;
  }
  // Checked before the base is chosen: a refused override leaves baseUrl empty, which would
  // otherwise fall back to the public archive.
  if (!settings.error.empty()) {
    cover.note = settings.error;
    return cover;
  }
  const std::string base = settings.baseUrl.empty() ? std::string(kCoverArtDefaultBaseUrl) : settings.baseUrl;
  std::string url = base + "/release/" + releaseId + "/front";
  // Hop 0 is the first request, so five redirects allow six requests.
  for (int hop = 0; hop <= kMaxCoverRedirects; ++hop) {
    platform::HttpResponse reply =
        platform::HttpGet(url, settings.timeouts, kMaxCoverBytes, settings.userAgent);
    if (!reply.ok) {
      cover.note = reply.error;
      return cover;
    }
    if (reply.status >= 300 && reply.status < 400) {
      url = ResolveRedirect(url, reply.location);
      if (url.empty()) {
        cover.note = "a redirect to an address that is not http or https";
        return cover;
      }
      continue;
    }
    if (reply.status != 200) {
      cover.note = "HTTP " + std::to_string(reply.status);
      return cover;
    }
    cover.facts = ExamineImage(reply.body);
    if (cover.facts.mimeType.empty()) {
      cover.note = "the answer is not a JPEG or PNG image";
      return cover;
    }
    cover.bytes = std::move(reply.body);
    return cover;
  }
  cover.note = "too many redirects";
  return cover;
}

}  // namespace kestrune::identity
