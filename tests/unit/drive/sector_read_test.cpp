// Sector reads: C2 counting, C2 mode detection, the one fallback of a rejected C2 form, field
// offsets, sense, multi-read and cache defeat, against scripted drives.
#include "drive/sector_read.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "scripted_device.hpp"

namespace kestrune::drive {
namespace {

using test::Check;
using test::Good;

// There is one bit for each of the 2,352 audio bytes, hence 294 bytes. The three set here hold 1,
// 2 and 8 bits: 11 errors counted by bit, 3 counted by byte.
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
    // A limit of 0 means the end of the disc is unknown. Going back needs an LBA greater than the
    // distance: 751 gives 1, but 750 goes forward to 1500. The limit is the first sector that does
    // not exist, so 100 + 750 = 850 is allowed under 851 and not under 850. In the last case an
    // addition would wrap around, so the target must come from the subtraction.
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

// The buffer is rounded up to whole sectors before it is tripled: 2,048 KB gives 3 x 892 = 2,676,
// where rounding after the tripling would give 2,675.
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
  // The page length leaves out the two bytes before the content, so a page of 22 bytes says 20.
  page[1] = 20;
  PutBe16(page, 12, bufferKB);
  std::vector<uint8_t> answer(tenByteHeader ? 8 : 4, 0);
  answer.insert(answer.end(), page.begin(), page.end());
  // The length in the header does not count its own field: 30 bytes in all give 28 in the two-byte
  // form, and 26 give 25 in the one-byte form. The other header bytes stay zero, so no block
  // descriptor stands before the page.
  if (tenByteHeader)
    PutBe16(answer, 0, static_cast<uint16_t>(answer.size() - 2));
  else
    answer[0] = static_cast<uint8_t>(answer.size() - 1);
  return answer;
}

// The distance is kept in the drive, and 0 there means it has not been asked for yet. The fallback
// of 10000 is kept as well: a drive that refuses both forms sees two MODE SENSE commands over two
// cache defeats, not four.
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
        [&c](const test::Cdb& cdb, size_t bytes) {
          if (cdb[0] == opcode::kModeSense10)
            return c.tenAnswers ? Good(Page2AAnswer(2048, true)) : Check(5, 0x20);
          if (cdb[0] == opcode::kModeSense6)
            return c.sixAnswers ? Good(Page2AAnswer(2048, false)) : Check(5, 0x20);
          // Anything else, here the far reads, gets a full buffer, so each cache defeat succeeds
          // at its first attempt.
          return Good(std::vector<uint8_t>(bytes, 0));
        },
        log);
    ASSERT_TRUE(DefeatCache(d, 50000, 0)) << c.name;
    ASSERT_TRUE(DefeatCache(d, 60000, 0)) << c.name;
    EXPECT_EQ(d.cacheDefeatDistance, c.distance) << c.name;
    size_t modeSenses = 0;
    std::vector<uint32_t> reads;
    for (const auto& cdb : *log) {
      if (cdb[0] == opcode::kModeSense10 || cdb[0] == opcode::kModeSense6) ++modeSenses;
      if (cdb[0] == opcode::kReadCd) reads.push_back(GetBe32(cdb, 2));
    }
    EXPECT_EQ(modeSenses, c.modeSenses) << c.name;
    // One read for each cache defeat, the distance behind the sector: with 2,676 these are LBAs
    // 47324 and 57324.
    EXPECT_EQ(reads, (std::vector<uint32_t>{50000 - c.distance, 60000 - c.distance})) << c.name;
    CloseDrive(d);
    EXPECT_EQ(d.cacheDefeatDistance, 0u) << c.name;  // the next drive is asked again
  }
}

