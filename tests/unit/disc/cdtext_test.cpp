// CD-TEXT packs and ISRC answers.
#include "disc/cdtext.hpp"

#include <gtest/gtest.h>

#include <string>

#include "drive/bytes.hpp"

namespace kestrune::disc {
namespace {

struct Pack {
  uint8_t type;
  uint8_t track;
  std::string text;  // up to 12 bytes; padded with NUL
  uint8_t block = 0;
  bool doubleByte = false;
  bool damaged = false;  // one text byte changed after the CRC was computed
};

uint16_t Crc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    crc = static_cast<uint16_t>(crc ^ (b << 8));
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// A READ TOC format 5 answer; `withCrc` false leaves the CRC fields zero, as some drives do.
std::vector<uint8_t> CdTextAnswer(const std::vector<Pack>& packs, bool withCrc = true) {
  std::vector<uint8_t> r(4, 0);
  uint8_t sequence = 0;
  for (const Pack& p : packs) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[0] = p.type;
    bytes[1] = p.track;
    bytes[2] = sequence++;
    bytes[3] = static_cast<uint8_t>((p.doubleByte ? 0x80 : 0) | p.block << 4);
    std::copy_n(p.text.begin(), std::min<size_t>(p.text.size(), 12), bytes.begin() + 4);
    if (withCrc) drive::PutBe16(bytes, 16, static_cast<uint16_t>(~Crc16(std::span(bytes).first(16))));
    if (p.damaged) bytes[5] ^= 0x40;
    r.insert(r.end(), bytes.begin(), bytes.end());
  }
  drive::PutBe16(r, 0, static_cast<uint16_t>(r.size() - 2));
  return r;
}

// The first size information pack of a block: its character code, first and last track.
Pack SizeInfo(uint8_t block, uint8_t code, bool doubleByte = false) {
  return {0x8F, 0, std::string{static_cast<char>(code), 1, 2}, block, doubleByte};
}

TEST(ParseCdTextPacks, OnePackPerField) {
  DiscToc toc;
  const auto answer = CdTextAnswer({{0x80, 0, "Night Songs"},
                                    {0x80, 1, "Opening"},
                                    {0x80, 2, "Second"},
                                    {0x80, 15, "Past the end"},  // a 12-track disc has no track 15
                                    {0x81, 0, "The Virtuals"},
                                    {0x81, 0x82, "Guest"},  // bit 7 is the extension flag
                                    {0x82, 1, "Songwriter"},
                                    {0x80, 3, std::string("\0Hidden", 7)}});
  EXPECT_TRUE(ParseCdTextPacks(answer, 12, toc));
  EXPECT_EQ(toc.albumTitle, "Night Songs");
  EXPECT_EQ(toc.albumPerformer, "The Virtuals");
  ASSERT_EQ(toc.trackTitles.size(), 12u);
  ASSERT_EQ(toc.trackPerformers.size(), 12u);
  EXPECT_EQ(toc.trackTitles[0], "Opening");
  EXPECT_EQ(toc.trackTitles[1], "Second");
  EXPECT_EQ(toc.trackTitles[2], "");  // a pack that starts with NUL carries nothing
  EXPECT_EQ(toc.trackPerformers[1], "Guest");
  EXPECT_EQ(toc.trackPerformers[0], "");
}

TEST(ParseCdTextPacks, TrackTitlesOnlyReturnFalseButFillTheTitles) {
  DiscToc toc;
  EXPECT_FALSE(ParseCdTextPacks(CdTextAnswer({{0x80, 1, "One"}, {0x80, 2, "Two"}}), 2, toc));
  EXPECT_EQ(toc.trackTitles, (std::vector<std::string>{"One", "Two"}));
}

// As discs store it: texts run on across packs, each pack naming the track of its first character.
TEST(ParseCdTextPacks, TextsRunOnAcrossPacks) {
  const std::string stream = std::string("A Rather Long Album Name\0Opening\0Second\0", 40);
  std::vector<Pack> packs;
  // Track of the first character of each 12-byte slice: album (0) for 0-24, 1 for 25-32, 2 after.
  for (size_t at = 0; at < stream.size(); at += 12) {
    const uint8_t track = at < 25 ? 0 : at < 33 ? 1 : 2;
    packs.push_back({0x80, track, stream.substr(at, 12)});
  }
  packs.push_back({0x80, 1, "Other Lang", 1});  // block 1: a second language, not used
  DiscToc toc;
  EXPECT_TRUE(ParseCdTextPacks(CdTextAnswer(packs), 2, toc));
  EXPECT_EQ(toc.albumTitle, "A Rather Long Album Name");
  EXPECT_EQ(toc.trackTitles, (std::vector<std::string>{"Opening", "Second"}));
}

TEST(ParseCdTextPacks, RepeatMarkAndClampedLength) {
  DiscToc toc;
  auto answer = CdTextAnswer({{0x81, 1, "Same Band"}, {0x81, 2, "\t"}, {0x81, 0, "Album Band"}});
  EXPECT_TRUE(ParseCdTextPacks(answer, 2, toc));
  EXPECT_EQ(toc.trackPerformers[1], "Same Band");

  drive::PutBe16(answer, 0, 2 + 18);  // the length covers only the first pack
  DiscToc cut;
  EXPECT_FALSE(ParseCdTextPacks(answer, 2, cut));
  EXPECT_EQ(cut.trackPerformers[0], "Same Band");
  EXPECT_EQ(cut.albumPerformer, "");
  answer.resize(4 + 18 + 10);  // the transfer ends inside the second pack
  drive::PutBe16(answer, 0, 0xFFFF);
  DiscToc partial;
  EXPECT_FALSE(ParseCdTextPacks(answer, 2, partial));
  EXPECT_EQ(partial.trackPerformers[1], "");
  EXPECT_FALSE(ParseCdTextPacks(std::vector<uint8_t>{0x00, 0x01, 0, 0}, 2, partial));
}

TEST(ParseCdTextPacks, DamagedPacksAreDropped) {
  // The damaged pack's text turned into an escape sequence on the way; its CRC tells.
  std::vector<Pack> packs = {{0x80, 0, "Album"}, {0x80, 1, "\x1b[2J\x1b]0;pwn"}, {0x80, 2, "Two"}};
  packs[1].damaged = true;
  DiscToc toc;
  CdTextNotes notes;
  EXPECT_TRUE(ParseCdTextPacks(CdTextAnswer(packs), 2, toc, &notes));
  EXPECT_EQ(notes.damagedPacks, 1u);
  EXPECT_EQ(toc.trackTitles, (std::vector<std::string>{"", "Two"}));

  // A drive that clears every CRC field is taken at its word; control bytes still never reach a
  // title.
  packs[1].damaged = false;
  EXPECT_TRUE(ParseCdTextPacks(CdTextAnswer(packs, false), 2, toc, &notes));
  EXPECT_EQ(notes.damagedPacks, 0u);
  EXPECT_EQ(toc.trackTitles, (std::vector<std::string>{"?[2J?]0;pwn", "Two"}));
}

TEST(ParseCdTextPacks, CharacterCodeOfTheBlock) {
  const std::string cafe = "Caf\xE9 \xC0 \x9B";  // e-acute, A-grave, and a C1 control
  const struct {
    const char* name;
    std::vector<Pack> packs;
    std::string album;
    std::string note;
  } cases[] = {
      {"ISO 8859-1 by default", {{0x80, 0, cafe}}, "Caf\u00e9 \u00c0 ?", ""},
      {"ISO 8859-1 named", {{0x80, 0, cafe}, SizeInfo(0, 0x00)}, "Caf\u00e9 \u00c0 ?", ""},
      {"7-bit ASCII", {{0x80, 0, cafe}, SizeInfo(0, 0x01)}, "Caf? ? ?", ""},
      {"UTF-8 written as ISO 8859-1", {{0x80, 0, "Caf\u00e9 \u009b"}}, "Caf\u00e9 ?", ""},
      // MS-JIS with its two-byte terminator: not shown, and the English block stands in.
      {"MS-JIS, then English",
       {{0x80, 0, std::string("\x93\xfa\x96\x7b\0\0\x89\xb9", 8), 0, true},
        SizeInfo(0, 0x80, true),
        {0x80, 0, "Japan", 1},
        SizeInfo(1, 0x00)},
       "Japan",
       "CD-TEXT in MS-JIS (Japanese) is not shown; another language block is shown instead"},
      {"double-byte flag without size information",
       {{0x80, 0, std::string("\x93\xfa\0\0", 4), 0, true}},
       "",
       "CD-TEXT in MS-JIS (Japanese) is not shown"},
      {"Korean only", {{0x80, 0, "\xb0\xa1", 0}, SizeInfo(0, 0x81)}, "", "CD-TEXT in Korean is not shown"},
  };
  for (const auto& c : cases) {
    DiscToc toc;
    CdTextNotes notes;
    EXPECT_EQ(ParseCdTextPacks(CdTextAnswer(c.packs), 1, toc, &notes), !c.album.empty()) << c.name;
    EXPECT_EQ(toc.albumTitle, c.album) << c.name;
    EXPECT_EQ(notes.text, c.note) << c.name;
  }
}

TEST(Isrc, CleanedAndStoredOnlyWithTwelveCharacters) {
  const struct {
    std::string raw;
    bool tcVal;
    std::optional<std::string> expected;
  } cases[] = {
      {"USXYZ0100001", true, "USXYZ0100001"}, {"usxyz0100001", true, "USXYZ0100001"},
      {"US-XY-01-001", true, std::nullopt},  // 9 characters remain
      {"USXYZ0100001", false, std::nullopt},  {std::string("USXYZ01\0\0\0\0\0", 12), true, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> answer(24, 0);
    answer[8] = c.tcVal ? 0x80 : 0x00;
    std::copy(c.raw.begin(), c.raw.end(), answer.begin() + 9);
    EXPECT_EQ(ParseIsrcAnswer(answer), c.expected) << c.raw;
  }
  const std::string separated = "gb-a.b1/2:3 4 5 6 7";
  EXPECT_EQ(CleanIsrc(std::vector<uint8_t>(separated.begin(), separated.end())), "GBAB1234567");
  EXPECT_FALSE(ParseIsrcAnswer(std::vector<uint8_t>(15, 0x80)));
}

TEST(CatalogueNumber, KeptOnlyWhenValidAndNotAllZeros) {
  const struct {
    std::string raw;  // bytes 9-21
    bool mcVal;
    std::optional<std::string> expected;
  } cases[] = {
      {"0724384260910", true, "0724384260910"}, {"0724384260910", false, std::nullopt},
      {"0000000000000", true, std::nullopt},  // what many discs without a number carry
      {"072438426091A", true, std::nullopt},    {std::string("072438426091\0", 13), true, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> answer(24, 0);
    answer[8] = c.mcVal ? 0x80 : 0x00;
    std::copy(c.raw.begin(), c.raw.end(), answer.begin() + 9);
    EXPECT_EQ(ParseMcnAnswer(answer), c.expected) << c.raw;
  }
  EXPECT_FALSE(ParseMcnAnswer(std::vector<uint8_t>(21, 0x80))) << "an answer too short for 13 digits";
}

}  // namespace
}  // namespace kestrune::disc
