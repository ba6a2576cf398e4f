// READ CD and the vendor read against the disc's true content: read offsets, layouts of audio, C2
// and subchannel, sector types, the readable area, and every fault of the fault model.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <numeric>

#include "emu_test_support.hpp"

namespace kestrune::test {
namespace {

// `drive` is the inside of a JSON object without its braces, while `faults` is a whole array. The
// pregap comes on top of a track's length, so the tracks lie at 0-399, 550-849 after the pregap
// 400-549, and 850-1049, with the lead-out at 1050. The LBAs in the tests below depend on these
// numbers.
std::string Disc(const std::string& drive, const std::string& faults = "[]") {
  return R"({"drive": {)" + drive + R"(},
    "disc": {"sessions": [{"tracks": [
      {"length": 400, "audio": {"kind": "music", "seed": 5}},
      {"length": 300, "pregap": 150, "audio": {"kind": "noise", "seed": 9}},
      {"length": 200, "audio": {"kind": "tone", "frequency": 1000}}]}]},
    "faults": )" +
         faults + "}";
}

// The disc's audio as one stream of bytes from LBA `first`, `count` sectors long.
std::vector<uint8_t> TrueStream(emu::VirtualDrive& drive, int64_t first, int64_t count) {
  std::vector<uint8_t> out;
  for (int64_t l = first; l < first + count; ++l) {
    const auto s = drive.TrueSector(l);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

TEST(ReadCd, WithoutOffsetEqualsTrueContentSingleAndMultiSector) {
  auto drive = LoadJson(Disc(R"("readOffset": 0)"));
  auto device = drive->OpenDevice();
  // The LBAs sit on the edges: first and last sector of track 1, first and last of the pregap,
  // first of track 2 and the last before the lead-out.
  for (int64_t lba : {0, 1, 399, 400, 549, 550, 1049}) {
    const Answer a = ReadCd(*device, lba, 1);
    ASSERT_TRUE(a.Good()) << lba;
    EXPECT_EQ(a.data, drive->TrueSector(lba)) << lba;
  }
  // Sectors 390-415 run over the end of track 1 at 400 into the pregap, so one command has to join
  // both.
  const Answer block = ReadCd(*device, 390, 26);
  ASSERT_TRUE(block.Good());
  EXPECT_EQ(block.data, TrueStream(*drive, 390, 26));
}

// The sample at disc position p arrives at p + offset; samples from beyond the readable area are 0.
class ReadOffset : public ::testing::TestWithParam<int> {};

TEST_P(ReadOffset, ShiftsAudioExactlyAcrossSectorsAndCommands) {
  const int offset = GetParam();
  auto drive = LoadJson(Disc("\"readOffset\": " + std::to_string(offset)));
  auto device = drive->OpenDevice();
  // Disc bytes from LBA -3 (silence before the program area) through 1055 (lead-out).
  const int64_t base = -3;
  const std::vector<uint8_t> disc = TrueStream(*drive, base, 1059);
  auto expected = [&](int64_t lba, int64_t count) {
    // Starts out as silence; positions for which no disc bytes were captured are skipped below and
    // stay 0.
    std::vector<uint8_t> e(static_cast<size_t>(count) * 2352, 0);
    for (size_t i = 0; i < e.size(); i += 4) {
      // A sector holds 588 stereo samples of 4 bytes. With offset 30 the first sample of LBA 0
      // comes from position -30, which is byte (-30 + 1764) * 4 = 6936 of `disc`. With offset -472
      // the last sample of LBA 1049 comes from 617871, inside sector 1050.
      const int64_t sample = lba * 588 + static_cast<int64_t>(i / 4) - offset;
      const int64_t at = (sample - base * 588) * 4;
      if (at >= 0 && at + 4 <= static_cast<int64_t>(disc.size()))
        std::copy_n(disc.begin() + at, 4, e.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return e;
  };
  // Positive offsets make LBA 0 reach back before the program area, and negative ones make 1049
  // reach into the lead-out. The others are next to the start, the end of track 1, the end of the
  // pregap and the end of the disc.
  for (int64_t lba : {int64_t{0}, int64_t{1}, int64_t{399}, int64_t{549}, int64_t{1048}, int64_t{1049}}) {
    const Answer a = ReadCd(*device, lba, 1);
    ASSERT_TRUE(a.Good()) << lba;
    EXPECT_EQ(a.data, expected(lba, 1)) << "LBA " << lba;
  }
  const Answer block = ReadCd(*device, 380, 40);
  ASSERT_TRUE(block.Good());
  EXPECT_EQ(block.data, expected(380, 40));
  // Sector by sector gives the same stream as one block.
  std::vector<uint8_t> joined;
  for (int64_t lba = 380; lba < 420; ++lba) {
    const Answer a = ReadCd(*device, lba, 1);
    joined.insert(joined.end(), a.data.begin(), a.data.end());
  }
  // No sample may be lost or doubled at the border between two commands, so the shift must follow
  // from the disc position alone and not from where a command starts.
  EXPECT_EQ(joined, block.data);
}

// 588 is a shift of exactly one sector, 667 is one sector and 79 samples, so it touches sectors
// further off, and -1 is the smallest shift the other way.
INSTANTIATE_TEST_SUITE_P(Offsets, ReadOffset, ::testing::Values(30, 667, -472, 588, -1));

TEST(ReadCd, DataSectorsAreNotShiftedAndCarryMode1Headers) {
  auto drive = LoadJson(R"({"drive": {"readOffset": 667}, "disc": {"sessions": [{"tracks": [
      {"length": 300}, {"type": "data", "length": 300}]}]}})");
  auto device = drive->OpenDevice();
  // The data track follows an audio track without a pregap given: it starts at 300.
  const Answer raw = ReadCd(*device, 310, 1, 0xF8, 0, 0);
  ASSERT_TRUE(raw.Good());
  // The drive has an offset of 667 samples, yet the data sector arrives in place: the shift
  // applies to audio only.
  EXPECT_EQ(raw.data, drive->TrueSector(310));
  const std::vector<uint8_t> sync{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_TRUE(std::equal(sync.begin(), sync.end(), raw.data.begin()));
  EXPECT_EQ(raw.data[12], 0x00);  // 310 + 150 = 460 frames = 00:06:10
  EXPECT_EQ(raw.data[13], 0x06);
  EXPECT_EQ(raw.data[14], 0x10);
  EXPECT_EQ(raw.data[15], 0x01);
  // Byte 9 of 0x10 asks for the user data alone, so sync, header and error correction are left out
  // and 2048 of the 2352 bytes remain.
  const Answer user = ReadCd(*device, 310, 1, 0x10, 0, 2);
  ASSERT_TRUE(user.Good());
  // The track describes no content, and its user data then reads as zeros.
  EXPECT_EQ(user.data, std::vector<uint8_t>(2048, 0));
}

TEST(ReadCd, RefusesWrongSectorTypesAndUnsupportedFields) {
  auto drive =
      LoadJson(R"({"drive": {"c2": ["pointers"], "formattedQ": false}, "disc": {"sessions": [{"tracks": [
      {"length": 300}, {"type": "data", "length": 300}]}]}})");
  auto device = drive->OpenDevice();
  // `asc` separates two kinds of refusal: 0x64 when the command is valid but the sector has
  // another type, and 0x24 when a field of the command itself is not accepted. Both come with
  // sense key 5, ILLEGAL REQUEST.
  struct Case {
    const char* what;
    int64_t lba;
    uint8_t type, byte9, sub;
    uint8_t asc;
  };
  const Case cases[] = {
      {"CD-DA asked of a data sector", 310, 1, 0xF8, 0, 0x64},
      {"Mode 1 asked of an audio sector", 10, 2, 0xF8, 0, 0x64},
      {"C2 block the drive lacks", 10, 1, 0xFC, 0, 0x24},
      {"C2 field 11b", 10, 1, 0xFE, 0, 0x24},
      {"formatted Q the drive lacks", 10, 1, 0xF8, 2, 0x24},
      {"subchannel selection 011b", 10, 1, 0xF8, 3, 0x24},
      {"reserved sector type", 10, 6, 0xF8, 0, 0x24},
  };
  for (const Case& c : cases) {
    const Answer a = ReadCd(*device, c.lba, 1, c.byte9, c.sub, c.type, 2448);
    EXPECT_EQ(a.Key(), 5) << c.what;
    EXPECT_EQ(a.Asc(), c.asc) << c.what;
  }
  // Shows that the refusals above hit single field values: the same drive accepts C2 field 01b
  // (pointers) while it refuses 10b (pointers and block error bytes).
  EXPECT_TRUE(ReadCd(*device, 10, 1, 0xFA).Good()) << "pointers are supported";
}

