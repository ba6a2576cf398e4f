// One definition of a track's and a disc's length for every screen, report and file.
#include "disc/lengths.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kestrune::disc {
namespace {

struct Track {
  uint32_t pregapStart;
  uint32_t start;
  int32_t session;
  bool audio;
};

// A table of contents as the disc read leaves it: each track ends before the next one's pregap,
// the last at the lead-out.
DiscToc TocOf(const std::vector<Track>& tracks, uint32_t leadOut) {
  DiscToc toc;
  for (size_t i = 0; i < tracks.size(); ++i) {
    TrackEntry t;
    t.number = static_cast<uint32_t>(i + 1);
    t.pregapStart = tracks[i].pregapStart;
    t.start = tracks[i].start;
    t.session = tracks[i].session;
    t.audio = tracks[i].audio;
    t.data = !t.audio;
    t.end = i + 1 < tracks.size() ? tracks[i + 1].pregapStart - 1 : leadOut - 1;
    toc.tracks.push_back(t);
  }
  toc.leadOut = leadOut;
  toc.sessionCount = tracks.empty() ? 1 : tracks.back().session;
  return toc;
}

TEST(Lengths, TracksAndDisc) {
  const struct {
    const char* name;
    DiscToc toc;
    std::vector<uint32_t> trackSectors;
    uint64_t discSectors;
  } cases[] = {
      // The next track's pregap is no part of the track before it, nor its own pregap of it;
      // the disc counts both.
      {"pregap", TocOf({{0, 0, 1, true}, {1000, 1075, 1, true}}, 2000), {1000, 925}, 2000},
      // Hidden audio before track 1 is disc length, not track length.
      {"hidden audio", TocOf({{0, 150, 1, true}, {1000, 1000, 1, true}}, 2000), {850, 1000}, 2000},
      // Enhanced CD: the last audio track stops at its session's lead-out; the 11,400 frames
      // between the sessions and the data track are neither its length nor the disc's.
      {"enhanced cd",
       TocOf({{0, 0, 1, true}, {750, 825, 1, true}, {12825, 12825, 2, false}}, 13200),
       {750, 600, 375},
       1425},
      // A data track between audio tracks is left out of the disc's length.
      {"data first", TocOf({{0, 0, 1, false}, {1000, 1150, 1, true}}, 3000), {1000, 1850}, 2000},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.toc.tracks.size(), c.trackSectors.size()) << c.name;
    for (size_t i = 0; i < c.toc.tracks.size(); ++i)
      EXPECT_EQ(TrackLengthSectors(c.toc, i), c.trackSectors[i]) << c.name << " track " << i + 1;
    EXPECT_EQ(DiscLengthSectors(c.toc), c.discSectors) << c.name;
  }
}

TEST(Lengths, AReversedRangeHasNoLength) {
  DiscToc toc = TocOf({{0, 0, 1, true}}, 2000);
  toc.tracks[0].start = 2500;  // a damaged table
  EXPECT_EQ(TrackLengthSectors(toc, 0), 0u);
}

TEST(Lengths, WholeSecondsAsMinutesAndSeconds) {
  const struct {
    uint64_t sectors;
    const char* text;
  } cases[] = {{0, "0:00"}, {74, "0:00"}, {75, "0:01"}, {13875, "3:05"}, {333750, "74:10"}};
  for (const auto& c : cases) EXPECT_EQ(FormatLength(c.sectors), c.text) << c.sectors;
}

}  // namespace
}  // namespace kestrune::disc
