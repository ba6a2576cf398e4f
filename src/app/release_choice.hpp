// Which MusicBrainz release names the copy: the list the menu shows and asks from, and the
// command line's --release N|MBID (else the first official release).
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "identity/musicbrainz.hpp"
#include "identity/release_metadata.hpp"

namespace kestrune::app {

// One release on one line: title, artist, date, country, label, catalogue number, barcode, format
// and track count, the fields the release has.
std::string ReleaseLine(const identity::ReleaseMetadata& release);

// The start-up lines of the lookup: the disc ID, then how many releases were found and the one
// the names come from, or the note why there are none.
void PrintMusicBrainzLookup(const identity::MusicBrainzLookup& lookup, std::ostream& out);

// The menu's question when several releases fit the disc: a numbered list, the first official
// release as the default. nullopt when the user goes back (0).
std::optional<size_t> AskRelease(const std::vector<identity::ReleaseMetadata>& releases);

// --release: a number of the list (1 is the first) or a release MBID; the first official release
// when empty. nullopt (error set) for a number or an MBID the list does not have.
std::optional<size_t> PickRelease(const std::vector<identity::ReleaseMetadata>& releases,
                                  const std::string& given, std::string& error);

// The release the names come from without a question (the first official one); an empty record
// when the lookup found none.
identity::ReleaseMetadata DefaultRelease(const identity::MusicBrainzLookup& lookup);

}  // namespace kestrune::app
