/*
 * Checks that simulated time advances by exact nanosecond amounts without waiting, that the free
 * NowNs and SleepMs functions follow whichever clock is installed, and that the system clock
 * really sleeps.
 */
#include "platform/clock.hpp"

#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

TEST(SimulatedClock, MovesOnlyWhenToldOrSleeping) {
  SimulatedClock clock;
  const uint64_t start = clock.NowNs();
  EXPECT_EQ(clock.NowNs(), start);
  clock.SleepMs(250);
  EXPECT_EQ(clock.NowNs(), start + 250'000'000);
  clock.AdvanceNs(7);
  EXPECT_EQ(clock.NowNs(), start + 250'000'007);
  clock.SleepMs(0);
  EXPECT_EQ(clock.NowNs(), start + 250'000'007);
}

TEST(CurrentClock, IsTheInstalledClockUntilRemoved) {
  SimulatedClock simulated;
  InstallClock(&simulated);
  EXPECT_EQ(&CurrentClock(), &simulated);
  const uint64_t before = NowNs();
  SleepMs(60'000);  // a minute of simulated time passes at once
  EXPECT_EQ(NowNs() - before, 60'000'000'000u);
  // The installed pointer refers to a local object, so it must be removed before this test returns
  // or later callers would use a dead clock.
  InstallClock(nullptr);
  EXPECT_EQ(&CurrentClock(), &SystemClock());
}

TEST(SystemClock, IsMonotonicAndSleeps) {
  Clock& clock = SystemClock();
  const uint64_t before = clock.NowNs();
  clock.SleepMs(2);
  EXPECT_GE(clock.NowNs() - before, 2'000'000u);  // a lower bound only: never a time limit
}

}  // namespace
}  // namespace kestrune::platform
