// The commands other rippers send besides READ CD: READ(10), READ DISC INFORMATION, REZERO UNIT and
// the error recovery mode page, answered as an MMC drive answers them.
#include <gtest/gtest.h>

#include "emu_test_support.hpp"

namespace kestrune::test {
namespace {

// An Enhanced CD: two audio tracks, then a data session; a drive that cannot read the lead-out.
const char* kEnhancedCd = R"({"drive": {"overreadLeadOut": false}, "disc": {"sessions": [
    {"tracks": [{"length": 300}, {"length": 300}]},
    {"tracks": [{"type": "data", "length": 200}]}]}})";
// The audio session ends at 600. The 11,400 frames up to the next session are 6750 of lead-out,
// 4500 of lead-in and 150 of pregap, so the data track starts at 12000.
constexpr int64_t kDataTrack = 600 + 11400;

// The last case starts on the data track's final sector, 12199, and asks for two. The profile
// forbids reading the lead-out, so the command fails at 12200. A count of zero is a valid request
// that succeeds with no data.
TEST(LegacyCommands, Read10GivesTheUserDataOfDataSectorsAndRefusesAudio) {
  auto drive = LoadJson(kEnhancedCd);
  auto device = drive->OpenDevice();
  struct Case {
    const char* name;
    int64_t lba;
    uint16_t count;
    uint8_t key, asc;  // 0: the read succeeds
    int64_t information;
  } cases[] = {
      {"data sectors", kDataTrack, 2, 0, 0, 0},
      {"no blocks", kDataTrack, 0, 0, 0, 0},
      {"an audio sector", 100, 1, 5, 0x64, 100},
      {"from data into the lead-out", kDataTrack + 199, 2, 5, 0x21, kDataTrack + 200},
  };
  for (const Case& c : cases) {
    const auto lba = Be32(c.lba);
    // The transfer length in bytes 7-8 counts 2048-byte blocks. The buffer is sized for at least
    // one block, even when none is asked for.
    const Answer a = Send(*device,
                          {0x28, 0, lba[0], lba[1], lba[2], lba[3], 0, static_cast<uint8_t>(c.count >> 8),
                           static_cast<uint8_t>(c.count), 0},
                          2048u * std::max<uint16_t>(c.count, 1));
    EXPECT_EQ(a.Key(), c.key) << c.name;
    EXPECT_EQ(a.Asc(), c.asc) << c.name;
    if (c.key != 0) {
      // The information field names the sector that stopped the command, not the one it started
      // at: 12200 for a read from 12199.
      EXPECT_EQ(a.Information(), c.information) << c.name;
      continue;
    }
    ASSERT_EQ(a.data.size(), 2048u * c.count) << c.name;
    for (uint16_t i = 0; i < c.count; ++i) {
      const std::vector<uint8_t> sector = drive->TrueSector(c.lba + i);
      // A raw data sector opens with 12 sync bytes and a 4-byte header, so its user data starts at
      // byte 16.
      EXPECT_TRUE(std::equal(a.data.begin() + 2048 * i, a.data.begin() + 2048 * (i + 1), sector.begin() + 16))
          << c.name << ": sector " << i << " is its user data";
    }
  }
}