TEST(ReadCd, ReadableAreaFollowsOverreadSettings) {
  // The cases probe both ends of the readable area. A range fails if any sector of it lies
  // outside: -1 with two sectors starts one too early, and 1040 with 11 sectors ends on 1050. With
  // lead-out overread the area still ends before 1050 + 6750, which is 90 seconds of 75 frames.
  struct Case {
    const char* drive;
    int64_t lba;
    uint32_t count;
    bool good;
  };
  // Lead-out at 1050 for the disc of Disc().
  const Case cases[] = {
      {R"("overreadLeadIn": false)", -150, 1, false},        {R"("overreadLeadIn": true)", -150, 1, true},
      {R"("overreadLeadIn": true)", -151, 1, false},         {R"("overreadLeadIn": false)", -1, 2, false},
      {R"("overreadLeadOut": true)", 1051, 1, true},         {R"("overreadLeadOut": false)", 1050, 1, false},
      {R"("overreadLeadOut": false)", 1049, 1, true},        {R"("overreadLeadOut": false)", 1040, 11, false},
      {R"("overreadLeadOut": true)", 1050 + 6750, 1, false},
  };
  for (const Case& c : cases) {
    auto drive = LoadJson(Disc(c.drive));
    auto device = drive->OpenDevice();
    // For audio the user data is the whole sector of 2352 bytes, so 0x10 gives data that can be
    // compared with the true sector.
    const Answer a = ReadCd(*device, c.lba, c.count, 0x10);
    EXPECT_EQ(a.Good(), c.good) << c.drive << " LBA " << c.lba;
    if (!c.good) {
      EXPECT_EQ(a.Key(), 5);
      EXPECT_EQ(a.Asc(), 0x21);
      EXPECT_EQ(a.data.size(), 0u) << "a read that crosses the end fails as a whole";
    } else {
      // Comparing with a single sector is enough because the cases expected to succeed read just
      // one.
      EXPECT_EQ(a.data, drive->TrueSector(c.lba)) << "lead areas read as silence";
    }
  }
}