// Cache defeat is one read far away, of any sector type; on a short disc its far end or its start;
// false when no sector far enough could be read (the farthest one is still read).
TEST(DefeatCache, ReadsOneFarSectorOrSaysItCouldNot) {
  // With the distance of 2,676 set below, 20000 leads back to 17324 and 100 leads ahead to 2776.
  // If that sector cannot be read, the other attempt is the start of the disc or its last sector,
  // limit - 1. Being 2,000 sectors away still counts as far (LBA 2000 to 0), but 1,549 does not
  // (700 to 2249), so that case reads the farther end and returns false.
  const struct {
    const char* name;
    uint32_t lba, limit;
    std::vector<uint32_t> unreadable;
    bool ok;
    std::vector<uint32_t> reads;
  } cases[] = {
      {"behind the sector", 20000, 0, {}, true, {17324}},
      {"ahead, within the disc", 100, 30000, {}, true, {2776}},
      {"a short disc ends before the distance: its start", 2000, 2500, {}, true, {0}},
      {"far sector unreadable: the start", 20000, 0, {17324}, true, {17324, 0}},
      {"far sector unreadable near the start: the disc's end", 100, 30000, {2776}, true, {2776, 29999}},
      {"a disc too short for any far sector: the farthest, and false", 700, 2250, {}, false, {2249}},
      {"nothing far can be read", 20000, 0, {17324, 0}, false, {17324, 0}},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<std::vector<test::Cdb>>();
    ScsiDrive d = test::ScriptedDrive(
        [&c](const test::Cdb& cdb, size_t bytes) {
          const uint32_t lba = GetBe32(cdb, 2);
          if (std::find(c.unreadable.begin(), c.unreadable.end(), lba) != c.unreadable.end())
            return Check(3, 0x11, 0x05);
          return Good(std::vector<uint8_t>(bytes, 0));
        },
        log);
    // Set beforehand so that the buffer size is not asked for: the log must hold reads only, and
    // the handler takes bytes 2-5 of every command as an LBA.
    d.cacheDefeatDistance = 2676;
    EXPECT_EQ(DefeatCache(d, c.lba, c.limit), c.ok) << c.name;
    // The order counts too: the preferred sector first, then the substitute.
    std::vector<uint32_t> reads;
    for (const auto& cdb : *log) {
      EXPECT_EQ(cdb[0], opcode::kReadCd) << c.name;
      EXPECT_EQ(cdb[1] & 0x1C, 0) << c.name;  // any sector type
      reads.push_back(GetBe32(cdb, 2));
    }
    EXPECT_EQ(reads, c.reads) << c.name;
  }
}

// A drive answering READ CD according to which C2 field it supports; a sector of MEDIUM ERROR.
struct FakeC2Drive {
  bool block = true;
  bool pointers = true;
  // The LBA that answers with a medium error; -1 matches none of the sectors read here.
  int32_t unreadable = -1;
  std::shared_ptr<std::vector<test::Cdb>> log = std::make_shared<std::vector<test::Cdb>>();

