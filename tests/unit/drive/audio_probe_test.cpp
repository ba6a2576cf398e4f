// Where the drive's abilities are tried: audio sectors from the drive's TOC, the next one when a
// sector cannot be read, and one answer for a drive that refuses C2 outright.
#include "drive/audio_probe.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "drive/sector_read.hpp"
#include "support/paths.hpp"
#include "virtual_disc_drive.hpp"

namespace kestrune::drive {
namespace {

// A READ TOC format 0 answer: (track, control, start) descriptors, the lead-out last.
std::vector<uint8_t> TocAnswer(const std::vector<std::array<uint32_t, 3>>& descriptors) {
  std::vector<uint8_t> a(4, 0);
  for (const auto& d : descriptors) {
    const uint32_t lba = d[2];
    a.insert(a.end(), {0, static_cast<uint8_t>(0x10 | d[1]), static_cast<uint8_t>(d[0]), 0,
                       static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                       static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba)});
  }
  const size_t length = a.size() - 2;
  a[0] = static_cast<uint8_t>(length >> 8);
  a[1] = static_cast<uint8_t>(length);
  a[2] = 1;
  a[3] = static_cast<uint8_t>(descriptors.size() - 1);
  return a;
}

TEST(AudioProbeSectorsOfToc, FirstAndMiddleOfAudioTracksOnly) {
  const struct {
    const char* name;
    std::vector<uint8_t> answer;
    std::vector<uint32_t> sectors;
  } cases[] = {
      {"three audio tracks",
       TocAnswer({{1, 0, 0}, {2, 0, 1000}, {3, 0, 3000}, {0xAA, 0, 5000}}),
       {0, 500, 1000, 2000}},
      {"data first", TocAnswer({{1, 4, 0}, {2, 0, 3150}, {0xAA, 0, 12150}}), {3150, 7650}},
      {"a one-sector track has no middle", TocAnswer({{1, 0, 0}, {2, 0, 1}, {0xAA, 0, 101}}), {0, 1, 51}},
      {"data only", TocAnswer({{1, 4, 0}, {0xAA, 0, 3000}}), {}},
      {"shorter than its header", {0x00, 0x0A}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioProbeSectorsOfToc(c.answer), c.sectors) << c.name;

  // The data length is obeyed: a descriptor beyond it is not there.
  std::vector<uint8_t> cut = TocAnswer({{1, 0, 0}, {0xAA, 0, 100}});
  cut[1] = 10;  // the header and the first descriptor only
  EXPECT_EQ(AudioProbeSectorsOfToc(cut), std::vector<uint32_t>{0});
}

std::string Fixture(const std::string& name) {
  std::ifstream in(test::FixturePath(name));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t ReadCdCount(const test::VirtualDiscDrive& v) {
  size_t n = 0;
  for (const emu::JournalEntry& e : v.virtualDrive->Journal()) n += e.opcode == 0xBE;
  return n;
}

// A drive that reports C2 is found to, whatever LBA 0 holds; one that refuses it is told at the
// first audio sector.
TEST(DetectC2Mode, AskedAtReadableAudioSectors) {
  const struct {
    std::string json;
    bool c2;
    size_t readCds;  // what the answer cost
  } cases[] = {
      {Fixture("data-track-first.json"), true, 1},
      {Fixture("first-sector-unreadable.json"), true, 3},  // both forms fail at LBA 0, then the middle
      {Fixture("no-c2-drive.json"), false, 2},             // both forms refused: no other sector asked
  };
  for (const auto& c : cases) {
    test::VirtualDiscDrive v(c.json);
    ASSERT_TRUE(v.Loaded());
    EXPECT_EQ(DetectC2Mode(v.drive), c.c2) << c.json;
    EXPECT_EQ(v.drive.c2Mode, c.c2 ? C2Mode::ErrorBlock : C2Mode::None) << c.json;
    EXPECT_EQ(ReadCdCount(v), c.readCds) << c.json;
    if (!c.c2) continue;
    // Never a read at a data sector (ILLEGAL REQUEST, illegal mode for this track).
    for (const emu::JournalEntry& e : v.virtualDrive->Journal()) {
      if (e.opcode == 0xBE) {
        EXPECT_NE(e.senseKey, 5) << "at LBA " << e.lba;
      }
    }
  }
}

}  // namespace
}  // namespace kestrune::drive
