// Sector reads with C2: counting, C2 mode detection, the fallbacks, field offsets, multi-read and
// cache defeat, against scripted drives.
#include "drive/sector_read.hpp"

#include <gtest/gtest.h>

#include "scripted_device.hpp"

namespace kestrune::drive {
namespace {

using test::Check;
using test::Good;

TEST(CountC2Errors, BitsOrBytes) {
  std::vector<uint8_t> pointers(294, 0);
  pointers[0] = 0x80;
  pointers[100] = 0x03;
  pointers[293] = 0xFF;
  EXPECT_EQ(CountC2Errors(pointers, false), 11);
  EXPECT_EQ(CountC2Errors(pointers, true), 3);
  EXPECT_EQ(CountC2Errors(std::vector<uint8_t>(294, 0xFF), false), 2352);
}

TEST(CacheDefeatTarget, StaysOnTheDisc) {
  const struct {
    uint32_t lba, limit, distance, target;
  } cases[] = {
      // Ten seconds, the shortest distance.
      {100, 500, 750, 0},
      {100, 0, 750, 850},
      {1000, 0, 750, 250},
      {751, 0, 750, 1},
      {750, 0, 750, 1500},
      {100, 1000, 750, 850},
      {100, 851, 750, 850},
      {100, 850, 750, 100},
      // The distance of an 8 MB buffer (3 x 3,567 sectors).
      {20000, 0, 10701, 9299},
      {10701, 0, 10701, 21402},
      {100, 0, 10701, 10801},
      {100, 200000, 10701, 10801},
      {100, 10801, 10701, 100},
      {100, 5000, 10701, 0},  // a disc shorter than the distance: its start
      {UINT32_MAX - 5, 0, 10701, UINT32_MAX - 5 - 10701},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CacheDefeatTarget(c.lba, c.limit, c.distance), c.target)
        << c.lba << "/" << c.limit << "/" << c.distance;
}

TEST(CacheDefeatDistanceForBuffer, ThreeBuffersAtLeastTenSeconds) {
  const struct {
    uint32_t bufferKB, distance;
  } cases[] = {
      {0, 10000},          // not reported: a conservative distance
      {1, 750},            // one sector: ten seconds still
      {512, 750},          // 223 sectors, 669 frames: below ten seconds
      {2048, 2676},        // 892 sectors (2,097,152 / 2,352 = 891.6, rounded up)
      {8192, 10701},       // 3,567 sectors
      {65535, 3 * 28533},  // the largest the field can say
  };
  for (const auto& c : cases) EXPECT_EQ(CacheDefeatDistanceForBuffer(c.bufferKB), c.distance) << c.bufferKB;
}

// A page 2Ah answer with the buffer size in bytes 12-13, after a MODE SENSE(10) or (6) header.
std::vector<uint8_t> Page2AAnswer(uint16_t bufferKB, bool tenByteHeader) {
  std::vector<uint8_t> page(22, 0);
  page[0] = 0x2A;
  page[1] = 20;
  PutBe16(page, 12, bufferKB);
  std::vector<uint8_t> answer(tenByteHeader ? 8 : 4, 0);
  answer.insert(answer.end(), page.begin(), page.end());
  if (tenByteHeader)
    PutBe16(answer, 0, static_cast<uint16_t>(answer.size() - 2));
  else
    answer[0] = static_cast<uint8_t>(answer.size() - 1);
  return answer;
}

TEST(CacheDefeatDistance, AskedOncePerOpenDrive) {
  const struct {
    const char* name;
    bool tenAnswers, sixAnswers;
    uint32_t distance;
    size_t modeSenses;  // MODE SENSE commands sent over two cache defeats
  } cases[] = {
      {"MODE SENSE(10)", true, true, 2676, 1},
      {"MODE SENSE(6) when (10) is rejected", false, true, 2676, 2},
      {"neither: unknown buffer", false, false, 10000, 2},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<std::vector<test::Cdb>>();
    ScsiDrive d = test::ScriptedDrive(
        [&c](const test::Cdb& cdb, size_t) {
          if (cdb[0] == opcode::kModeSense10)
            return c.tenAnswers ? Good(Page2AAnswer(2048, true)) : Check(5, 0x20);
          if (cdb[0] == opcode::kModeSense6)
            return c.sixAnswers ? Good(Page2AAnswer(2048, false)) : Check(5, 0x20);
          return Good();
        },
        log);
    ASSERT_TRUE(DefeatCache(d, 50000, 0)) << c.name;
    ASSERT_TRUE(DefeatCache(d, 60000, 0)) << c.name;
    EXPECT_EQ(d.cacheDefeatDistance, c.distance) << c.name;
    size_t modeSenses = 0;
    std::vector<uint32_t> seeks;
    for (const auto& cdb : *log) {
      if (cdb[0] == opcode::kModeSense10 || cdb[0] == opcode::kModeSense6) ++modeSenses;
      if (cdb[0] == opcode::kSeek10) seeks.push_back(GetBe32(cdb, 2));
    }
    EXPECT_EQ(modeSenses, c.modeSenses) << c.name;
    EXPECT_EQ(seeks, (std::vector<uint32_t>{50000 - c.distance, 60000 - c.distance})) << c.name;
    CloseDrive(d);
    EXPECT_EQ(d.cacheDefeatDistance, 0u) << c.name;  // the next drive is asked again
  }
}

TEST(DefeatCache, FallsBackToAReadWhenSeekIsRejected) {
  auto log = std::make_shared<std::vector<test::Cdb>>();
  ScsiDrive d = test::ScriptedDrive(
      [](const test::Cdb& cdb, size_t bytes) {
        if (cdb[0] == opcode::kSeek10) return Check(5, 0x20);
        return Good(std::vector<uint8_t>(bytes, 0));
      },
      log);
  d.cacheDefeatDistance = 750;
  EXPECT_TRUE(DefeatCache(d, 1000, 0));
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ(GetBe32((*log)[0], 2), 250u);
  EXPECT_EQ((*log)[1][0], opcode::kReadCd);
  EXPECT_EQ(GetBe32((*log)[1], 2), 250u);
}

TEST(MultiReadAwayTargets, FarThenTheDrivesDistanceThenTheStart) {
  const struct {
    int32_t lba;
    uint32_t driveDistance;
    std::vector<int32_t> targets;
  } cases[] = {
      {20000, 2676, {10000, 17324, 0}},
      {2500, 2676, {12500, 5176, 0}},  // a short disc ends before the first, maybe the second
      {100, 2676, {10100, 2776, 0}},
      {20000, 10000, {10000, 0}},      // unknown buffer: the far sector is the drive's target
      {30000, 10701, {19299, 0}},      // a buffer larger than the far distance wins
      {-150, 2676, {10000, 2676, 0}},  // lead-in overread
  };
  for (const auto& c : cases) EXPECT_EQ(MultiReadAwayTargets(c.lba, c.driveDistance), c.targets) << c.lba;
}

TEST(MultiReadMerge, FewestErrorsWinsAndPointersAreOred) {
  MultiReadMerge merge;
  const int counts[] = {5, 2, 2};
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<uint8_t> audio(2352, static_cast<uint8_t>(pass + 1));
    std::vector<uint8_t> c2(296, 0);
    c2[pass] = 0x01;  // each pass flags a different byte
    merge.AddPass(audio, c2, counts[pass], pass == 0 ? 1 : 0, 0x17, 0x01);
  }
  EXPECT_EQ(merge.bestAudio[0], 2);  // the second pass: first of the two with 2 errors
  EXPECT_EQ(merge.bestCount, 2);
  EXPECT_EQ(merge.MergedCount(false), 3);
  EXPECT_EQ(merge.senseKey, 1);
}

// A drive answering READ CD according to which C2 field it supports.
struct FakeC2Drive {
  bool block = true;
  bool pointers = true;
  std::shared_ptr<std::vector<test::Cdb>> log = std::make_shared<std::vector<test::Cdb>>();