  // The handler keeps a pointer to this object, so the fake must outlive the drive made from it
  // and must not be moved.
  ScsiDrive Make() {
    return test::ScriptedDrive(
        [this](const test::Cdb& cdb, size_t) {
          // An identity of nothing but blanks, which trims to empty vendor and product names.
          if (cdb[0] == opcode::kInquiry) return Good(std::vector<uint8_t>(36, 0x20));
          // Only READ CD is answered (the TOC too is refused, so the probe asks at LBA 0).
          if (cdb.size() < 12) return Check(5, 0x20);
          const uint8_t c2 = cdb[9] & 0x06;
          // The form is judged before the sector. An unsupported C2 selection on the unreadable
          // LBA is therefore answered as an illegal request, and the medium error shows only once
          // the form is accepted.
          if ((c2 == 0x04 && !block) || (c2 == 0x02 && !pointers)) return Check(5, 0x24);
          if (static_cast<int32_t>(GetBe32(cdb, 2)) == unreadable) return Check(3, 0x11, 0x05);
          // Audio 0xAA, then the C2 field (first pointer byte 0x81), then a marked subchannel.
          std::vector<uint8_t> data(2352, 0xAA);
          // The block form carries two bytes more than the 294 of pointers, which moves everything
          // behind it.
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
  // The C2 selection (READ CD byte 9) of every command sent.
  std::vector<uint8_t> Selections() const {
    // Byte 9 is taken without a look at the size, so this is for logs that hold READ CD commands
    // only.
    std::vector<uint8_t> s;
    for (const auto& cdb : *log) s.push_back(cdb[9]);
    return s;
  }
};

// The first flag asks for C2 data, the second for the subchannel.
constexpr SectorRequest kC2Read{ExpectedType::CdDa, true, false, false};
constexpr SectorRequest kC2SubRead{ExpectedType::CdDa, true, true, false};

// When both forms are refused, the mode stays None and the result is false.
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

TEST(ReadSector, SubchannelFollowsTheC2FieldActuallyReturned) {
  for (C2Mode mode : {C2Mode::ErrorBlock, C2Mode::ErrorPointers}) {
    // The fake refuses the block form when pointers are under test, so an answer can only come
    // from the mode set on the drive.
    FakeC2Drive fake{mode == C2Mode::ErrorBlock, true};
    ScsiDrive d = fake.Make();
    d.c2Mode = mode;
    const SectorReadResult r = ReadSector(d, 5, kC2SubRead);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.Audio()[2351], 0xAA);
    EXPECT_TRUE(r.hasSubchannel);
    // The subchannel starts at 2352 + 296 = 2648 after a block field and at 2352 + 294 = 2646
    // after pointers. An offset wrong by two would bring in C2 bytes or run past the data, so all
    // 96 bytes are compared.
    EXPECT_TRUE(std::all_of(r.Subchannel().begin(), r.Subchannel().end(), [](uint8_t b) {
      return b == 0x5C;
    })) << static_cast<int>(mode);
    EXPECT_EQ(r.c2Count, 2);
    EXPECT_EQ(r.C2()[0], 0x81);
    EXPECT_EQ(r.C2()[295], 0);  // zero-padded after a 294-byte field
    EXPECT_EQ(r.sense, mmc::Sense{});
  }
}

// A C2 form is abandoned only when the drive rejects the form itself, and only once per drive: a
// MEDIUM ERROR is one command, returned with its sense.
TEST(ReadSector, OneCommandPerReadAndOneFallbackPerDrive) {
  const struct {
    const char* name;
    bool block, pointers;
    C2Mode startMode;
    int32_t unreadable;
    // 0xFC asks for the block form, 0xFA for pointers and 0xF8 for no C2 data. A refused form adds
    // one command to the first read only, so three reads send 4 commands after one refusal and 5
    // after two.
    std::vector<uint8_t> selections;  // byte 9 of the commands of three reads of LBA 7
    // None has two meanings in this table: as a start mode it makes the read try the block form,
    // but after both refusals the following reads go straight to 0xF8. The mode alone cannot tell
    // these apart, so the drive must also remember that the forms were refused.
    C2Mode endMode;
    bool ok;
  } cases[] = {
      {"block works", true, true, C2Mode::ErrorBlock, -1, {0xFC, 0xFC, 0xFC}, C2Mode::ErrorBlock, true},
      {"block rejected once, then pointers",
       false,
       true,
       C2Mode::ErrorBlock,
       -1,
       {0xFC, 0xFA, 0xFA, 0xFA},
       C2Mode::ErrorPointers,
       true},
      {"undetected drive learns the block form",
       true,
       true,
       C2Mode::None,
       -1,
       {0xFC, 0xFC, 0xFC},
       C2Mode::ErrorBlock,
       true},
      {"undetected drive learns the pointer form",
       false,
       true,
       C2Mode::None,
       -1,
       {0xFC, 0xFA, 0xFA, 0xFA},
       C2Mode::ErrorPointers,
       true},
      {"both rejected: plain reads",
       false,
       false,
       C2Mode::ErrorBlock,
       -1,
       {0xFC, 0xFA, 0xF8, 0xF8, 0xF8},
       C2Mode::None,
       true},
      {"medium error: one read each, form kept",
       true,
       true,
       C2Mode::ErrorBlock,
       7,
       {0xFC, 0xFC, 0xFC},
       C2Mode::ErrorBlock,
       false},
      {"medium error in pointer form",
       false,
       true,
       C2Mode::ErrorPointers,
       7,
       {0xFA, 0xFA, 0xFA},
       C2Mode::ErrorPointers,
       false},
  };
  for (const auto& c : cases) {
    FakeC2Drive fake{c.block, c.pointers, c.unreadable};
    ScsiDrive d = fake.Make();
    d.c2Mode = c.startMode;
    // The three reads share one drive, because what the first one learns has to hold for the
    // others.
    for (int i = 0; i < 3; ++i) {
      const SectorReadResult r = ReadSector(d, 7, kC2Read);
      EXPECT_EQ(r.ok, c.ok) << c.name;
      if (!c.ok) {
        EXPECT_EQ(r.sense, (mmc::Sense{mmc::SenseKey::MediumError, mmc::asc::kLecUncorrectable})) << c.name;
        EXPECT_FALSE(r.driveLost) << c.name;
      }
    }
    EXPECT_EQ(fake.Selections(), c.selections) << c.name;
    EXPECT_EQ(d.c2Mode, c.endMode) << c.name;
  }
}

// The sense is handed on in success as in failure: a recovered sector is ok and still says so. The
// short transfer brings 1,000 of 2,648 bytes under GOOD status, so the read fails with an empty
// sense. None of these answers is a reason to send a second command.
TEST(ReadSector, SenseOfEveryKindOfRead) {
  const struct {
    const char* name;
    test::ScriptedAnswer answer;
    SectorRequest request;
    bool ok;
    mmc::Sense sense;
  } cases[] = {
      {"recovered",
       Check(1, 0x17, 0x01, std::vector<uint8_t>(2648, 0)),
       kC2Read,
       true,
       {mmc::SenseKey::RecoveredError, mmc::asc::kRecoveredWithRetries}},
      {"medium error",
       Check(3, 0x11, 0x05),
       kC2Read,
       false,
       {mmc::SenseKey::MediumError, mmc::asc::kLecUncorrectable}},
      {"medium error on the subchannel path",
       Check(3, 0x11, 0x05),
       {ExpectedType::CdDa, false, true, false},
       false,
       {mmc::SenseKey::MediumError, mmc::asc::kLecUncorrectable}},
      {"medium error on a data sector",
       Check(3, 0x11, 0x00),
       {ExpectedType::Any, false, false, false},
       false,
       {mmc::SenseKey::MediumError, mmc::asc::kUnrecoveredReadError}},
      {"short transfer", Good(std::vector<uint8_t>(1000, 0)), kC2Read, false, {}},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<std::vector<test::Cdb>>();
    ScsiDrive d = test::ScriptedDrive([&](const test::Cdb&, size_t) { return c.answer; }, log);
    d.c2Mode = C2Mode::ErrorBlock;
    const SectorReadResult r = ReadSector(d, 0, c.request);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.sense, c.sense) << c.name;
    EXPECT_FALSE(r.driveLost) << c.name;
    EXPECT_EQ(log->size(), 1u) << c.name;
  }
  // With no device there is no answer to take a sense from. The read reports the drive as lost and
  // supplies the not-ready sense itself.
  ScsiDrive closed;
  const SectorReadResult r = ReadSector(closed, 0, kC2Read);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.driveLost);
  EXPECT_TRUE(r.LostDrive());
  EXPECT_EQ(r.sense, mmc::kNotReadySense);
}

