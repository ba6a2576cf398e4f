// The drive's read cache and timing on their own: the window a read-ahead covers and what empties
// it, the copies of damaged sectors it keeps, and what seeks and transfers cost.
#include <gtest/gtest.h>

#include "emu/drive/cache_model.hpp"
#include "emu/drive/timing_model.hpp"

namespace kestrune::emu {
namespace {

// Exercises the read cache and the timing rules by direct calls, without a drive or a SCSI command
// in between. The cache cases open a window with StartReadAhead, then ask Holds, Copy or ReadyNs
// about sectors in and around it. The timing cases check the costs as plain numbers first, then
// where Spend puts them: on a clock passed to UseClock, on a private one, or nowhere in instant
// mode.
TEST(CacheModel, AReadAheadCoversItsWindowAndAFarSeekEmptiesIt) {
  CacheModel cache(1024);
  EXPECT_FALSE(cache.Holds(100)) << "empty at first";
  cache.StartReadAhead(100, 1124, 8, 0);
  const struct {
    int64_t lba;
    bool held;
  } window[] = {{99, false}, {100, true}, {1124, true}, {1125, false}};
  for (const auto& w : window) EXPECT_EQ(cache.Holds(w.lba), w.held) << w.lba;

  // The head may go as far as the cache size, 1024 sectors, beyond either end. A seek to 1124 +
  // 1024 = 2148 keeps the window and 2149 empties it; below, -924 keeps it and -925 does not.
  const struct {
    int64_t seekTo;
    bool kept;
  } seeks[] = {{1124 + 1024, true}, {100 - 1024, true}, {1124 + 1025, false}, {100 - 1025, false}};
  for (const auto& s : seeks) {
    // Opened again for each row, because the row before may have emptied the window.
    cache.StartReadAhead(100, 1124, 8, 0);
    cache.NoteSeek(s.seekTo);
    EXPECT_EQ(cache.Holds(500), s.kept) << "seek to " << s.seekTo;
  }
}

TEST(CacheModel, KeepsCopiesOfDamagedSectorsOnlyInsideTheWindow) {
  CacheModel cache(100);
  SectorImage damaged;
  damaged.data[7] = 0x5A;
  cache.StartReadAhead(0, 100, 8, 0);
  cache.Keep(50, damaged);
  // 50 lies in both 0..100 and 40..140, so the copy survives. The window 60..160 further down
  // leaves it behind.
  cache.StartReadAhead(40, 140, 8, 0);
  ASSERT_NE(cache.Copy(50), nullptr) << "a new read-ahead over the sector keeps its copy";
  EXPECT_EQ(cache.Copy(50)->data[7], 0x5A);
  cache.StartReadAhead(60, 160, 8, 0);
  EXPECT_EQ(cache.Copy(50), nullptr) << "one that starts past it does not";
  // 70 is inside 60..160, so its later absence can only come from Clear.
  cache.Keep(70, damaged);
  cache.Clear();
  EXPECT_EQ(cache.Copy(70), nullptr);
  EXPECT_FALSE(cache.Holds(70));
}

TEST(CacheModel, WithoutSectorsNothingIsEverHeld) {
  CacheModel cache(0);
  cache.StartReadAhead(0, 10, 8, 0);
  EXPECT_FALSE(cache.Holds(0));
}

TEST(CacheModel, ReadAheadSectorsArriveOneSectorTimeApart) {
  CacheModel cache(1000);
  cache.StartReadAhead(1000, 2000, 1, 5'000);
  EXPECT_EQ(cache.ReadyNs(1000), 5'000u);
  EXPECT_EQ(cache.ReadyNs(1075), 5'000u + 75 * TimingModel::SectorNs(1)) << "75 sectors at 1x: a second";
  // 75 times 13,333,333 ns is 999,999,975 ns, 25 ns short of a second through truncation, hence
  // the tolerance.
  EXPECT_NEAR(static_cast<double>(cache.ReadyNs(1075) - 5'000), 1e9, 1e3);
}

TEST(TimingModel, SeeksGrowWithDistanceAndTransfersWithSpeed) {
  const struct {
    int64_t from, to;
    uint64_t atLeastNs, atMostNs;
  } seeks[] = {
      {100, 100, 0, 0},                       // already there
      {100, 101, 0, 0},                       // the next sector
      {100, 102, 1'000'000, 1'500'000},       // a short seek: about a revolution
      {0, 360000, 120'000'000, 120'000'000},  // a full stroke
      {360000, 0, 120'000'000, 120'000'000},  // and back
      {0, 900000, 120'000'000, 120'000'000},  // never more than a full stroke
  };
  for (const auto& s : seeks) {
    const uint64_t ns = TimingModel::SeekNs(s.from, s.to);
    EXPECT_GE(ns, s.atLeastNs) << s.from << " -> " << s.to;
    EXPECT_LE(ns, s.atMostNs) << s.from << " -> " << s.to;
  }
  EXPECT_LT(TimingModel::SeekNs(0, 1000), TimingModel::SeekNs(0, 100000));
  EXPECT_EQ(TimingModel::SectorNs(1), 13'333'333u);
  // 13,333,333 / 8, with the fraction cut off.
  EXPECT_EQ(TimingModel::SectorNs(8), 1'666'666u);
  EXPECT_EQ(TimingModel::SectorNs(0), TimingModel::SectorNs(1)) << "no speed reads as 1x";
}

TEST(TimingModel, SimulatedTimeRunsOnTheGivenClockAndInstantTimeNot) {
  platform::SimulatedClock clock;
  TimingModel simulated(Timing::Simulated);
  simulated.UseClock(&clock);
  const uint64_t start = clock.NowNs();
  simulated.Spend(2'500'000);
  EXPECT_EQ(clock.NowNs() - start, 2'500'000u);
  EXPECT_EQ(simulated.NowNs(), clock.NowNs());

  TimingModel own(Timing::Simulated);
  const uint64_t ownStart = own.NowNs();
  own.Spend(7);
  EXPECT_EQ(own.NowNs() - ownStart, 7u) << "a clock of its own without one given";
  // The first clock still stands at 2.5 ms, so the 7 ns went to the private one alone.
  EXPECT_EQ(clock.NowNs() - start, 2'500'000u);

  TimingModel instant(Timing::Instant);
  // Instant mode is handed a clock on purpose: it must neither move it nor report its time.
  instant.UseClock(&clock);
  instant.Spend(1'000'000'000);
  EXPECT_EQ(instant.NowNs(), 0u);
  EXPECT_EQ(clock.NowNs() - start, 2'500'000u);
  EXPECT_FALSE(instant.Timed());
}

}  // namespace
}  // namespace kestrune::emu