TEST(ReadCd, LayoutIsAudioThenC2ThenSubchannelPerSector) {
  // Only the second of the two sectors read is damaged, so C2 data placed with the wrong sector,
  // or gathered at the end of the block, would show.
  auto drive = LoadJson(Disc("", R"([{"lba": 101, "c2": 5}])"));
  auto device = drive->OpenDevice();
  struct Case {
    uint8_t byte9, sub;
    size_t c2Bytes, subBytes;
  };
  // 294 bytes hold one C2 bit for each of the 2352 audio bytes; 296 adds the block error byte and
  // one more. Case{0xFC, 1} thus has a stride of 2352 + 296 + 96 = 2744 bytes, and the second
  // sector starts there.
  for (const Case c : {Case{0xFA, 1, 294, 96}, Case{0xFC, 1, 296, 96}, Case{0xFC, 2, 296, 16},
                       Case{0xF8, 1, 0, 96}, Case{0xFA, 0, 294, 0}}) {
    const Answer a = ReadCd(*device, 100, 2, c.byte9, c.sub);
    ASSERT_TRUE(a.Good());
    const size_t per = 2352 + c.c2Bytes + c.subBytes;
    ASSERT_EQ(a.data.size(), 2 * per);
    for (int64_t i = 0; i < 2; ++i) {
      const auto* s = a.data.data() + i * per;
      const auto sub = drive->TrueSubchannel(100 + i);
      if (c.subBytes == 96) {
        EXPECT_TRUE(std::equal(sub.begin(), sub.end(), s + 2352 + c.c2Bytes));
      }
      if (c.subBytes == 16) {
        EXPECT_EQ(s[2352 + c.c2Bytes], DeinterleaveQ(sub.data())[0]);
      }
      if (c.c2Bytes > 0) {
        // Looks at the 294 pointer bytes only, since the block error byte after them is checked on
        // its own below.
        const bool damaged = std::any_of(s + 2352, s + 2352 + 294, [](uint8_t b) { return b != 0; });
        EXPECT_EQ(damaged, i == 1);
      }
      if (c.c2Bytes == 296) {
        EXPECT_EQ(s[2352 + 294] != 0, i == 1) << "block error byte";
      }
    }
  }
}