TEST(ReadSector, PlextorVendorReadTakesTheSubchannelFromASecondCommand) {
  auto log = std::make_shared<std::vector<test::Cdb>>();
  ScsiDrive d = test::ScriptedDrive(
      [](const test::Cdb& cdb, size_t) {
        // The two commands return different audio, 0x22 here and 0x11 from the vendor read, which
        // shows whose audio ends up in the result. Only this answer has the 96 subchannel bytes,
        // after 2,352 of audio.
        if (cdb[0] == opcode::kReadCd) {
          std::vector<uint8_t> data(2352, 0x22);
          data.resize(2448, 0x5C);
          return Good(data);
        }
        std::vector<uint8_t> data(2648, 0x11);
        // The first C2 byte has four bits set and the rest of the field is cleared, hence the
        // count of 4.
        data[2352] = 0x0F;
        std::fill(data.begin() + 2353, data.end(), 0);
        return Good(data);
      },
      log);
  d.c2Mode = C2Mode::Plextor;
  const SectorReadResult r = ReadSector(d, 42, kC2SubRead);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ((*log)[0][0], opcode::kVendorReadCdDa);
  EXPECT_EQ((*log)[1][0], opcode::kReadCd);
  EXPECT_EQ(r.c2Count, 4);
  EXPECT_EQ(r.Audio()[0], 0x11);  // the audio of the vendor read
  EXPECT_EQ(r.C2()[0], 0x0F);
  EXPECT_EQ(r.Subchannel()[95], 0x5C);
}

