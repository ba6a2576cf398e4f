// What the drive and disc tests measure: seeks that vary a little from seek to seek, a drive that
// reads faster than it says, R-W content of some sectors only, and the P channel as different
// writers leave it.
#include <gtest/gtest.h>

#include "drive/scsi_drive.hpp"
#include "emu_test_support.hpp"
#include "platform/clock.hpp"

namespace kestrune::test {
namespace {

// The simulated time of reading `to` right after `from`, on a drive without a read cache.
std::vector<uint64_t> FarReadTimes(const std::string& json, int reads) {
  auto vd = LoadJson(json);
  EXPECT_TRUE(vd);
  // An ASSERT cannot be used in a function that returns a value, so a failed load leaves by hand
  // before the null drive is used.
  if (!vd) return {};
  drive::ScsiDrive d;
  d.handle = vd->OpenDevice();
  platform::Clock& clock = drive::ClockOf(d);
  std::vector<uint64_t> times;
  for (int i = 0; i < reads; ++i) {
    // This read brings the head back to the same place before each timed read and stays outside
    // the measured window, so each pass times the same seek from 100 to 60000.
    EXPECT_TRUE(ReadCd(*d.handle, 100, 1).Good());
    const uint64_t before = clock.NowNs();
    EXPECT_TRUE(ReadCd(*d.handle, 60000, 1).Good());
    times.push_back(clock.NowNs() - before);
  }
  return times;
}

TEST(MeasuredDrive, SeekJitterVariesFromSeekToSeekAndRepeatsFromRunToRun) {
  const char* steady =
      R"({"drive": {"cacheSectors": 0}, "disc": {"sessions": [{"tracks": [{"length": 90000}]}]}})";
  const char* jittery =
      R"({"drive": {"cacheSectors": 0, "seekJitterMs": 4}, "disc": {"sessions": [{"tracks": [{"length": 90000}]}]}})";
  const std::vector<uint64_t> base = FarReadTimes(steady, 8);
  const std::vector<uint64_t> first = FarReadTimes(jittery, 8);
  ASSERT_EQ(first.size(), 8u);
  // Each call loads a new drive, so equal lists mean that the jitter sequence starts over with the
  // drive and does not depend on the real clock.
  EXPECT_EQ(first, FarReadTimes(jittery, 8));  // deterministic
  // The bounds below would also pass for a constant delay; this flag demands at least one time
  // that differs from the first.
  bool varies = false;
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(base[i], base[0]);
    EXPECT_GE(first[i], base[i]);
    // Jitter only ever adds time: 0 to 4 ms, or 4'000'000 ns, on top of the steady drive's time
    // for the same seek.
    EXPECT_LE(first[i], base[i] + 4'000'000);
    varies = varies || first[i] != first[0];
  }
  EXPECT_TRUE(varies);
}

TEST(MeasuredDrive, ActualReadSpeedIsFasterThanTheSpeedReported) {
  const auto sequentialNs = [](const std::string& json) {
    auto vd = LoadJson(json);
    drive::ScsiDrive d;
    d.handle = vd->OpenDevice();
    // SET CD SPEED 4x (704 kB/s).
    EXPECT_TRUE(Send(*d.handle, {0xBB, 0, 0x02, 0xC0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}).Good());
    // Bytes 2 and 3 of the command are 0x02C0 = 704. The journal must show this figure for both
    // drives, also for the one that really reads at 24x.
    EXPECT_EQ(vd->Journal().back().speedKBs, 704u);
    // Puts the head just in front of the timed range, so that the 300 sectors are measured without
    // a long seek before them.
    EXPECT_TRUE(ReadCd(*d.handle, 1000, 1).Good());
    platform::Clock& clock = drive::ClockOf(d);
    const uint64_t before = clock.NowNs();
    EXPECT_TRUE(ReadCd(*d.handle, 1001, 300).Good());
    return clock.NowNs() - before;
  };
  const char* disc = R"("disc": {"sessions": [{"tracks": [{"length": 9000}]}]})";
  const uint64_t honest = sequentialNs(std::string("{") + disc + "}");
  const uint64_t fast = sequentialNs(std::string(R"({"drive": {"actualReadSpeed": 24}, )") + disc + "}");
  // 300 sectors at 4x take a second; at 24x a sixth of one.
  EXPECT_NEAR(static_cast<double>(honest) / 1e9, 1.0, 0.05);
  // 24x is six times the 4x that was set, so the time falls from one second to 1/6, about 0.167 s.
  // The tolerance leaves room for small overheads.
  EXPECT_NEAR(static_cast<double>(fast) / 1e9, 1.0 / 6, 0.02);
}

TEST(MeasuredDrive, RwRangesAndPChannelVariants) {
  auto vd = LoadJson(R"({"disc": {"pChannel": "none", "rwRanges": [{"lba": "0-999", "content": "cdg"},
                          {"lba": "500-599", "content": "none"}],
                          "sessions": [{"tracks": [{"length": 3000}, {"length": 3000, "pregap": 150}]}]}})");
  ASSERT_TRUE(vd);
  // The 96 subchannel bytes form four packs of 24. The mask drops the P and Q bits, and 9 in the
  // first symbol of a pack is the CD+G command, so the result runs from 0 to 4.
  const auto cdgPacks = [&](int64_t lba) {
    const std::vector<uint8_t> sub = vd->TrueSubchannel(lba);
    int packs = 0;
    for (size_t p = 0; p < 4; ++p) packs += (sub[24 * p] & 0x3F) == 9 ? 1 : 0;
    return packs;
  };
  EXPECT_EQ(cdgPacks(10), 4);
  EXPECT_EQ(cdgPacks(999), 4);
  EXPECT_EQ(cdgPacks(550), 0);  // the later range wins
  EXPECT_EQ(cdgPacks(1000), 0);
  // Counts the bytes with the P bit, the top one, set. A sector whose P flag is on throughout
  // gives 96 and one without it gives 0.
  const auto pBits = [](const std::shared_ptr<emu::VirtualDrive>& drive, int64_t lba) {
    int set = 0;
    for (uint8_t b : drive->TrueSubchannel(lba)) set += (b & 0x80) ? 1 : 0;
    return set;
  };
  // Track 1 ends at 2999, so LBA 3050 lies inside the pregap 3000-3149, where the disc without a
  // pChannel setting below has all 96 bits set.
  EXPECT_EQ(pBits(vd, 3050), 0);  // in track 2's pregap, never set

  auto all = LoadJson(R"({"disc": {"pChannel": "all", "sessions": [{"tracks": [{"length": 3000}]}]}})");
  ASSERT_TRUE(all);
  // LBA 1500 is in the middle of a track, where P is normally clear, so 96 can only come from the
  // "all" setting.
  EXPECT_EQ(pBits(all, 1500), 96);
  auto pressed = LoadJson(
      R"({"disc": {"sessions": [{"tracks": [{"length": 3000}, {"length": 3000, "pregap": 150}]}]}})");
  ASSERT_TRUE(pressed);
  EXPECT_EQ(pBits(pressed, 3050), 96);
  EXPECT_EQ(pBits(pressed, 1500), 0);
}