// C2 pointers flag exactly the bytes that differ from the true sector (bit per byte, MSB first).
TEST(ReadCd, C2PointersFlagExactlyTheDamagedBytes) {
  // The two faults differ in what the drive admits: "c2" damages bytes and flags them, "corrupt"
  // damages bytes and says nothing.
  auto drive = LoadJson(Disc("", R"([{"lba": "200-203", "c2": 24}, {"lba": 210, "corrupt": 7}])"));
  auto device = drive->OpenDevice();
  for (int64_t lba : {200, 203, 210}) {
    const Answer a = ReadCd(*device, lba, 1, 0xFC);
    ASSERT_TRUE(a.Good());
    const auto truth = drive->TrueSector(lba);
    int wrong = 0;
    int flagged = 0;
    for (size_t i = 0; i < 2352; ++i) {
      const bool differs = a.data[i] != truth[i];
      // Byte 10 of the audio has its flag in pointer byte 1, shifted by 7 - 2 = 5, which is mask
      // 0x20.
      const bool flag = (a.data[2352 + i / 8] >> (7 - i % 8)) & 1;
      wrong += differs;
      flagged += flag;
      // Sector 210 is left out because its wrong bytes carry no flags on purpose; it is judged by
      // the totals below.
      if (lba != 210) {
        EXPECT_EQ(differs, flag) << "byte " << i;
      }
    }
    const int setBits = std::accumulate(a.data.begin() + 2352, a.data.begin() + 2352 + 294, 0,
                                        [](int n, uint8_t b) { return n + std::popcount(b); });
    EXPECT_EQ(setBits, flagged);
    if (lba == 210) {
      EXPECT_EQ(wrong, 7) << "corrupt bytes are wrong";
      EXPECT_EQ(flagged, 0) << "and not flagged";
      EXPECT_EQ(a.data[2352 + 294], 0);
    } else {
      EXPECT_EQ(wrong, 24);
      EXPECT_NE(a.data[2352 + 294], 0);
    }
  }
  // Damage that is not flaky is the same on every read, cached or not: the read of 210 above left
  // 200 in the cache; a read more than 1024 sectors away empties it, so 200 is read again.
  const Answer cached = ReadCd(*device, 200, 1, 0xFA);
  EXPECT_FALSE(drive->Journal().back().physical);
  (void)ReadCd(*device, 2000, 1);  // in the lead-out area
  const Answer reread = ReadCd(*device, 200, 1, 0xFA);
  EXPECT_TRUE(drive->Journal().back().physical);
  EXPECT_EQ(cached.data, reread.data);
}