// Three passes whose C2 counts are 5, 2 and 2: the audio of the second pass, the count of the OR.
TEST(MultiReadSector, CombinesPassesAndDefeatsTheCache) {
  auto log = std::make_shared<std::vector<test::Cdb>>();
  // Advanced only by reads that ask for C2 data, so the cache-defeat reads between the passes do
  // not shift the patterns.
  int pass = 0;
  ScsiDrive d = test::ScriptedDrive(
      [&](const test::Cdb& cdb, size_t) {
        if (cdb[9] == 0xF8) return Good(std::vector<uint8_t>(2352, 0));  // the cache-defeat read
        std::vector<uint8_t> data(2648, 0);
        std::fill(data.begin(), data.begin() + 2352, static_cast<uint8_t>(pass + 1));
        // Each pattern goes into a C2 byte of its own, so no bits overlap and the OR counts 5 + 2
        // + 2 = 9.
        const uint8_t patterns[3] = {0x1F, 0x03, 0x0C};  // 5, 2 and 2 bits
        data[2352 + pass] = patterns[pass];
        ++pass;
        return Good(data);
      },
      log);
  d.c2Mode = C2Mode::ErrorBlock;
  // Set beforehand to keep MODE SENSE away: the handler would take it for another pass, and the
  // log would hold more than five commands.
  d.cacheDefeatDistance = 2676;
  const SectorReadResult r = MultiReadSector(d, 20000, kC2Read, 3, true);
  ASSERT_TRUE(r.ok);
  // The second and third pass both count 2, and the earlier one wins. The audio is filled with the
  // pass number, so 2 stands for the second pass.
  EXPECT_EQ(r.Audio()[0], 2);
  EXPECT_EQ(r.c2Count, 9);
  EXPECT_EQ(r.C2()[0], 0x1F);
  EXPECT_EQ(r.C2()[2], 0x0C);
  ASSERT_EQ(log->size(), 5u);  // read, away, read, away, read
  EXPECT_EQ(GetBe32((*log)[1], 2), 20000u - 2676u);
  EXPECT_EQ((*log)[1][9], 0xF8);
}

// Cache defeat is off, so each command is one pass. The second fails, and the count of 2 at the
// end shows that the third is not attempted.
TEST(MultiReadSector, OneFailedPassFailsTheMultiRead) {
  int reads = 0;
  ScsiDrive d = test::ScriptedDrive([&](const test::Cdb&, size_t) {
    return ++reads == 2 ? Check(3, 0x11, 0x05) : Good(std::vector<uint8_t>(2648, 0));
  });
  d.c2Mode = C2Mode::ErrorPointers;
  const SectorReadResult r = MultiReadSector(d, 100, kC2Read, 3, false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.sense.key, mmc::SenseKey::MediumError);
  EXPECT_EQ(reads, 2);
}

TEST(ReadCdSectors, RequiresTheWholeTransfer) {
  ScsiDrive d = test::ScriptedDrive([](const test::Cdb& cdb, size_t bytes) {
    const uint32_t count = GetBe24(cdb, 6);
    // A sector with raw subchannel is 2352 + 96 = 2448 bytes. Requests for three or more get just
    // two sectors, still under GOOD status, so only the byte count reveals the loss.
    return Good(std::vector<uint8_t>(std::min<size_t>(bytes, count >= 3 ? 2448 * 2 : bytes), 1));
  });
  std::vector<uint8_t> out(2448 * 3);
  EXPECT_TRUE(ReadCdSectors(d, 0, 2, out, SubChannel::Raw).Succeeded());
  EXPECT_FALSE(ReadCdSectors(d, 0, 3, out, SubChannel::Raw).Succeeded());  // two of three arrived
  // Four sectors need 9,792 bytes and out holds 7,344, so the request is refused before anything
  // reaches the drive.
  EXPECT_FALSE(ReadCdSectors(d, 0, 4, out, SubChannel::Raw).sent);         // does not fit out
}

}  // namespace
}  // namespace kestrune::drive
