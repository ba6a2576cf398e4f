// The P-W subchannel: Q frames and their CRC, index 0 and the P flag in pregaps, MCN and ISRC
// frames once per 100 sectors, the lead-out, formatted Q, R-W content and subchannel faults.
#include "emu/model/subchannel.hpp"

#include <gtest/gtest.h>

#include "emu_test_support.hpp"

namespace kestrune::test {
namespace {

const char* kDisc = R"({"disc": {"mcn": "0724384260910", "firstTrackStart": 300, "sessions": [{"tracks": [
    {"length": 1000, "isrc": "USXYZ0100001"}, {"length": 1000, "pregap": 150, "isrc": "GBABC9912345"},
    {"type": "data", "length": 400, "pregap": 150}]}]}})";

// The fields follow the layout of a position frame (ADR 1); for MCN and ISRC frames only `crc`,
// `adr` and `control` mean anything. Both times are counted in frames of 1/75 second.
struct Decoded {
  bool crc;
  int adr, control, track, index;
  int64_t relative, absolute;
};

Decoded Decode(const std::vector<uint8_t>& raw) {
  const auto q = DeinterleaveQ(raw.data());
  Decoded d{};
  d.crc = QCrcValid(q);
  d.adr = q[0] & 0x0F;
  d.control = q[0] >> 4;
  // 0xAA marks the lead-out and is not a BCD number, so it is passed on as it is.
  d.track = q[1] == 0xAA ? 0xAA : FromBcd(q[1]);
  d.index = FromBcd(q[2]);
  d.relative = (FromBcd(q[3]) * 60 + FromBcd(q[4])) * 75 + FromBcd(q[5]);
  // Minutes, seconds and frames are BCD. LBA 1299 has the absolute time 00:19:24, and 19 * 75 + 24
  // = 1449 = 1299 + 150. Byte 6, between the two times, is not used.
  d.absolute = (FromBcd(q[7]) * 60 + FromBcd(q[8])) * 75 + FromBcd(q[9]);
  return d;
}

TEST(QCrc, MatchesThePublishedCheckValue) {
  emu::QFrame q{0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};
  emu::SealQFrame(q);
  EXPECT_EQ(QCrc(q.data(), 10), 0xA5D7);
  // The frame stores the CRC inverted with the high byte first: the complement of 0xA5D7 is
  // 0x5A28.
  EXPECT_EQ(q[10], 0x5A);
  EXPECT_EQ(q[11], 0x28);
}

TEST(Subchannel, PositionFramesAlongTheDisc) {
  auto drive = LoadJson(kDisc);
  struct Case {
    int64_t lba;
    int track, index;
    int64_t relative;
    bool pause;
  };
  // Track 1 INDEX 01 at 300 (pregap from LBA 0, and from -150 on the disc); track 2's pregap
  // 1300-1449, INDEX 01 at 1450; data track after it with a 150-frame pregap from 2450. None of
  // these LBAs falls where the MCN or an ISRC takes the place of a position frame.
  const Case cases[] = {
      {-150, 1, 0, 450, true},  {0, 1, 0, 300, true},    {299, 1, 0, 1, true},   {300, 1, 1, 0, false},
      {1299, 1, 1, 999, false}, {1300, 2, 0, 150, true}, {1449, 2, 0, 1, true},  {1450, 2, 1, 0, false},
      {2449, 2, 1, 999, false}, {2450, 3, 0, 150, true}, {2600, 3, 1, 0, false},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(drive->TrueSubchannel(c.lba));
    EXPECT_EQ(d.adr, 1) << c.lba;
    EXPECT_TRUE(d.crc) << c.lba;
    EXPECT_EQ(d.track, c.track) << c.lba;
    EXPECT_EQ(d.index, c.index) << c.lba;
    // In a pregap the relative time counts down to 1 in the last sector, as at 299, and starts at
    // 0 on INDEX 01. At -150 it is 300 + 150 = 450, as the first pregap includes the two seconds
    // before LBA 0.
    EXPECT_EQ(d.relative, c.relative) << c.lba;
    EXPECT_EQ(d.absolute, c.lba + 150) << c.lba;
    // Control 4 marks a data track. Track 3 has it in its pregap too, as LBA 2450 shows.
    EXPECT_EQ(d.control, c.track == 3 ? 0x4 : 0x0) << c.lba;
    const auto raw = drive->TrueSubchannel(c.lba);
    // P is on in all 96 bytes or in none, and it follows index 0.
    for (uint8_t b : raw) ASSERT_EQ((b & 0x80) != 0, c.pause) << "P flag at " << c.lba;
  }
  // The lead-out starts at 300 + 1000 + 150 + 1000 + 150 + 400 = 3000, and its relative time
  // counts up from 0.
  const Decoded leadOut = Decode(drive->TrueSubchannel(3000 + 5));
  EXPECT_EQ(leadOut.track, 0xAA);
  EXPECT_EQ(leadOut.relative, 5);
  EXPECT_TRUE(leadOut.crc);
}