TEST(ReadCd, FlakySectorRepeatsFromCacheAndChangesAfterAFarRead) {
  // A flaky sector shows whether a read was physical: a cached copy repeats its wrong bytes, while
  // a new pass over the disc picks others.
  auto drive = LoadJson(
      Disc(R"("cacheSectors": 64, "overreadLeadOut": true)", R"([{"lba": 300, "c2": 16, "flaky": true}])"));
  auto device = drive->OpenDevice();
  const Answer first = ReadCd(*device, 300, 1, 0xFA);
  const Answer cached = ReadCd(*device, 300, 1, 0xFA);
  EXPECT_EQ(first.data, cached.data) << "a cached copy repeats the last read";
  // The two journal entries read by index below belong to the two reads above, in the order in
  // which they were sent.
  ASSERT_GE(drive->Journal().size(), 2u);
  EXPECT_TRUE(drive->Journal()[0].physical);
  EXPECT_FALSE(drive->Journal()[1].physical);
  (void)ReadCd(*device, 1000, 1);  // more than 64 sectors away
  const Answer reread = ReadCd(*device, 300, 1, 0xFA);
  EXPECT_TRUE(drive->Journal().back().physical);
  EXPECT_NE(first.data, reread.data) << "another physical read damages other bytes";
  const auto truth = drive->TrueSector(300);
  // Which bytes are wrong changes with each physical read, but their number stays at the 16 of the
  // fault.
  for (const Answer* a : {&first, &reread}) {
    int wrong = 0;
    for (size_t i = 0; i < 2352; ++i) wrong += a->data[i] != truth[i];
    EXPECT_EQ(wrong, 16);
  }
}

TEST(ReadCd, CacheOfZeroMakesEveryReadPhysical) {
  // The same flaky sector as in the test above, but without a cache no far read is needed in
  // between to get other damage.
  auto drive = LoadJson(Disc(R"("cacheSectors": 0)", R"([{"lba": 300, "c2": 16, "flaky": true}])"));
  auto device = drive->OpenDevice();
  const Answer a = ReadCd(*device, 300, 1);
  const Answer b = ReadCd(*device, 300, 1);
  EXPECT_NE(a.data, b.data);
  EXPECT_TRUE(drive->Journal()[1].physical);
}

TEST(ReadCd, ReadAheadFillsTheCacheAndANearSeekKeepsIt) {
  // The damage of sector 150 works as a marker: as long as it stays the same, the data still comes
  // from the read-ahead that followed the read of 100.
  auto drive = LoadJson(Disc(R"("cacheSectors": 100)", R"([{"lba": 150, "c2": 4, "flaky": true}])"));
  auto device = drive->OpenDevice();
  (void)ReadCd(*device, 100, 1);
  const Answer ahead = ReadCd(*device, 150, 1);  // read ahead by the read of 100
  EXPECT_FALSE(drive->Journal().back().physical);
  // SEEK(10), opcode 0x2B, takes the LBA in bytes 2 to 5 with the high byte first.
  const auto t = Be32(60);
  EXPECT_TRUE(
      Send(*device, {0x2B, 0, t[0], t[1], t[2], t[3], 0, 0, 0, 0}).Good());  // 40 away: keeps the cache
  EXPECT_EQ(ReadCd(*device, 150, 1).data, ahead.data);
  EXPECT_FALSE(drive->Journal().back().physical);
  // LBA 900 is far beyond the 100 sectors of the cache, so this seek drops the content although
  // nothing is read there.
  const auto far = Be32(900);
  EXPECT_TRUE(Send(*device, {0x2B, 0, far[0], far[1], far[2], far[3], 0, 0, 0, 0}).Good());
  EXPECT_NE(ReadCd(*device, 150, 1).data, ahead.data);
  EXPECT_TRUE(drive->Journal().back().physical);
}