TEST(LegacyCommands, DiscInformationDescribesAFinalisedDisc) {
  struct Case {
    const char* name;
    const char* json;
    // In 0x0E the low two bits (2) say the disc is finalised and the next two (3) that the last
    // session is complete. The CD-RW case adds bit 4, erasable, which makes 0x1E.
    uint8_t status;  // byte 2
    // The two track numbers belong to the last session alone: on the Enhanced CD that is track 3
    // as both first and last.
    uint8_t sessions, lastSessionFirst, lastSessionLast, discType;
  } cases[] = {
      {"Enhanced CD", kEnhancedCd, 0x0E, 2, 3, 3, 0x20},
      {"CD-RW", R"({"disc": {"profile": "CD-RW", "sessions": [{"tracks": [{"length": 300}, {"length": 300}]}]}})",
       0x1E, 1, 1, 2, 0x00},
  };
  for (const Case& c : cases) {
    auto drive = LoadJson(c.json);
    auto device = drive->OpenDevice();
    const Answer a = Send(*device, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
    ASSERT_TRUE(a.Good()) << c.name;
    ASSERT_EQ(a.data.size(), 34u) << c.name;
    // The length field leaves out its own two bytes: 34 - 2 = 32.
    EXPECT_EQ(Be16At(a.data, 0), 32) << c.name;
    EXPECT_EQ(a.data[2], c.status) << c.name;
    EXPECT_EQ(a.data[3], 1) << c.name;
    EXPECT_EQ(a.data[4], c.sessions) << c.name;
    EXPECT_EQ(a.data[5], c.lastSessionFirst) << c.name;
    EXPECT_EQ(a.data[6], c.lastSessionLast) << c.name;
    EXPECT_EQ(a.data[8], c.discType) << c.name;
    // These bytes would place the lead-in of a further session. A finalised disc takes none, so
    // they are all ones.
    EXPECT_EQ(Be32At(a.data, 16), 0xFFFFFFFFu) << c.name;
    // The allocation length cuts the answer; another data type is for recordable media.
    EXPECT_EQ(Send(*device, {0x51, 0, 0, 0, 0, 0, 0, 0, 8, 0}, 34).data.size(), 8u) << c.name;
    EXPECT_EQ(Send(*device, {0x51, 0x01, 0, 0, 0, 0, 0, 0, 34, 0}, 34).Asc(), 0x24) << c.name;
  }
}

TEST(LegacyCommands, RezeroMovesTheHeadToTheStartAndNeedsADisc) {
  auto drive = LoadJson(kEnhancedCd);
  auto device = drive->OpenDevice();
  EXPECT_TRUE(Send(*device, {0x01, 0, 0, 0, 0, 0}).Good());
  ASSERT_FALSE(drive->Journal().empty());
  // The journal's address for the command shows where the head was sent. The check above is needed
  // because back() on an empty journal is undefined.
  EXPECT_EQ(drive->Journal().back().lba, 0);
  auto empty = LoadJson(R"({"disc": {"present": false}})");
  auto emptyDevice = empty->OpenDevice();
  const Answer none = Send(*emptyDevice, {0x01, 0, 0, 0, 0, 0});
  // Key 2 with 3Ah is "not ready, medium not present".
  EXPECT_EQ(none.Key(), 2);
  EXPECT_EQ(none.Asc(), 0x3A);
}

TEST(LegacyCommands, ErrorRecoveryPageAloneAndAmongAllPages) {
  auto drive = LoadJson(kEnhancedCd);
  auto device = drive->OpenDevice();
  struct Case {
    const char* name;
    // The low six bits are the page code, 0x3F meaning every page. The top two choose the kind of
    // values: 0x7F is 0x40, changeable values, plus 0x3F.
    uint8_t pageByte;
    std::vector<uint8_t> pages;  // the page codes in the answer, in order
    bool zeroBodies;             // changeable values: nothing can be changed
  } cases[] = {
      {"page 01", 0x01, {0x01}, false},
      {"all pages", 0x3F, {0x01, 0x2A}, false},
      {"changeable values of all pages", 0x7F, {0x01, 0x2A}, true},
  };
  for (const Case& c : cases) {
    const Answer a = Send(*device, {0x5A, 0, c.pageByte, 0, 0, 0, 0, 0x01, 0x00, 0}, 256);
    ASSERT_TRUE(a.Good()) << c.name;
    ASSERT_EQ(Be16At(a.data, 0) + 2u, a.data.size()) << c.name;
    std::vector<uint8_t> codes;
    // Each page is its code, a length byte and that many more bytes, so the step is the length
    // plus 2.
    for (size_t at = 8; at + 2 <= a.data.size(); at += 2u + a.data[at + 1]) {
      codes.push_back(a.data[at] & 0x3F);
      if (codes.back() == 0x01) {
        EXPECT_EQ(a.data[at + 1], 0x0A) << c.name;
      }
      // Only the bytes after code and length must be zero, since those two still describe the
      // page. The flag in the loop condition skips the check for current values.
      for (size_t i = at + 2; c.zeroBodies && i < at + 2u + a.data[at + 1]; ++i)
        EXPECT_EQ(a.data[i], 0) << c.name << ": byte " << i - at << " of page " << int(codes.back());
    }
    EXPECT_EQ(codes, c.pages) << c.name;
  }
  // MODE SENSE(6) gives the block descriptor of 2048-byte blocks first, unless DBD is set.
  const Answer six = Send(*device, {0x1A, 0, 0x01, 0, 255, 0}, 255);
  ASSERT_TRUE(six.Good());
  // 4 header, 8 block descriptor and 12 page bytes; byte 3 of the header gives the descriptor's
  // length.
  ASSERT_EQ(six.data.size(), 4u + 8u + 12u);
  EXPECT_EQ(six.data[3], 8);
  // The block length is the descriptor's last three bytes. Reading two from offset 10 takes the
  // low 16 bits, which are enough for 2048.
  EXPECT_EQ(Be16At(six.data, 4 + 6), 2048);
  EXPECT_EQ(six.data[12], 0x01);
  const Answer bare = Send(*device, {0x1A, 0x08, 0x01, 0, 255, 0}, 255);
  ASSERT_EQ(bare.data.size(), 4u + 12u);
  EXPECT_EQ(bare.data[4], 0x01);
}

}  // namespace
}  // namespace kestrune::test