TEST(MeasuredDrive, BadFieldsAreNamed) {
  struct Case {
    const char* json;
    const char* field;
  };
  // The message must hold the full path of the field, with the index for array elements. The range
  // "9-1" is refused because it runs backwards, and an entry without content is reported under the
  // name of the absent field.
  const Case cases[] = {
      {R"({"disc": {"pChannel": "sometimes"}})", "disc.pChannel"},
      {R"({"disc": {"rwRanges": {"lba": 3}}})", "disc.rwRanges"},
      {R"({"disc": {"rwRanges": [{"lba": "9-1", "content": "cdg"}]}})", "disc.rwRanges[0].lba"},
      {R"({"disc": {"rwRanges": [{"lba": 3}]}})", "disc.rwRanges[0].content"},
      {R"({"drive": {"seekJitterMs": -1}})", "drive.seekJitterMs"},
      {R"({"drive": {"actualReadSpeed": "fast"}})", "drive.actualReadSpeed"},
  };
  for (const Case& c : cases) {
    emu::LoadResult r = emu::LoadVirtualDriveFromJson(c.json, "bad.json", "");
    // A bad field yields no drive at all, not a drive with a default in place of the bad value.
    EXPECT_FALSE(r.drive) << c.json;
    EXPECT_NE(r.error.find(c.field), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace kestrune::test
