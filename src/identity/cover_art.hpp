// The release's front cover from the Cover Art Archive. Its address answers with a redirect to
// the image's own place: redirects are followed here, and only here, to http/https addresses, a
// few times at most, and the image is refused above a size cap.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.hpp"

namespace kestrune::identity {

inline constexpr std::string_view kCoverArtDefaultBaseUrl = "https://coverartarchive.org";
inline constexpr std::string_view kCoverArtUrlVariable = "KESTRUNE_COVERART_URL";
// The archive's "front" is the original upload, usually a few hundred kilobytes; 12 MB keeps the
// memory of a copy bounded and the picture within a FLAC metadata block (24-bit length).
inline constexpr size_t kMaxCoverBytes = 12u << 20;
inline constexpr int kMaxCoverRedirects = 5;

struct CoverArtSettings {
  std::string baseUrl{kCoverArtDefaultBaseUrl};  // empty when the override was refused
  std::string error;
  platform::HttpTimeouts timeouts{5'000, 5'000, 5'000, 10'000};
  std::string userAgent;
};

CoverArtSettings DefaultCoverArtSettings();

// What an image's own bytes say it is.
struct PictureFacts {
  std::string mimeType;  // "image/jpeg" or "image/png"; empty for anything else
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;  // bits per pixel
};
PictureFacts ExamineImage(std::span<const uint8_t> bytes);

struct CoverArt {
  std::vector<uint8_t> bytes;  // empty: no cover (none in the archive, no network, not an image)
  PictureFacts facts;
  std::string note;  // why there is none, for a debug line; never an error for the user
  bool found() const { return !bytes.empty(); }
};

// The front cover of the release `releaseId`. Prints nothing.
CoverArt FetchFrontCover(const std::string& releaseId,
                         const CoverArtSettings& settings = DefaultCoverArtSettings());

// The address a redirect points to, resolved against the address it came from; empty when it is
// not an http or https address.
std::string ResolveRedirect(const std::string& from, const std::string& location);

}  // namespace kestrune::identity
