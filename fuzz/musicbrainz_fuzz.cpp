// Fuzz target of the MusicBrainz answer parser: any bytes give releases or an error, never a
// throw; what it keeps is within the disc (tracks of its numbers) and free of control characters.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "identity/musicbrainz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrune::identity::MusicBrainzToc mb;
  mb.firstTrack = 1;
  mb.lastTrack = 3;
  mb.leadOut = 3825;
  mb.offsets[0] = 150;
  mb.offsets[1] = 1650;
  mb.offsets[2] = 2850;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const kestrune::identity::ParsedReleases parsed =
      kestrune::identity::ParseMusicBrainzReleases(json, "wWHOD23hG1ZDWgCpYnxBFjzsqFA-", mb);
  if (!parsed.error.empty() && !parsed.releases.empty()) std::abort();
  for (const kestrune::identity::ReleaseMetadata& release : parsed.releases) {
    if (!kestrune::identity::IsMbid(release.releaseId)) std::abort();
    for (const char c : release.title + release.artist) {
      if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    for (const kestrune::identity::ReleaseTrack& track : release.tracks) {
      if (track.number < 1 || track.number > 3) std::abort();
    }
  }
  return 0;
}