TEST(ReadCd, UnreadableAndFailedReadsAnswerMediumError) {
  auto drive = LoadJson(Disc("", R"([{"lba": 500, "unreadable": true}, {"lba": 600, "failReads": 2}])"));
  auto device = drive->OpenDevice();
  const Answer one = ReadCd(*device, 500, 1);
  EXPECT_EQ(one.Key(), 3);
  EXPECT_EQ(one.Asc(), 0x11);
  // Key 3 with 0x11/0x05 is a medium error of the kind "uncorrectable", which a caller must be
  // able to tell from a refused command with key 5.
  EXPECT_EQ(one.Ascq(), 0x05);
  // A block that reaches the bad sector fails as a whole; the information field names it.
  const Answer block = ReadCd(*device, 490, 20);
  EXPECT_EQ(block.Key(), 3);
  // The information field counts only while this bit is set, so it is checked before the LBA is
  // taken from the field.
  EXPECT_TRUE(block.result.sense[0] & 0x80) << "VALID bit";
  EXPECT_EQ(block.Information(), 500u);
  // The read-ahead of the sectors before stopped short of the bad one: re-reading them still works.
  EXPECT_TRUE(ReadCd(*device, 499, 1).Good());
  // failReads is the number of attempts that fail before the sector reads well. The commands
  // around LBA 500 must not have used up either of the two failures.
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(ReadCd(*device, 600, 1).Key(), 3) << attempt;
  const Answer third = ReadCd(*device, 600, 1);
  ASSERT_TRUE(third.Good());
  EXPECT_EQ(third.data, drive->TrueSector(600));
}

TEST(ReadCd, RecoveredErrorCarriesTrueData) {
  auto drive = LoadJson(Disc("", R"([{"lba": 700, "recovered": true}])"));
  auto device = drive->OpenDevice();
  const Answer a = ReadCd(*device, 698, 4);
  // Status 2 is CHECK CONDITION, here with key 1, recovered error. Unlike a medium error it comes
  // with the complete block, so the status alone does not tell whether the data is usable.
  EXPECT_EQ(a.result.scsiStatus, 2);
  EXPECT_EQ(a.Key(), 1);
  EXPECT_EQ(a.Information(), 700u);
  EXPECT_EQ(a.data, TrueStream(*drive, 698, 4));
}

TEST(ReadCd, AboveSpeedFaultsAppearOnlyFasterThanTheirSpeed) {
  // The cache is off so that each read below goes to the disc at the speed just set; a cached
  // sector would repeat the result of an earlier speed.
  auto drive = LoadJson(Disc(R"("cacheSectors": 0)", R"([{"lba": 800, "c2": 10, "aboveSpeed": 8}])"));
  auto device = drive->OpenDevice();
  struct Case {
    uint16_t kbs;
    bool damaged;
  };
  // At 176 kB/s for each 1x, 704 is 4x, 1408 is 8x and 1760 is 10x, and 0xFFFF asks for the
  // maximum. The limit itself is still clean: with aboveSpeed 8, a read at 8x shows no fault and
  // one at 10x does.
  for (const Case c : {Case{0xFFFF, true}, Case{704, false}, Case{1408, false}, Case{1760, true}}) {
    ASSERT_TRUE(SetSpeed(*device, c.kbs).Good());
    const Answer a = ReadCd(*device, 800, 1, 0xFA);
    const bool flagged = std::any_of(a.data.begin() + 2352, a.data.end(), [](uint8_t b) { return b != 0; });
    EXPECT_EQ(flagged, c.damaged) << c.kbs;
    // The audio must differ from the truth in the same cases as the pointers are set, so neither
    // the damage nor its flags may appear alone.
    EXPECT_EQ(a.data[0] != drive->TrueSector(800)[0] ||
                  !std::equal(a.data.begin(), a.data.begin() + 2352, drive->TrueSector(800).begin()),
              c.damaged);
  }
}

