/*
 * Renders hand-made tables of contents to a string and checks the disc info block: track lengths,
 * the optional album and artist lines, the cleaning of CD-Text and a track with an impossible end.
 * Some tests compare the whole block, others only its start or a single track line.
 */
#include "app/disc_info.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace kestrune::app {
namespace {

// The end frame is inclusive: start 0 with 13875 frames ends at 13874. frames must be at least 1,
// since 0 would put the end before the start.
disc::TrackEntry Track(uint32_t number, uint32_t start, uint32_t frames, bool audio = true,
                       int32_t session = 1) {
  disc::TrackEntry t;
  t.number = number;
  t.start = start;
  t.end = start + frames - 1;
  t.pregapStart = start;
  t.audio = audio;
  t.data = !audio;
  t.session = session;
  return t;
}

std::string Render(const disc::DiscToc& disc) {
  std::ostringstream out;
  PrintDiscInfo(disc, out);
  return out.str();
}

TEST(DiscInfo, TrackLinesShowSessionTypeAndLength) {
  // Lengths are whole seconds at 75 frames each, with the rest dropped: 74 frames show 0 seconds,
  // 75 show 1, and 20000 / 75 = 266.67 shows 266, or 4:26. Minutes do not roll over into hours, so
  // 3600 seconds are 60:00.
  const struct {
    disc::TrackEntry track;
    const char* line;
  } cases[] = {
      {Track(1, 0, 13875), "  Track 1 [S1]: Audio 3:05 (185 seconds)\n"},
      {Track(2, 13875, 74), "  Track 2 [S1]: Audio 0:00 (0 seconds)\n"},
      {Track(3, 13949, 75), "  Track 3 [S1]: Audio 0:01 (1 seconds)\n"},
      {Track(4, 40000, 75 * 3600), "  Track 4 [S1]: Audio 60:00 (3600 seconds)\n"},
      {Track(5, 300000, 20000, false, 2), "  Track 5 [S2]: Data 4:26 (266 seconds)\n"},
  };
  for (const auto& c : cases) {
    disc::DiscToc disc;
    disc.tracks = {c.track};
    EXPECT_NE(Render(disc).find(c.line), std::string::npos) << c.line << Render(disc);
  }
}

TEST(DiscInfo, WholeBlockWithAndWithoutCdText) {
  disc::DiscToc disc;
  disc.sessionCount = 2;
  disc.tracks = {Track(1, 0, 13875), Track(2, 25275, 20000, false, 2)};
  EXPECT_EQ(Render(disc),
            "\n=== Disc Info ===\n"
            "Sessions: 2\n"
            "Tracks: 2\n"
            "  Track 1 [S1]: Audio 3:05 (185 seconds)\n"
            "  Track 2 [S2]: Data 4:26 (266 seconds)\n");

  disc.albumTitle = "Night Songs";
  disc.albumPerformer = "The Virtuals";
  EXPECT_TRUE(Render(disc).starts_with(
      "\n=== Disc Info ===\nAlbum: Night Songs\nArtist: The Virtuals\nSessions: 2\n"))
      << Render(disc);
}

TEST(DiscInfo, CdTextCannotSteerTheTerminal) {
  disc::DiscToc disc;
  disc.albumTitle = "Night\x1b]0;pwned\x07Songs";  // would set the terminal's window title
  // The literal is split because a hex escape takes every hex digit that follows, so "\x9B2" would
  // be read as one escape. The two bytes C2 9B are one character and become a single question
  // mark.
  disc.albumPerformer =
      "Caf\xC3\xA9 \xC2\x9B"
      "2J\x7F";  // UTF-8 kept; C1 CSI and DEL are not
  EXPECT_TRUE(Render(disc).starts_with(
      "\n=== Disc Info ===\nAlbum: Night?]0;pwned?Songs\nArtist: Caf\xC3\xA9 ?2J?\n"))
      << Render(disc);
}

TEST(DiscInfo, TrackEndingBeforeItsStartShowsNoLengthInsteadOfAWrappedOne) {
  disc::DiscToc disc;
  disc::TrackEntry broken = Track(1, 500, 1);
  // Unsigned 32-bit arithmetic would turn 100 - 500 + 1 into 4294966897 frames, so the length must
  // be checked before it is computed.
  broken.end = 100;
  disc.tracks = {broken};
  EXPECT_NE(Render(disc).find("  Track 1 [S1]: Audio 0:00 (0 seconds)\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::app
