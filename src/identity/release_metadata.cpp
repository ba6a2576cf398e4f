/*
 * Lays a release's names over those a disc's TOC already carries, and offers small checks and
 * lookups on release data. ApplyReleaseNames changes the TOC it is given, while WithReleaseNames
 * runs the same steps on a copy and leaves the caller's as it was. A name the release leaves empty
 * does not erase the one already there.
 */
#include "identity/release_metadata.hpp"

namespace kestrune::identity {

bool IsMbid(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

const ReleaseTrack* ReleaseTrackNumbered(const ReleaseMetadata& release, uint32_t number) {
  for (const ReleaseTrack& track : release.tracks) {
    if (track.number == number) return &track;
  }
  return nullptr;
}

std::string ReleaseYear(const std::string& date) {
  if (date.size() < 4) return {};
  for (size_t i = 0; i < 4; ++i) {
    if (date[i] < '0' || date[i] > '9') return {};
  }
  return date.substr(0, 4);
}

void ApplyReleaseNames(disc::DiscToc& toc, const ReleaseMetadata& release) {
  if (release.empty()) return;
  if (!release.title.empty()) toc.albumTitle = release.title;
  if (!release.artist.empty()) toc.albumPerformer = release.artist;
  // Both name lists are indexed by track number minus one, so the last track's number sets their
  // size, not the count of tracks: a disc with tracks 5 to 7 needs 7 slots.
  const size_t count = toc.tracks.empty() ? 0 : toc.tracks.back().number;
  if (toc.trackTitles.size() < count) toc.trackTitles.resize(count);
  if (toc.trackPerformers.size() < count) toc.trackPerformers.resize(count);
  for (const ReleaseTrack& track : release.tracks) {
    // Number 0 would wrap around as an index, and one above `count` may have no slot.
    if (track.number == 0 || track.number > count) continue;
    if (!track.title.empty()) toc.trackTitles[track.number - 1] = track.title;
    if (!track.artist.empty()) toc.trackPerformers[track.number - 1] = track.artist;
  }
}

disc::DiscToc WithReleaseNames(const disc::DiscToc& toc, const ReleaseMetadata& release) {
  disc::DiscToc named = toc;
  ApplyReleaseNames(named, release);
  return named;
}

}  // namespace kestrune::identity
