// The program measures and waits on the clock of the drive it uses: a real drive in a run with
// virtual drives on simulated time is timed by the system's clock, not by one that never moves.
#include "app/virtual_drives.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "emu/virtual_drive.hpp"
#include "fake_device.hpp"
#include "platform/clock.hpp"

namespace kestrune::app {
namespace {

TEST(UseClockOf, TheProgramClockFollowsTheDriveInUse) {
  emu::LoadResult loaded = emu::LoadVirtualDriveFromJson(
      R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})", "clock-test", ".");
  ASSERT_TRUE(loaded.drive) << loaded.error;
  platform::SimulatedClock runClock;
  loaded.drive->UseClock(&runClock);
  platform::InstallClock(&runClock);  // as attaching a simulated drive does at start-up

  drive::ScsiDrive real;
  real.handle = std::make_unique<test::FakeDevice>(std::make_shared<test::FakeDisc>());
  UseClockOf(real);
  EXPECT_EQ(&platform::CurrentClock(), &platform::SystemClock());

  drive::ScsiDrive simulated;
  simulated.handle = loaded.drive->OpenDevice();
  UseClockOf(simulated);
  EXPECT_EQ(&platform::CurrentClock(), &runClock);
  platform::InstallClock(nullptr);
}

}  // namespace
}  // namespace kestrune::app
