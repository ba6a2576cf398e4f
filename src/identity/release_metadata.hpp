// What a release of the disc in MusicBrainz says of it: the album's names, date, label and
// identifiers, and per track its title, artist and identifiers. The names go before CD-TEXT
// wherever the program names the disc (files, sheets, tags, the disc information block).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"

namespace kestrune::identity {

struct ReleaseTrack {
  uint32_t number = 0;  // the disc's track number it describes
  std::string title;
  std::string artist;  // the track's artist credit as printed
  std::vector<std::string> artistIds;
  std::string recordingId;  // MUSICBRAINZ_TRACKID in Picard's tags
  std::string releaseTrackId;
  std::vector<std::string> isrcs;
};

struct ReleaseMetadata {
  std::string releaseId;  // the release's MBID; empty: no release
  std::string title;
  std::string artist;  // the release's artist credit as printed
  std::vector<std::string> artistIds;
  std::string releaseGroupId;
  std::string status;  // "Official", "Promotion", "Bootleg" ...
  std::string date;    // "YYYY", "YYYY-MM" or "YYYY-MM-DD"
  std::string country;
  std::string label;
  std::string catalogNumber;
  std::string barcode;
  std::string format;       // the medium's ("CD", "Enhanced CD" ...)
  uint32_t discNumber = 0;  // the medium's position in the release
  uint32_t discTotal = 0;   // media in the release
  uint32_t trackCount = 0;  // tracks on the medium
  std::vector<ReleaseTrack> tracks;

  bool empty() const { return releaseId.empty(); }
};

// A MusicBrainz identifier: 36 characters, lower-case hexadecimal digits in groups of 8-4-4-4-12.
// Identifiers of a server's answer go into addresses and tags only in this form.
bool IsMbid(const std::string& text);

// The track of `release` for the disc's track `number`; nullptr when the release has none.
const ReleaseTrack* ReleaseTrackNumbered(const ReleaseMetadata& release, uint32_t number);

// The year of a date ("1997-03-10" gives "1997"); empty when it does not begin with four digits.
std::string ReleaseYear(const std::string& date);

// The disc's names as the program uses them: the release's where it has them, CD-TEXT's where it
// does not. Tracks of the release replace titles and performers of CD-TEXT; the album performer
// becomes the release's artist.
void ApplyReleaseNames(disc::DiscToc& toc, const ReleaseMetadata& release);
disc::DiscToc WithReleaseNames(const disc::DiscToc& toc, const ReleaseMetadata& release);

}  // namespace kestrune::identity