// Byte 9 of the vendor read selects the C2 bytes and byte 10 the subchannel, numbered as Plextor
// numbers them (1: 16 bytes of formatted Q, 2: the 96 raw P-W bytes), which is not READ CD's order.
TEST(VendorRead, ReturnsAudioThenTheSelectedC2AndSubchannelBytes) {
  auto drive = LoadJson(Disc(R"("vendorRead": true, "readOffset": 30)", R"([{"lba": 40, "c2": 3}])"));
  auto device = drive->OpenDevice();
  struct Case {
    uint8_t c2, sub;                 // vendor read bytes 9 and 10
    uint8_t readCdByte9, readCdSub;  // the READ CD asking for the same bytes
    size_t c2Bytes, subBytes;
  };
  const Case cases[] = {
      {0, 0, 0xF8, 0, 0, 0},  {1, 0, 0xFA, 0, 294, 0},  {2, 0, 0xFC, 0, 296, 0},  {0, 1, 0xF8, 2, 0, 16},
      {0, 2, 0xF8, 1, 0, 96}, {2, 1, 0xFC, 2, 296, 16}, {2, 2, 0xFC, 1, 296, 96},
  };
  for (const Case& c : cases) {
    const size_t size = 2352 + c.c2Bytes + c.subBytes;
    // Bytes 2 to 5 hold LBA 40 and bytes 6 to 8 the length of one sector, both with the high byte
    // first.
    const Answer a = Send(*device, {0xD8, 0x00, 0, 0, 0, 40, 0x00, 0x00, 0x01, c.c2, c.sub, 0x00}, size);
    const std::string what = "byte 9 = " + std::to_string(c.c2) + ", byte 10 = " + std::to_string(c.sub);
    ASSERT_TRUE(a.Good()) << what;
    ASSERT_EQ(a.data.size(), size) << what;
    // The comparison is with READ CD and not with the true sector, because the offset of 30
    // samples and the three damaged bytes apply to both commands. It works since the damage is not
    // flaky and thus the same on each read.
    EXPECT_EQ(a.data, ReadCd(*device, 40, 1, c.readCdByte9, c.readCdSub).data)
        << what << ": the same delivered sector, C2 and subchannel as READ CD";
    const auto* sub = a.data.data() + 2352 + c.c2Bytes;
    const auto truth = drive->TrueSubchannel(40);
    if (c.subBytes == 96) {
      EXPECT_TRUE(std::equal(truth.begin(), truth.end(), sub)) << what;
    }
    if (c.subBytes == 16) {
      // Only the ten bytes of Q content are compared, from control/ADR to the absolute frame; the
      // CRC and the remaining bytes of the 16 are not.
      const auto q = DeinterleaveQ(truth.data());
      EXPECT_TRUE(std::equal(q.begin(), q.begin() + 10, sub)) << what;
    }
    if (c.c2Bytes > 0) {
      int bits = 0;
      for (size_t i = 2352; i < 2352 + 294; ++i) bits += std::popcount(a.data[i]);
      EXPECT_EQ(bits, 3) << what;
    }
  }
  EXPECT_EQ(Send(*device, {0xD8, 0x00, 0, 0, 0, 40, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00}, 2352).Asc(), 0x24)
      << "a subchannel selection the drive lacks";

  auto plain = LoadJson(Disc(""));
  auto other = plain->OpenDevice();
  // Without "vendorRead" the drive does not know the opcode at all, which gives 0x20 (invalid
  // command) and not 0x24 (invalid field).
  const Answer refused = Send(*other, {0xD8, 0x00, 0, 0, 0, 40, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00}, 2648);
  EXPECT_EQ(refused.Key(), 5);
  EXPECT_EQ(refused.Asc(), 0x20);
}

