// The lines of the MusicBrainz lookup and of the release list fit a console of 80 columns: a
// release's long line goes on under its own start, and no word of it is lost.
#include "app/release_choice.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ui/pager.hpp"

namespace kestrune::app {
namespace {

// getline drops the newline and gives no extra empty line after a final one, so the size is the
// number of printed lines and a width check sees only their text.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a text, whatever the line breaks.
std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Title (57 characters) and artist (48) alone come to 105, so a line that holds both cannot fit 80
// columns and has to wrap.
identity::ReleaseMetadata LongRelease() {
  identity::ReleaseMetadata r;
  r.releaseId = "22222222-0000-4000-8000-000000000002";
  r.title = "Night Songs: The Complete Recordings of the Late Concerts";
  r.artist = "The Virtuals & The Orchestra of the Virtual Hall";
  r.status = "Official";
  r.date = "1997-03-10";
  r.country = "DE";
  r.label = "Virtual Records International";
  r.catalogNumber = "VIRT 7-2";
  r.barcode = "4012345678901";
  r.format = "Enhanced CD";
  r.trackCount = 14;
  return r;
}

TEST(ReleaseChoice, LookupAndListLinesFitEightyColumnsUnderTheirOwnStart) {
  identity::MusicBrainzLookup found;
  found.answer = identity::MusicBrainzAnswer::Found;
  found.discId = "lwHl8fGzJyLXQR33ug60E8jhf4k-";
  found.byToc = true;
  found.releases = {LongRelease()};
  identity::MusicBrainzLookup failed;
  failed.answer = identity::MusicBrainzAnswer::NoAnswer;
  failed.discId = found.discId;
  // The note's last word has to wrap: the final check wants "followed" to start a new line after
  // four blanks.
  failed.note = "MusicBrainz answered with a redirect (HTTP 301), which is not followed";

  struct Case {
    const char* name;
    std::string text;
    std::string firstLine;  // how the first line begins
    size_t indent;          // the later lines' blanks
  };
  std::ostringstream lookup, note, listed, copied;
  PrintMusicBrainzLookup(found, lookup);
  PrintMusicBrainzLookup(failed, note);
  PrintReleaseLine(listed, "12. ", LongRelease(), " (default)");
  PrintReleaseLine(copied, "Names from MusicBrainz: ", LongRelease());
  const std::vector<Case> cases = {
      {"start-up lookup", lookup.str(), "MusicBrainz lookup...", 4},
      {"a failed lookup's note", note.str(), "MusicBrainz lookup...", 4},
      {"the menu's list", listed.str(), "12. Night Songs", 4},
      {"kestrune copy", copied.str(), "Names from MusicBrainz: Night Songs", 24},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = LinesOf(c.text);
    // Two lines at least show that the text did wrap, and the assert stops the test before
    // lines[0] is read from an empty vector.
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_TRUE(lines[0].starts_with(c.firstLine)) << c.name << "\n" << c.text;
    for (const std::string& line : lines) EXPECT_LE(ui::TextColumns(line), 80u) << c.name << ": " << line;
    // The blanks are compared here only for the copy line, whose 24 are the length of "Names from
    // MusicBrainz: ". A deeper indent fails too, since the character after the blanks must be
    // text.
    if (c.indent != 4) {
      for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(std::string(c.indent, ' ')) && lines[i][c.indent] != ' ')
            << c.name << ": " << lines[i];
    }
  }
  // The names-from line goes on under the release's first word, and keeps every word.
  const std::vector<std::string> lines = LinesOf(lookup.str());
  size_t namesFrom = 0;
  while (namesFrom < lines.size() && !lines[namesFrom].starts_with("  Names from: ")) ++namesFrom;
  // Covers both a missing names-from line, where namesFrom equals the size, and one with no line
  // after it. The 14 blanks below are the width of "  Names from: ".
  ASSERT_LT(namesFrom + 1, lines.size()) << lookup.str();
  EXPECT_TRUE(lines[namesFrom + 1].starts_with(std::string(14, ' ')) && lines[namesFrom + 1][14] != ' ');
  std::string after;
  for (size_t i = namesFrom; i < lines.size(); ++i) after += lines[i] + "\n";
  // Comparing words makes the break positions irrelevant, but a word cut in two, dropped or
  // repeated would fail. The text runs to the end of the output, so nothing may be printed after
  // the release.
  EXPECT_EQ(WordsOf(after), WordsOf("Names from: " + ReleaseLine(LongRelease())));
  EXPECT_NE(lookup.str().find("FOUND: 1 release with this table of contents"), std::string::npos);
  EXPECT_NE(note.str().find("\n    followed; names from CD-TEXT or defaults\n"), std::string::npos)
      << note.str();
}

}  // namespace
}  // namespace kestrune::app
