// Names and tags from a MusicBrainz release: the naming template (its values come from a server,
// so none may make a path), the tags as Picard writes them, and a WAV file's LIST INFO chunk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identity/release_metadata.hpp"
#include "rip/output_path.hpp"
#include "rip/track_files.hpp"

namespace kestrune::rip {
namespace {

// Feeds hand-built disc and release data to the naming and tagging functions and compares the
// results exactly. Fields fills a set of template values around a given title for the expansion
// cases. TwoTracksWithCdText and Release describe a two-track disc under different names, so the
// text of a tag or file name shows which source it came from. The WAV test checks the INFO chunk
// byte by byte, then the sizes in WavHeader's result.
NameFields Fields(std::string title, std::string album = "Night Songs", std::string artist = "The Virtuals") {
  NameFields f;
  f.base = "The Virtuals - Night Songs";
  f.album = std::move(album);
  // Copied, since the next member takes the string by move; in the other order artist would get a
  // moved-from value.
  f.artist = artist;
  f.albumartist = std::move(artist);
  f.date = "1997-03-10";
  f.year = "1997";
  f.track = "07";
  f.title = std::move(title);
  f.disc = "2";
  return f;
}

// Slashes, backslashes and control characters in a value become '_', while the pattern's own text
// stays. An unknown placeholder empties the whole name, even though {track} had a value.
TEST(NameTemplate, FillsPlaceholdersWithValuesThatCannotMakeAPath) {
  const struct {
    const char* name;
    std::string pattern;
    NameFields fields;
    std::string expected;
  } cases[] = {
      {"every placeholder", "{albumartist} - {album} ({year}, {date}) {disc}-{track} {artist} - {title}",
       Fields("Dawn"), "The Virtuals - Night Songs (1997, 1997-03-10) 2-07 The Virtuals - Dawn"},
      {"the image's name", "{base} - {track} - {title}", Fields("Dawn"),
       "The Virtuals - Night Songs - 07 - Dawn"},
      {"a separator in a server's title", "{track} {title}", Fields("Part 1/2\\3"), "07 Part 1_2_3"},
      {"a parent folder as a title", "{title}", Fields(".."), ""},
      {"dots and blanks at the end", "{track} - {title}", Fields("Fade..  "), "07 - Fade"},
      {"an empty title leaves no dash", "{album} - {track} - {title}", Fields(""), "Night Songs - 07"},
      {"a device name", "{title}", Fields("CON"), "_CON"},
      {"a device name with an extension", "{title}", Fields("nul.txt"), "_nul.txt"},
      {"control characters", "{title}", Fields("A\x1b[2J\tB"), "A_[2J_B"},
      {"a long title is cut to the limit", "{track} {title}", Fields(std::string(300, 'x')),
       "07 " + std::string(77, 'x')},
      {"an unknown placeholder", "{track} {genre}", Fields("Dawn"), ""},
  };
  for (const auto& c : cases) {
    // The limit of 80 covers the whole expanded name, not each value: "07 " takes 3, which leaves
    // 77 of the 300 x's.
    EXPECT_EQ(ExpandNameTemplate(c.pattern, c.fields, 80), c.expected) << c.name;
  }
  // A cut never splits a character.
  const std::string cut = ExpandNameTemplate("{title}", Fields("ab\xC3\xA9"), 3);
  // The last character is two bytes, C3 A9, so a limit of 3 falls inside it; the result backs up
  // to 2 bytes rather than keep a lone C3.
  EXPECT_EQ(cut, "ab");
}

// CheckNameTemplate returns its complaint as text, so an empty string means accepted. Placeholder
// names are case-sensitive, and both an unclosed '{' and a stray '}' are refused. A separator in
// the pattern is refused here, whereas expansion replaces one found in a value.
TEST(NameTemplate, RefusesWhatNoFileNameMayHold) {
  const struct {
    std::string pattern;
    bool accepted;
  } cases[] = {
      {"{albumartist} - {album} - {track} - {title}", true},
      {"{track}. {title}", true},
      {"{artist}/{album}/{track}", false},
      {"..\\{title}", false},
      {"{track} {title", false},
      {"{track} {Title}", false},
      {"{track}: {title}", false},
      {"{track}\n{title}", false},
      {"}{track}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckNameTemplate(c.pattern).empty(), c.accepted)
        << c.pattern << ": " << CheckNameTemplate(c.pattern);
  }
}

disc::DiscToc TwoTracksWithCdText() {
  disc::DiscToc toc;
  for (uint32_t n = 1; n <= 2; ++n) {
    disc::TrackEntry t;
    t.number = n;
    // Ends are inclusive: track 1 covers sectors 0 to 1499 and track 2 covers 1500 to 2999, which
    // puts the lead-out at 3000.
    t.start = t.pregapStart = (n - 1) * 1500;
    t.end = n * 1500 - 1;
    toc.tracks.push_back(t);
  }
  // Only track 1 has an ISRC on the disc, so track 2 can show the fallback to the recording's
  // code.
  toc.tracks[0].isrc = "ZZKST2500001";
  toc.leadOut = 3000;
  toc.albumTitle = "CD-TEXT Album";
  toc.albumPerformer = "CD-TEXT Artist";
  toc.trackTitles = {"CD-TEXT One", "CD-TEXT Two"};
  toc.trackPerformers = {"", ""};
  toc.mcn = "0724384260910";
  return toc;
}

identity::ReleaseMetadata Release() {
  identity::ReleaseMetadata r;
  r.releaseId = "0a1b2c3d-0000-4000-8000-000000000001";
  r.title = "MB Album";
  r.artist = "MB Artist & Guest";
  r.artistIds = {"a0000000-0000-4000-8000-00000000000a", "b0000000-0000-4000-8000-00000000000b"};
  r.date = "1997-03-10";
  r.label = "Virtual Records";
  r.catalogNumber = "VIRT 042";
  r.barcode = "5012345678900";
  r.discNumber = 2;
  r.discTotal = 3;
  r.trackCount = 2;
  identity::ReleaseTrack one;
  one.number = 1;
  one.title = "MB One";
  one.artist = "MB Artist";
  one.artistIds = {"a0000000-0000-4000-8000-00000000000a"};
  one.recordingId = "f0000000-0000-4000-8000-000000000001";
  one.releaseTrackId = "e0000000-0000-4000-8000-000000000001";
  one.isrcs = {"GBAAA9700001"};
  // Starts as a copy, so the artist and artist IDs carry over; what must differ per track is
  // overwritten below.
  identity::ReleaseTrack two = one;
  two.number = 2;
  two.title = "";  // no title in the release: CD-TEXT's
  two.isrcs = {"GBAAA9700002"};
  two.recordingId = "f0000000-0000-4000-8000-000000000002";
  two.releaseTrackId = "e0000000-0000-4000-8000-000000000002";
  r.tracks = {one, two};
  return r;
}

TEST(ReleaseTags, AreTheNamesPicardWritesWithTheReleaseBeforeCdText) {
  const disc::DiscToc toc = TwoTracksWithCdText();
  // Compares the full list, so order counts as well as content. A key may repeat: the release's
  // two artist IDs give two MUSICBRAINZ_ALBUMARTISTID entries. The track number is unpadded here,
  // unlike in file names.
  EXPECT_EQ(TrackTags(toc, 1, "disc-id-", "Accurately ripped (confidence 7, v1)", Release()),
            (AudioTags{{"TITLE", "MB One"},
                       {"ARTIST", "MB Artist"},
                       {"ALBUMARTIST", "MB Artist & Guest"},
                       {"ALBUM", "MB Album"},
                       {"DATE", "1997-03-10"},
                       {"TRACKNUMBER", "1"},
                       {"TRACKTOTAL", "2"},
                       {"DISCNUMBER", "2"},
                       {"DISCTOTAL", "3"},
                       {"ISRC", "ZZKST2500001"},
                       {"BARCODE", "5012345678900"},
                       {"LABEL", "Virtual Records"},
                       {"CATALOGNUMBER", "VIRT 042"},
                       {"MUSICBRAINZ_ALBUMID", "0a1b2c3d-0000-4000-8000-000000000001"},
                       {"MUSICBRAINZ_ALBUMARTISTID", "a0000000-0000-4000-8000-00000000000a"},
                       {"MUSICBRAINZ_ALBUMARTISTID", "b0000000-0000-4000-8000-00000000000b"},
                       {"MUSICBRAINZ_ARTISTID", "a0000000-0000-4000-8000-00000000000a"},
                       {"MUSICBRAINZ_TRACKID", "f0000000-0000-4000-8000-000000000001"},
                       {"MUSICBRAINZ_RELEASETRACKID", "e0000000-0000-4000-8000-000000000001"},
                       {"MUSICBRAINZ_DISCID", "disc-id-"},
                       {"ACCURATERIPRESULT", "Accurately ripped (confidence 7, v1)"}}))
      << "the disc's own ISRC goes before the recording's";
  const AudioTags two = TrackTags(toc, 2, "disc-id-", "", Release());
  ASSERT_GE(two.size(), 1u);
  EXPECT_EQ(two[0], (std::pair<std::string, std::string>{"TITLE", "CD-TEXT Two"})) << "CD-TEXT fills a gap";
  EXPECT_NE(std::find(two.begin(), two.end(), std::pair<std::string, std::string>{"ISRC", "GBAAA9700002"}),
            two.end())
      << "the recording's ISRC when the disc has none";

  // The names decide the track file's name too.
  TrackMetadata metadata;
  metadata.release = Release();
  // With no template set, the name is the image's base path, the two-digit track number and the
  // title, joined by " - ".
  EXPECT_EQ(TrackFileNameFor(toc, "out/MB Artist & Guest - MB Album", 1, TrackFileFormat::Flac, metadata),
            "out/MB Artist & Guest - MB Album - 01 - MB One.flac");
  metadata.nameTemplate = "{disc}-{track} {title}";
  // The expanded template replaces the last part of the base path and keeps its folder, so out/x
  // becomes out/2-01 MB One.wav.
  EXPECT_EQ(TrackFileNameFor(toc, "out/x", 1, TrackFileFormat::Wav, metadata), "out/2-01 MB One.wav");
  metadata.nameTemplate = "{album}";  // no {track}: every file would have the same name
  EXPECT_EQ(TrackFileNameFor(toc, "out/x", 1, TrackFileFormat::Wav, metadata), "out/x - 01 - MB One.wav");
}

// RIFF INFO: LIST, its size, INFO, then per field a four-letter ID, the text's size with its NUL,
// the text, the NUL and a pad byte to an even length.
TEST(WavInfoChunk, HoldsTitleArtistAlbumAndTrack) {
  // ALBUMARTIST and ISRC get no field in the expected chunk and add nothing to its size.
  const AudioTags tags = {{"TITLE", "Dawn"}, {"ARTIST", "ABC"},    {"ALBUMARTIST", "x"},
                          {"ALBUM", "Al"},   {"TRACKNUMBER", "7"}, {"ISRC", "ZZKST2500001"}};
  // A field's own size counts the text and NUL but not the pad byte, while the LIST size includes
  // the padding. For the title, 8 bytes of ID and size, 5 of text and 1 of padding make 14.
  const std::vector<uint8_t> expected = {
      'L', 'I', 'S', 'T', 52, 0, 0, 0, 'I', 'N', 'F', 'O',        // 4 + 14 + 12 + 12 + 10 bytes
      'I', 'N', 'A', 'M', 5,  0, 0, 0, 'D', 'a', 'w', 'n', 0, 0,  // odd: a pad byte
      'I', 'A', 'R', 'T', 4,  0, 0, 0, 'A', 'B', 'C', 0,          // even: none
      'I', 'P', 'R', 'D', 3,  0, 0, 0, 'A', 'l', 0,   0,          //
      'I', 'P', 'R', 'T', 2,  0, 0, 0, '7', 0};
  EXPECT_EQ(WavInfoChunk(tags), expected);
  EXPECT_TRUE(WavInfoChunk({{"ISRC", "ZZKST2500001"}}).empty()) << "no name: no chunk";
  const std::vector<uint8_t> header = *WavHeader(2352, 52);
  // The size is little-endian: 36 + 2352 + 52 is 2440, or 0x0988, so bytes 4 and 5 hold 0x88 and
  // 0x09.
  EXPECT_EQ(header[4] | (header[5] << 8), 36 + 2352 + 52) << "the RIFF size counts the chunk after the audio";
  EXPECT_EQ(header[40] | (header[41] << 8), 2352) << "the data chunk is the audio alone";
}

}  // namespace
}  // namespace kestrune::rip
