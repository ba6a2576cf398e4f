// The MusicBrainz web service (version 2, JSON): the releases that hold the disc, by its disc ID,
// and by its table of contents when the ID is unknown. One request a second at most, with the
// User-Agent the service asks for, bounded by time-outs and a cap on the reply's size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_toc.hpp"
#include "identity/fingerprint.hpp"
#include "identity/release_metadata.hpp"
#include "platform/clock.hpp"
#include "platform/http.hpp"

namespace kestrune::identity {

// Overrides the service's address (scheme, host and port), so that tests reach a loopback server.
inline constexpr std::string_view kMusicBrainzUrlVariable = "KESTRUNE_MUSICBRAINZ_URL";
// A disc's answer is a few kilobytes per release; a box set with many releases stays far below.
inline constexpr size_t kMaxMusicBrainzBytes = 4u << 20;

// Keeps requests to one service at least `intervalMs` apart, on its own clock.
class RequestPacer {
 public:
  explicit RequestPacer(platform::Clock& clock, uint32_t intervalMs = 1000)
      : clock_(clock), intervalMs_(intervalMs) {}
  // Waits until the next request may go out, and notes it as sent.
  void Wait();

 private:
  platform::Clock& clock_;
  uint32_t intervalMs_;
  bool sent_ = false;
  uint64_t lastNs_ = 0;
};

// The program's one pacer for MusicBrainz, on the system's clock (the service's limit is in real
// seconds, whatever clock a virtual drive runs on).
RequestPacer& MusicBrainzPacer();

struct MusicBrainzSettings {
  std::string baseUrl{kMusicBrainzBaseUrl};  // empty when the override was refused
  std::string error;                         // why the override was refused
  platform::HttpTimeouts timeouts{5'000, 5'000, 5'000, 10'000};
  std::string userAgent;          // "Kestrune/<version> ( <address> )"
  RequestPacer* pacer = nullptr;  // nullptr: MusicBrainzPacer()
};

// The default settings with the environment's override applied.
MusicBrainzSettings DefaultMusicBrainzSettings();

// "/ws/2/discid/<id>?inc=...&fmt=json" and the table-of-contents form "/ws/2/discid/-?toc=..." .
std::string MusicBrainzDiscIdPath(const std::string& discId);
std::string MusicBrainzTocPath(const MusicBrainzToc& mb);

enum class MusicBrainzAnswer {
  Found,     // at least one release
  NotFound,  // the service knows neither the disc ID nor a release with this table of contents
  NoAnswer,  // no usable answer: `note` says why
  Skipped,   // no request was made: `note` says why
};

struct MusicBrainzLookup {
  MusicBrainzAnswer answer = MusicBrainzAnswer::Skipped;
  std::string discId;
  bool byToc = false;  // the releases were found by the table of contents (the ID is unknown)
  std::vector<ReleaseMetadata> releases;
  std::string note;  // one line for the user: why there is no answer
  bool found() const { return answer == MusicBrainzAnswer::Found && !releases.empty(); }
};

// The releases of a reply (a disc ID answer or a table-of-contents answer), each with the medium
// that holds the disc: the one listing the disc ID, else the first with as many tracks as the
// disc. Releases without such a medium are left out. Throws nothing: a reply that is not JSON or
// not of this shape gives `error`.
struct ParsedReleases {
  std::vector<ReleaseMetadata> releases;
  std::string error;
};
ParsedReleases ParseMusicBrainzReleases(std::string_view json, const std::string& discId,
                                        const MusicBrainzToc& mb);

// Looks the disc up: by its ID, then, when the service does not know it, by its table of
// contents. Prints nothing.
MusicBrainzLookup LookupDiscInMusicBrainz(const disc::DiscToc& toc,
                                          const MusicBrainzSettings& settings = DefaultMusicBrainzSettings());

// The release to use without asking: the first official one, else the first.
size_t DefaultReleaseIndex(const std::vector<ReleaseMetadata>& releases);

}  // namespace kestrune::identity
