// Each opened drive is timed by its own clock: a virtual drive on simulated time by the clock its
// commands move, a real drive by the system's, so that one never freezes the other's timings.
#include <gtest/gtest.h>

#include "drive/scsi_drive.hpp"
#include "drive/sector_read.hpp"
#include "emu_test_support.hpp"
#include "platform/clock.hpp"

namespace kestrune::test {
namespace {

TEST(DriveClock, EachVirtualDriveMovesItsOwnClockAndNotTheProgramOne) {
  auto first = LoadJson(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})");
  auto second = LoadJson(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})");
  ASSERT_TRUE(first && second);
  drive::ScsiDrive a;
  drive::ScsiDrive b;
  a.handle = first->OpenDevice();
  b.handle = second->OpenDevice();
  platform::Clock& clockA = drive::ClockOf(a);
  platform::Clock& clockB = drive::ClockOf(b);
  ASSERT_NE(&clockA, &clockB);
  EXPECT_NE(&clockA, &platform::CurrentClock());

  const uint64_t startA = clockA.NowNs();
  const uint64_t startB = clockB.NowNs();
  const drive::SectorReadResult read = drive::ReadSector(a, 2000, {});
  ASSERT_TRUE(read.ok);
  EXPECT_GT(clockA.NowNs(), startA);  // the seek and the read took simulated time
  EXPECT_EQ(clockB.NowNs(), startB);  // the other drive did nothing
}

TEST(DriveClock, SharedSimulatedClockAndRealAndClosedDrives) {
  auto virtualDrive = LoadJson(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})");
  ASSERT_TRUE(virtualDrive);
  platform::SimulatedClock runClock;
  virtualDrive->UseClock(&runClock);
  drive::ScsiDrive d;
  d.handle = virtualDrive->OpenDevice();
  EXPECT_EQ(&drive::ClockOf(d), &runClock);

  auto realtime = LoadJson(R"({"drive": {"timing": "realtime"}})");
  ASSERT_TRUE(realtime);
  drive::ScsiDrive r;
  r.handle = realtime->OpenDevice();
  EXPECT_EQ(&drive::ClockOf(r), &platform::SystemClock());

  drive::ScsiDrive closed;
  EXPECT_EQ(&drive::ClockOf(closed), &platform::SystemClock());
}

}  // namespace
}  // namespace kestrune::test
