// The pregap of a data track: found from the raw sectors before its INDEX 01, on the layouts data
// tracks take (last, between audio tracks, first, in a session of their own).
#include "disc/data_pregap.hpp"

#include <gtest/gtest.h>

#include <set>

#include "../drive/virtual_disc_drive.hpp"
#include "disc/toc_reader.hpp"

namespace kestrune::disc {

void PrintTo(const PregapLine& l, std::ostream* os);

namespace {

TEST(DataPregap, RawSectorIsDataByItsSyncAndMode) {
  std::vector<uint8_t> sector(kSectorBytes, 0);
  std::fill(sector.begin() + 1, sector.begin() + 11, uint8_t{0xFF});
  const struct {
    const char* name;
    uint8_t mode;
    size_t brokenSyncByte;  // 0: the pattern is whole
    bool expected;
  } cases[] = {
      {"mode 1", 1, 0, true},
      {"mode 2", 2, 0, true},
      {"mode 0 (no data)", 0, 0, false},
      {"mode 1 with a sync byte changed", 1, 5, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> s = sector;
    s[15] = c.mode;
    if (c.brokenSyncByte != 0) s[c.brokenSyncByte] = 0xFE;
    EXPECT_EQ(IsRawDataSector(s), c.expected) << c.name;
  }
  EXPECT_FALSE(IsRawDataSector(std::vector<uint8_t>(kSectorBytes, 0))) << "digital silence";
  EXPECT_FALSE(IsRawDataSector(std::span<const uint8_t>(sector).first(15))) << "too short";
}

TEST(DataPregap, SearchFindsWhereTheDataSectorsBegin) {
  const struct {
    const char* name;
    uint32_t lowest, start;
    uint32_t firstData;               // the sectors from here to start - 1 are data
    std::set<uint32_t> unreadable{};  // reads that fail
    uint32_t expected;
  } cases[] = {
      {"a standard two-second pregap", 4501, 9150, 9000, {}, 9000},
      {"a single data sector", 4501, 9150, 9149, {}, 9149},
      {"no data sector before INDEX 01", 4501, 9150, 9150, {}, 9150},
      {"a pregap of 151 sectors", 4501, 9150, 8999, {}, 8999},
      {"data reaching below the lowest sector looked at", 4501, 9150, 100, {}, 4501},
      {"data from exactly the lowest sector", 4501, 9150, 4501, {}, 4501},
      {"the last sector before INDEX 01 cannot be read", 4501, 9150, 9000, {9149}, 9150},
      // The search does not read every sector; one it reads and cannot ends the run there.
      {"a probed pregap sector that cannot be read keeps the sectors below it with the audio",
       4501,
       9150,
       9000,
       {9148},
       9149},
      {"INDEX 01 at the lowest sector", 9150, 9150, 9000, {}, 9150},
  };
  for (const auto& c : cases) {
    size_t reads = 0;
    const DataSectorProbe probe = [&](uint32_t lba) -> std::optional<bool> {
      ++reads;
      EXPECT_GE(lba, c.lowest) << c.name;
      EXPECT_LT(lba, c.start) << c.name;
      if (c.unreadable.count(lba) > 0) return std::nullopt;
      return lba >= c.firstData;
    };
    EXPECT_EQ(FindDataPregapStart(probe, c.lowest, c.start), c.expected) << c.name;
    EXPECT_LE(reads, 30u) << c.name << ": a few reads, not one per sector";
  }
}

std::string OneSession(const std::string& tracks) {
  return R"({"disc": {"sessions": [{"tracks": [)" + tracks + "]}]}}";
}

struct Layout {
  const char* name;
  std::string json;
  size_t dataIndex;               // the data track in the table
  uint32_t pregapFrames;          // its pregap as found
  std::vector<PregapLine> lines;  // what the pregap search tells
};

TEST(DataPregap, ReadDiscGivesTheDataTrackItsPregap) {
  const Layout cases[] = {
      {"data track last",
       OneSession(R"({"length": 300}, {"length": 300}, {"type": "data", "length": 200, "pregap": 150})"),
       2,
       150,
       {{1, true, false, 0}, {2, false, false, 0}, {3, false, true, 150}}},
      {"data track between audio tracks",
       OneSession(R"({"length": 300}, {"type": "data", "length": 200, "pregap": 150}, {"length": 300})"),
       1,
       150,
       {{1, true, false, 0}, {2, false, true, 150}, {3, false, false, 150}}},
      {"data track after audio without a pregap",
       OneSession(R"({"length": 300}, {"type": "data", "length": 200})"),
       1,
       0,
       {{1, true, false, 0}, {2, false, true, 0}}},
      {"data track first",
       OneSession(R"({"type": "data", "length": 200}, {"length": 300})"),
       0,
       0,
       {{2, false, false, 150}}},
      // The session gap lies between: the data track's pregap follows the gap and the image's sheet
      // names it with the gap (REM PREGAP); the audio before it keeps its own end.
      {"Enhanced CD",
       R"({"disc": {"sessions": [{"tracks": [{"length": 300}, {"length": 300}]},
           {"tracks": [{"type": "data", "length": 200}]}]}})",
       2,
       0,
       {{1, true, false, 0}, {2, false, false, 0}, {3, false, true, 0}}},
  };
  for (const Layout& c : cases) {
    test::VirtualDiscDrive v(c.json);
    ASSERT_TRUE(v.Loaded()) << c.name;
    DiscToc toc;
    const DiscReadResult r = ReadDisc(v.drive, toc, {}, {});
    ASSERT_EQ(r.outcome, Outcome::Done) << c.name;
    EXPECT_EQ(r.pregaps.lines, c.lines) << c.name;
    const TrackEntry& data = toc.tracks[c.dataIndex];
    ASSERT_TRUE(data.data) << c.name;
    EXPECT_EQ(data.pregapStart, data.start - c.pregapFrames) << c.name;
    if (c.dataIndex > 0) {
      const TrackEntry& before = toc.tracks[c.dataIndex - 1];
      const uint32_t end = before.session == data.session ? data.pregapStart - 1 : data.start - 1;
      EXPECT_EQ(before.end, end) << c.name;
    }
    EXPECT_EQ(v.drive.readSpeed, drive::kMaxReadSpeed) << c.name;
  }
}

}  // namespace
}  // namespace kestrune::disc
