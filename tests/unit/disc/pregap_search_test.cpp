// The INDEX 00 search on scripted Q readings, the audibility rule and the length texts.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "disc/pregap.hpp"
#include "drive/bytes.hpp"

namespace kestrune::disc {
namespace {

using drive::QResult;

// Q of a disc region: `track` index 0 in [index0, start), index 1 from start, previous track
// before index0; `overrides` replace single readings (noise).
struct ScriptedQ {
  ScriptedQ(uint32_t t, uint32_t i0, uint32_t s) : track(t), index0(i0), start(s) {}
  uint32_t track;
  uint32_t index0;
  uint32_t start;
  std::map<int32_t, QResult> overrides;
  mutable std::set<int32_t> failFirstReading;  // noise: the first reading of these fails
  mutable int reads = 0;

  QResult operator()(int32_t lba) const {
    ++reads;
    if (failFirstReading.erase(lba) > 0) return QResult{};
    if (auto it = overrides.find(lba); it != overrides.end()) return it->second;
    const uint32_t l = static_cast<uint32_t>(lba);
    if (l >= start) return {true, static_cast<int32_t>(track), 1};
    if (l >= index0) return {true, static_cast<int32_t>(track), 0};
    return {true, static_cast<int32_t>(track) - 1, 1};
  }
};

std::optional<uint32_t> Search(const ScriptedQ& q, uint32_t windowStart) {
  const QReader reader = [&q](int32_t lba) { return q(lba); };
  return FindIndex0(reader, reader, q.track, windowStart, q.start);
}

TEST(FindIndex0, FindsTheFirstIndexZeroFrame) {
  const struct {
    const char* name;
    uint32_t index0, start, windowStart;
  } cases[] = {
      {"two-second pregap", 9850, 10000, 9550},
      {"pregap of 1 frame past the coarse grid", 9551, 10000, 9550},
      {"pregap filling the window", 9550, 10000, 9550},
      {"pregap of 7 frames", 9993, 10000, 9550},
  };
  for (const auto& c : cases) {
    ScriptedQ q(2, c.index0, c.start);
    EXPECT_EQ(Search(q, c.windowStart), c.index0) << c.name;
  }
}

TEST(FindIndex0, NoIndexZeroMeansNoCandidate) {
  ScriptedQ q(2, 10000, 10000);
  EXPECT_FALSE(Search(q, 9550));
}

TEST(FindIndex0, IsolatedHitsAreNoise) {
  // Two agreeing index-0 readings inside track 1, then nothing: a run of 2 is dropped.
  ScriptedQ q(2, 10000, 10000);
  q.overrides[9700] = {true, 2, 0};
  q.overrides[9701] = {true, 2, 0};
  EXPECT_FALSE(Search(q, 9550));
  // The same noise before a real pregap does not move it.
  ScriptedQ real(2, 9850, 10000);
  real.overrides[9700] = {true, 2, 0};
  real.overrides[9701] = {true, 2, 0};
  EXPECT_EQ(Search(real, 9550), 9850u);
}

TEST(FindIndex0, FailedReadsInsideTheRunDoNotBreakIt) {
  ScriptedQ q(2, 9850, 10000);
  q.overrides[9855] = QResult{};  // a failed reading once the run is long enough: it carries on
  EXPECT_EQ(Search(q, 9550), 9850u);
}

// Once in every 100 sectors Q carries the catalogue number or an ISRC instead of the position.
TEST(FindIndex0, CatalogueAndIsrcFramesInThePregap) {
  const QResult paused{false, 0, -1, true, true};
  const QResult unpaused{false, 0, -1, true, false};
  const struct {
    const char* name;
    uint32_t index0;
    std::map<int32_t, QResult> modeFrames;
    std::set<int32_t> noise;
    uint32_t found;
  } cases[] = {
      {"catalogue frame on the first pregap frame", 9850, {{9850, paused}}, {}, 9850},
      {"ISRC frame on the second pregap frame", 9850, {{9851, paused}}, {}, 9850},
      {"on the second frame without P: the run goes on", 9850, {{9851, unpaused}}, {}, 9850},
      {"on the first frame without P: nothing shows it is pregap", 9850, {{9850, unpaused}}, {}, 9851},
      {"on the last pregap frame", 9850, {{9999, paused}}, {}, 9850},
      {"inside a pregap off the coarse grid", 9849, {{9849, paused}}, {}, 9849},
      // A noisy coarse reading at 9850 puts the fine window after the pregap's first frame; the
      // step back finds it.
      {"reached by the step back", 9849, {{9849, paused}}, {9850}, 9849},
  };
  for (const auto& c : cases) {
    ScriptedQ q(2, c.index0, 10000);
    q.overrides = c.modeFrames;
    q.failFirstReading = c.noise;
    EXPECT_EQ(Search(q, 9550), c.found) << c.name;
  }
  // A catalogue frame with P inside the previous track, away from the pregap, is no hit.
  ScriptedQ none(2, 10000, 10000);
  none.overrides[9700] = paused;
  EXPECT_FALSE(Search(none, 9550));
}

// Frames whose CRC holds but whose position is wrong, where the search looks first: the sectors
// before INDEX 01, the halving's steps and the edge.
TEST(FindIndex0, AWrongPositionDoesNotMoveTheEdge) {
  const QResult earlier{true, 1, 1};
  const struct {
    const char* name;
    uint32_t index0;
    std::map<int32_t, QResult> overrides;
    std::set<int32_t> failing;  // no frame at all on any reading
    std::optional<uint32_t> found;
  } cases[] = {
      {"the previous track named just before INDEX 01", 9850, {{9999, earlier}}, {}, 9850},
      {"the previous track named where the halving steps", 9850, {{9887, earlier}}, {}, 9850},
      {"the next track and this track's index 2 around the edge",
       9850,
       {{9849, {true, 2, 2}}, {9851, {true, 3, 1}}},
       {},
       9850},
      {"an index-0 frame just before INDEX 01 of a track without pregap",
       10000,
       {{9999, {true, 2, 0}}},
       {},
       std::nullopt},
      {"no frame at all just before INDEX 01", 9850, {}, {9996, 9997, 9998, 9999}, 9850},
  };
  for (const auto& c : cases) {
    ScriptedQ q(2, c.index0, 10000);
    q.overrides = c.overrides;
    for (int32_t lba : c.failing) q.overrides[lba] = QResult{};
    EXPECT_EQ(Search(q, 9550), c.found) << c.name;
  }
}

// The sectors before INDEX 01 settle a track without pregap; halving finds a pregap's start.
TEST(FindIndex0, ReadsAFewFramesNotTheWindow) {
  const struct {
    uint32_t index0;
    int maxReads;
  } cases[] = {{10000, 2}, {9850, 25}, {9993, 25}, {9551, 25}};
  for (const auto& c : cases) {
    ScriptedQ q(2, c.index0, 10000);
    EXPECT_EQ(Search(q, 9550), c.index0 < 10000 ? std::optional<uint32_t>(c.index0) : std::nullopt);
    EXPECT_LE(q.reads, c.maxReads) << c.index0;
  }
}

TEST(FindIndex0, TrackOneFromTheStartOfTheDisc) {
  ScriptedQ q(1, 0, 150);
  EXPECT_EQ(Search(q, 0), 0u);
  ScriptedQ atZero(1, 0, 0);
  EXPECT_FALSE(Search(atZero, 0));
  EXPECT_EQ(atZero.reads, 0);
}

TEST(SectorIsAudible, ThresholdIsAHundred) {
  std::vector<uint8_t> sector(2352, 0);
  EXPECT_FALSE(SectorIsAudible(sector));
  drive::PutLe32(sector, 400, 0x0064FF9C);  // -100 left, +100 right: still silence
  EXPECT_FALSE(SectorIsAudible(sector));
  sector[2351] = 0xFF;  // the last right sample becomes -256
  EXPECT_TRUE(SectorIsAudible(sector));
  std::vector<uint8_t> loud(2352, 0);
  drive::PutLe32(loud, 0, 0x00000065);
  EXPECT_TRUE(SectorIsAudible(loud));
}

TEST(LengthTexts, PregapAndHiddenTrack) {
  EXPECT_EQ(FormatPregap(0), "00:00:00");
  EXPECT_EQ(FormatPregap(150), "00:02:00");
  EXPECT_EQ(FormatPregap(74), "00:00:74");
  EXPECT_EQ(FormatPregap(2400), "00:32:00");
  EXPECT_EQ(FormatPregap(4500 * 2 + 75 * 3 + 4), "02:03:04");
  EXPECT_EQ(FormatHiddenLength(32850), "7:18.00");
  EXPECT_EQ(FormatHiddenLength(4574), "1:00.74");
}

}  // namespace
}  // namespace kestrune::disc