  ScsiDrive Make() {
    return test::ScriptedDrive(
        [this](const test::Cdb& cdb, size_t) {
          if (cdb[0] == opcode::kInquiry) return Good(std::vector<uint8_t>(36, 0x20));
          const uint8_t c2 = cdb[9] & 0x06;
          if ((c2 == 0x04 && !block) || (c2 == 0x02 && !pointers)) return Check(5, 0x24);
          // Audio 0xAA, then the C2 field (first pointer byte 0x81), then a marked subchannel.
          std::vector<uint8_t> data(2352, 0xAA);
          const size_t c2Bytes = c2 == 0x04 ? 296 : c2 == 0x02 ? 294 : 0;
          std::vector<uint8_t> field(c2Bytes, 0);
          if (c2Bytes) field[0] = 0x81;
          data.insert(data.end(), field.begin(), field.end());
          if (cdb[10] == 0x01) {
            std::vector<uint8_t> sub(96, 0x5C);
            data.insert(data.end(), sub.begin(), sub.end());
          }
          return Good(data);
        },
        log);
  }
};

TEST(DetectC2Mode, PrefersBlockThenPointers) {
  const struct {
    bool block, pointers;
    C2Mode mode;
    bool ok;
  } cases[] = {{true, true, C2Mode::ErrorBlock, true},
               {false, true, C2Mode::ErrorPointers, true},
               {false, false, C2Mode::None, false}};
  for (const auto& c : cases) {
    FakeC2Drive fake{c.block, c.pointers};
    ScsiDrive d = fake.Make();
    EXPECT_EQ(DetectC2Mode(d), c.ok);
    EXPECT_EQ(d.c2Mode, c.mode);
  }
}

TEST(ReadAudioSector, SubchannelFollowsTheC2FieldActuallyReturned) {
  for (C2Mode mode : {C2Mode::ErrorBlock, C2Mode::ErrorPointers, C2Mode::None}) {
    FakeC2Drive fake{mode == C2Mode::ErrorBlock, true};
    ScsiDrive d = fake.Make();
    d.c2Mode = mode;
    std::vector<uint8_t> audio(2352), sub(96), c2(296, 0xEE);
    int32_t count = -1;
    uint8_t key = 9;
    ASSERT_TRUE(ReadAudioSector(d, 5, audio, sub, count, c2, ReadOptions{}, &key));
    EXPECT_EQ(audio[2351], 0xAA);
    EXPECT_EQ(sub, std::vector<uint8_t>(96, 0x5C)) << static_cast<int>(mode);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(c2[0], 0x81);
    EXPECT_EQ(c2[295], 0);  // zero-padded after a 294-byte field
    EXPECT_EQ(key, 0);
  }
}

TEST(ReadAudioSector, NoneModeTriesBlockThenPointersEveryTime) {
  FakeC2Drive fake{false, true};
  ScsiDrive d = fake.Make();
  std::vector<uint8_t> audio(2352);
  int32_t count = 0;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(ReadAudioSector(d, 7, audio, {}, count, {}, ReadOptions{}));
  ASSERT_EQ(fake.log->size(), 4u);
  EXPECT_EQ((*fake.log)[0][9], 0xFC);
  EXPECT_EQ((*fake.log)[1][9], 0xFA);
  EXPECT_EQ((*fake.log)[2][9], 0xFC);
  EXPECT_EQ((*fake.log)[3][9], 0xFA);
}

TEST(ReadAudioSector, SenseOfRecoveredAndFailedReads) {
  const struct {
    const char* name;
    test::ScriptedAnswer answer;
    bool ok;
    uint8_t key, asc, ascq;
  } cases[] = {
      {"recovered", Check(1, 0x18, 0x00, std::vector<uint8_t>(2648, 0)), true, 1, 0x18, 0x00},
      {"medium error", Check(3, 0x11, 0x05, std::vector<uint8_t>(2648, 0)), false, 3, 0x11, 0x05},
      {"short transfer", Good(std::vector<uint8_t>(1000, 0)), false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ScsiDrive d = test::ScriptedDrive([&](const test::Cdb&, size_t) { return c.answer; });
    d.c2Mode = C2Mode::ErrorBlock;
    std::vector<uint8_t> audio(2352);
    int32_t count = 0;
    uint8_t key = 99, asc = 99, ascq = 99;
    EXPECT_EQ(ReadAudioSector(d, 0, audio, {}, count, {}, ReadOptions{}, &key, &asc, &ascq), c.ok) << c.name;
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_EQ(asc, c.asc) << c.name;
    EXPECT_EQ(ascq, c.ascq) << c.name;
  }
  ScsiDrive closed;
  std::vector<uint8_t> audio(2352);
  int32_t count = 0;
  uint8_t key = 0, asc = 9;
  EXPECT_FALSE(ReadAudioSector(closed, 0, audio, {}, count, {}, ReadOptions{}, &key, &asc));
  EXPECT_EQ(key, 2);
  EXPECT_EQ(asc, 0);
}

TEST(ReadAudioSector, PlextorVendorReadLeavesSubchannelAlone) {
  auto log = std::make_shared<std::vector<test::Cdb>>();
  ScsiDrive d = test::ScriptedDrive(
      [](const test::Cdb&, size_t) {
        std::vector<uint8_t> data(2648, 0x11);
        data[2352] = 0x0F;
        std::fill(data.begin() + 2353, data.end(), 0);
        return Good(data);
      },
      log);
  d.c2Mode = C2Mode::Plextor;
  std::vector<uint8_t> audio(2352), sub(96, 0x77), c2(296);
  int32_t count = 0;
  ASSERT_TRUE(ReadAudioSector(d, 42, audio, sub, count, c2, ReadOptions{}));
  EXPECT_EQ((*log)[0][0], opcode::kVendorReadCdDa);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(audio[0], 0x11);
  EXPECT_EQ(c2[0], 0x0F);
  EXPECT_EQ(sub, std::vector<uint8_t>(96, 0x77));
}

// Three passes whose C2 counts are 5, 2 and 2: the audio of the second pass, the count of the OR.
TEST(ReadAudioSector, MultiReadCombinesPassesAndDefeatsTheCache) {
  auto log = std::make_shared<std::vector<test::Cdb>>();
  int pass = 0;
  ScsiDrive d = test::ScriptedDrive(
      [&](const test::Cdb& cdb, size_t) {
        if (cdb[9] == 0xF8) return Good(std::vector<uint8_t>(2352, 0));  // the cache-defeat read
        std::vector<uint8_t> data(2648, 0);
        std::fill(data.begin(), data.begin() + 2352, static_cast<uint8_t>(pass + 1));
        const uint8_t patterns[3] = {0x1F, 0x03, 0x0C};  // 5, 2 and 2 bits
        data[2352 + pass] = patterns[pass];
        ++pass;
        return Good(data);
      },
      log);
  d.c2Mode = C2Mode::ErrorBlock;
  d.cacheDefeatDistance = 2676;
  ReadOptions options{true, 3, true, false};
  std::vector<uint8_t> audio(2352), c2(296);
  int32_t count = 0;
  ASSERT_TRUE(ReadAudioSector(d, 20000, audio, {}, count, c2, options));
  EXPECT_EQ(audio[0], 2);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(c2[0], 0x1F);
  EXPECT_EQ(c2[2], 0x0C);
  ASSERT_EQ(log->size(), 5u);  // read, away, read, away, read
  EXPECT_EQ(GetBe32((*log)[1], 2), 10000u);
  EXPECT_EQ((*log)[1][9], 0xF8);
}

TEST(ReadAudioSector, OneFailedPassFailsTheMultiRead) {
  int reads = 0;
  ScsiDrive d = test::ScriptedDrive([&](const test::Cdb&, size_t) {
    return ++reads == 2 ? Check(3, 0x11, 0x05) : Good(std::vector<uint8_t>(2648, 0));
  });
  d.c2Mode = C2Mode::ErrorPointers;
  std::vector<uint8_t> audio(2352);
  int32_t count = 0;
  uint8_t key = 0;
  EXPECT_FALSE(ReadAudioSector(d, 100, audio, {}, count, {}, ReadOptions{true, 3, false, false}, &key));
  EXPECT_EQ(key, 3);
  EXPECT_EQ(reads, 2);
}

TEST(ReadAudioSector, TooSmallBuffersAreRefusedBeforeSending) {
  auto log = std::make_shared<std::vector<test::Cdb>>();
  ScsiDrive d = test::ScriptedDrive([](const test::Cdb&, size_t) { return Good(); }, log);
  std::vector<uint8_t> audio(2352), smallSub(10), smallAudio(100);
  int32_t count = 0;
  uint8_t key = 0;
  EXPECT_FALSE(ReadAudioSector(d, 0, smallAudio, {}, count, {}, ReadOptions{}, &key));
  EXPECT_FALSE(ReadAudioSector(d, 0, audio, smallSub, count, {}, ReadOptions{}, &key));
  EXPECT_EQ(key, 5);
  EXPECT_TRUE(log->empty());
}

TEST(ReadCdSectors, RequiresTheWholeTransfer) {
  ScsiDrive d = test::ScriptedDrive([](const test::Cdb& cdb, size_t bytes) {
    const uint32_t count = GetBe24(cdb, 6);
    return Good(std::vector<uint8_t>(std::min<size_t>(bytes, count >= 3 ? 2448 * 2 : bytes), 1));
  });
  std::vector<uint8_t> out(2448 * 3);
  EXPECT_TRUE(ReadCdSectors(d, 0, 2, out, SubChannel::Raw).Succeeded());
  EXPECT_FALSE(ReadCdSectors(d, 0, 3, out, SubChannel::Raw).Succeeded());  // two of three arrived
  EXPECT_FALSE(ReadCdSectors(d, 0, 4, out, SubChannel::Raw).sent);         // does not fit out
}

}  // namespace
}  // namespace kestrune::drive