TEST(ReadCd, SlowSectorsAndSeeksTakeSimulatedTime) {
  auto drive = LoadJson(Disc(R"("cacheSectors": 0)", R"([{"lba": 900, "slowMs": 250}])"));
  platform::SimulatedClock clock;
  // Times are read from this simulated clock, so the speed of the machine running the test does
  // not matter.
  drive->UseClock(&clock);
  auto device = drive->OpenDevice();
  (void)ReadCd(*device, 899, 1);
  // The read of 899 has just placed the head, so 900 and 901 are both sequential reads and differ
  // only by the delay of the fault.
  uint64_t before = clock.NowNs();
  (void)ReadCd(*device, 900, 1);
  const uint64_t slow = clock.NowNs() - before;
  before = clock.NowNs();
  (void)ReadCd(*device, 901, 1);
  const uint64_t normal = clock.NowNs() - before;
  // The 250 ms come on top of the normal reading time and do not replace it.
  EXPECT_GE(slow, normal + 250'000'000u);
  before = clock.NowNs();
  (void)ReadCd(*device, 10, 1);
  EXPECT_GT(clock.NowNs() - before, normal) << "a long seek costs more than a sequential read";
}

TEST(ReadCd, ScanFaultsBurstAndFailingAttempts) {
  auto drive =
      LoadJson(Disc(R"("cacheSectors": 0)", R"([{"lba": 800, "c2Burst": 3}, {"lba": 810, "c2Burst": 12},
      {"lba": 900, "failOnReads": [2, 4]}])"));
  auto device = drive->OpenDevice();
  // The C2 pointers follow the audio (byte 9 bit 1: pointers).
  for (const auto& [lba, bits, pointerBytes] : {std::tuple{800, 3, 1}, std::tuple{810, 12, 2}}) {
    const Answer a = ReadCd(*device, lba, 1, 0xFA);
    ASSERT_TRUE(a.Good()) << lba;
    const std::vector<uint8_t> truth = drive->TrueSector(lba);
    // `flagged` counts pointer bytes that are not zero and `setBits` the bits in them; their ratio
    // shows how closely the burst is packed.
    int damaged = 0, flagged = 0, setBits = 0;
    // The bounds start out crossed, so the first damaged byte sets both of them.
    size_t first = 2352, last = 0;
    for (size_t i = 0; i < 2352; ++i) {
      const bool flag = (a.data[2352 + i / 8] & (0x80 >> (i % 8))) != 0;
      if (a.data[i] != truth[i]) {
        ++damaged;
        first = std::min(first, i);
        last = std::max(last, i);
        EXPECT_TRUE(flag) << lba << " byte " << i;
      }
    }
    for (size_t b = 0; b < 294; ++b) {
      flagged += a.data[2352 + b] != 0;
      setBits += std::popcount(a.data[2352 + b]);
    }
    EXPECT_EQ(damaged, bits) << lba;
    EXPECT_EQ(setBits, bits) << lba;
    // A run of 12 that starts on a multiple of 8 fills one pointer byte and four bits of the next,
    // giving 2. A run of 3 fits in one byte; with an unaligned start it could straddle two, which
    // is why the start is checked as well.
    EXPECT_EQ(flagged, pointerBytes) << lba;
    // The span from first to last equals the number of damaged bytes only if there is no gap
    // between them.
    EXPECT_EQ(last - first + 1, static_cast<size_t>(bits)) << "one contiguous run at " << lba;
    EXPECT_EQ(first % 8, 0u) << lba;
  }
  // Attempts 2 and 4 fail; 1, 3 and 5 read the true sector.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    // failOnReads lists the numbers of the attempts that fail, while failReads fails the first
    // ones. With the cache off, each pass of this loop is one attempt.
    const Answer a = ReadCd(*device, 900, 1);
    EXPECT_EQ(a.Good(), attempt % 2 == 1) << attempt;
    // A failed attempt is entered in the journal as physical too, since the drive did go to the
    // disc.
    EXPECT_TRUE(drive->Journal().back().physical) << attempt;
  }
}

}  // namespace
}  // namespace kestrune::test
