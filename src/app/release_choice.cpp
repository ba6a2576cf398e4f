/*
 * Puts the releases of a MusicBrainz lookup into words and settles which one names the copy.
 * ReleaseLine makes the one-line form that both the start-up message and the menu's list print.
 * Without a choice by the user, identity::DefaultReleaseIndex decides, so the entry marked as
 * default is also the one taken unasked. Positions count from 0 in the code and from 1 wherever
 * the user reads or types them.
 */
#include "app/release_choice.hpp"

#include <iostream>

#include "platform/printable_text.hpp"
#include "ui/prompts.hpp"

namespace kestrune::app {

std::string ReleaseLine(const identity::ReleaseMetadata& r) {
  std::string line = r.title.empty() ? std::string("(untitled)") : r.title;
  if (!r.artist.empty()) line += " / " + r.artist;
  std::string details;
  // Skips empty fields and sets the comma only between two present ones: a date of 1999 and 12
  // tracks give "1999, 12 tracks".
  const auto add = [&details](const std::string& text) {
    if (text.empty()) return;
    if (!details.empty()) details += ", ";
    details += text;
  };
  add(r.date);
  add(r.country);
  add(r.label);
  add(r.catalogNumber.empty() ? "" : "cat. " + r.catalogNumber);
  add(r.barcode.empty() ? "" : "barcode " + r.barcode);
  add(r.format);
  add(r.trackCount == 0 ? "" : std::to_string(r.trackCount) + (r.trackCount == 1 ? " track" : " tracks"));
  if (!details.empty()) line += " (" + details + ")";
  return platform::PrintableText(line);
}

identity::ReleaseMetadata DefaultRelease(const identity::MusicBrainzLookup& lookup) {
  // The default index subscripts the list, so a lookup that found nothing has to leave before it.
  if (!lookup.found()) return {};
  return lookup.releases[identity::DefaultReleaseIndex(lookup.releases)];
}

void PrintMusicBrainzLookup(const identity::MusicBrainzLookup& lookup, std::ostream& out) {
  out << "MusicBrainz lookup...\n";
  if (!lookup.discId.empty()) out << "  Disc ID: " << lookup.discId << "\n";
  if (!lookup.found()) {
    // Never a reason to stop: the names come from CD-TEXT or the defaults.
    out << "  " << (lookup.answer == identity::MusicBrainzAnswer::NotFound ? "NOT FOUND" : "SKIPPED") << ": "
        << platform::PrintableText(lookup.note) << "; names from CD-TEXT or defaults\n";
    return;
  }
  const size_t count = lookup.releases.size();
  out << "  FOUND: " << count << (count == 1 ? " release" : " releases")
      << (lookup.byToc ? " with this table of contents (the disc ID itself is not in MusicBrainz)" : "")
      << "\n";
  out << "  Names from: " << ReleaseLine(DefaultRelease(lookup)) << "\n";
}

std::optional<size_t> AskRelease(const std::vector<identity::ReleaseMetadata>& releases) {
  const size_t first = identity::DefaultReleaseIndex(releases);
  std::cout << "\n=== MusicBrainz Release ===\n"
            << "Several releases hold this disc; the files are named and tagged from the one chosen.\n\n"
            << "0. Back to menu\n";
  for (size_t i = 0; i < releases.size(); ++i) {
    std::cout << i + 1 << ". " << ReleaseLine(releases[i]) << (i == first ? " (default)" : "") << "\n";
  }
  std::cout << "Choice: ";
  // 0 is taken by the way back, so index 0 is offered as 1, and an answer of 3 returns index 2.
  const int answer = ui::PromptNumber(0, static_cast<int>(releases.size()), static_cast<int>(first + 1));
  ui::ConsumeAnswerNewline();
  if (answer == 0) return std::nullopt;
  return static_cast<size_t>(answer - 1);
}

std::optional<size_t> PickRelease(const std::vector<identity::ReleaseMetadata>& releases,
                                  const std::string& given, std::string& error) {
  if (given.empty()) {
    // No error is set here: nothing was asked for and there is nothing to choose from.
    if (releases.empty()) return std::nullopt;
    return identity::DefaultReleaseIndex(releases);
  }
  // The limit of four digits keeps std::stoul within range; a longer run of digits, such as 12345,
  // is compared as a release ID below.
  if (given.find_first_not_of("0123456789") == std::string::npos && given.size() <= 4) {
    const size_t number = std::stoul(given);
    if (number >= 1 && number <= releases.size()) return number - 1;
    error = "--release " + given + ": MusicBrainz lists " + std::to_string(releases.size()) +
            (releases.size() == 1 ? " release" : " releases") + " for this disc";
    return std::nullopt;
  }
  for (size_t i = 0; i < releases.size(); ++i) {
    if (releases[i].releaseId == given) return i;
  }
  error =
      "--release " + platform::PrintableText(given) + ": no release of this disc in MusicBrainz has that ID";
  return std::nullopt;
}

}  // namespace kestrune::app