TEST(Subchannel, McnAndIsrcFramesOncePerHundredSectors) {
  auto drive = LoadJson(kDisc);
  int mcn = 0, isrc = 0, position = 0;
  std::string isrcText;
  // Exactly the 1000 sectors of track 1 from INDEX 01 on, which gives 10 MCN frames, 10 ISRC
  // frames and 980 position frames. A range reaching into track 2 would mix in its ISRC.
  for (int64_t lba = 300; lba < 1300; ++lba) {
    const auto q = DeinterleaveQ(drive->TrueSubchannel(lba).data());
    ASSERT_TRUE(QCrcValid(q)) << lba;
    const int adr = q[0] & 0x0F;
    if (adr == 2) {
      ++mcn;
      std::string digits;
      // Two digits to a byte, high half first: digit 0 is the upper half of q[1], digit 1 the
      // lower half, and digit 12 the upper half of q[7].
      for (int i = 0; i < 13; ++i)
        digits += static_cast<char>('0' + ((q[1 + i / 2] >> (i % 2 ? 0 : 4)) & 0x0F));
      EXPECT_EQ(digits, "0724384260910");
    } else if (adr == 3) {
      ++isrc;
      // Five 6-bit characters, two zero bits, seven BCD digits.
      uint64_t bits = 0;
      // The eight bytes make 64 bits: 30 for the characters, 2 zeros, 28 for the digits and 4 left
      // over. Hence the first character is at shift 64 - 6 = 58 and the digits run from shift 28
      // down to 4.
      for (int i = 1; i <= 8; ++i) bits = (bits << 8) | q[static_cast<size_t>(i)];
      std::string text;
      for (int i = 0; i < 5; ++i) {
        const int code = static_cast<int>((bits >> (58 - 6 * i)) & 0x3F);
        // Letters start at 0x11, so 'U', 20 places after 'A', is stored as 0x25.
        text += code < 10 ? static_cast<char>('0' + code) : static_cast<char>('A' + code - 0x11);
      }
      for (int i = 0; i < 7; ++i) text += static_cast<char>('0' + ((bits >> (28 - 4 * i)) & 0x0F));
      isrcText = text;
    } else {
      ++position;
    }
  }
  EXPECT_EQ(mcn, 10);
  EXPECT_EQ(isrc, 10);
  EXPECT_EQ(isrcText, "USXYZ0100001");
  EXPECT_EQ(position, 980);

  auto plain = LoadJson(R"({"disc": {"mcn": "0724384260910", "qModeFrames": false}})");
  // 200 sectors would hold two MCN frames by the rule above, so finding none shows that
  // qModeFrames switches them off although an MCN is given.
  for (int64_t lba = 0; lba < 200; ++lba)
    EXPECT_EQ(DeinterleaveQ(plain->TrueSubchannel(lba).data())[0] & 0x0F, 1);
}

TEST(Subchannel, ReadCdDeliversRawAndFormattedQ) {
  auto drive = LoadJson(kDisc);
  auto device = drive->OpenDevice();
  // LBA 1320 lies in track 2's pregap (1300-1449), so the formatted frame below must show track 2
  // with index 0.
  const Answer raw = ReadCd(*device, 1320, 1, 0xF8, 1);
  ASSERT_TRUE(raw.Good());
  EXPECT_TRUE(std::equal(raw.data.begin() + 2352, raw.data.end(), drive->TrueSubchannel(1320).begin()));
  const Answer formatted = ReadCd(*device, 1320, 1, 0xF8, 2);
  ASSERT_TRUE(formatted.Good());
  // 2352 bytes of audio and 16 of formatted Q.
  ASSERT_EQ(formatted.data.size(), 2368u);
  EXPECT_EQ(formatted.data[2352], 0x01);
  EXPECT_EQ(formatted.data[2353], 0x02);
  EXPECT_EQ(formatted.data[2354], 0x00);
  const auto q = DeinterleaveQ(drive->TrueSubchannel(1320).data());
  EXPECT_TRUE(std::equal(q.begin(), q.begin() + 10, formatted.data.begin() + 2352));
}

TEST(Subchannel, RwContentAndSubchannelFaults) {
  auto cdg = LoadJson(R"({"disc": {"subchannelRW": "cdg"}})");
  const auto s = cdg->TrueSubchannel(500);
  for (int pack = 0; pack < 4; ++pack) EXPECT_EQ(s[static_cast<size_t>(24 * pack)] & 0x3F, 9);
  EXPECT_TRUE(QCrcValid(DeinterleaveQ(s.data()))) << "R-W leaves Q intact";
  auto none = LoadJson("{}");
  for (uint8_t b : none->TrueSubchannel(500)) EXPECT_EQ(b & 0x3F, 0);

  auto faulty =
      LoadJson(R"({"faults": [{"lba": 10, "subchannel": "bad-crc"}, {"lba": 11, "subchannel": "zero"}]})");
  auto device = faulty->OpenDevice();
  const Answer bad = ReadCd(*device, 10, 1, 0xF8, 1);
  // The frame comes from what the drive delivered, since this is where the fault has to show.
  const auto q = DeinterleaveQ(bad.data.data() + 2352);
  EXPECT_FALSE(QCrcValid(q));
  EXPECT_EQ(q[1], 0x01) << "the position data itself is intact";
  const Answer zero = ReadCd(*device, 11, 1, 0xF8, 1);
  EXPECT_TRUE(std::all_of(zero.data.begin() + 2352, zero.data.end(), [](uint8_t b) { return b == 0; }));
  // The fault clears the subchannel alone; the audio of the same sector stays true.
  EXPECT_EQ(std::vector<uint8_t>(zero.data.begin(), zero.data.begin() + 2352), faulty->TrueSector(11));
}

}  // namespace
}  // namespace kestrune::test
