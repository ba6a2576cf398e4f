// The lock of a drive for a copy is let go however the copy ends: at the end of its scope, or on
// a way out that skips the unwinding, and never twice.
#include "platform/exclusive_use.hpp"

#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

struct LockingDevice : Device {
  bool refuse = false;
  int locks = 0;
  int unlocks = 0;
  PassThroughResult PassThrough(const PassThroughRequest&) override { return {}; }
  CheckVerifyResult CheckVerify() override { return CheckVerifyResult::Ready; }
  bool ReadOsToc(std::array<uint8_t, 804>&) override { return false; }
  std::string ProductName() override { return ""; }
  bool Eject() override { return false; }
  bool LockExclusiveUse() override {
    ++locks;
    return !refuse;
  }
  void UnlockExclusiveUse() override { ++unlocks; }
};

TEST(ExclusiveUse, IsReleasedOnEveryWayOutOnce) {
  LockingDevice device;
  {
    const ExclusiveUse use(&device);
    EXPECT_TRUE(use.Locked());
    EXPECT_EQ(device.unlocks, 0);
  }
  EXPECT_EQ(device.locks, 1);
  EXPECT_EQ(device.unlocks, 1) << "released as the scope closes";
  {
    const ExclusiveUse use(&device);
    RunWayOutActions();  // the cancel exit
    EXPECT_EQ(device.unlocks, 2);
    EXPECT_FALSE(use.Locked());
  }
  EXPECT_EQ(device.unlocks, 2) << "not released twice";

  device.refuse = true;
  { const ExclusiveUse use(&device); }
  EXPECT_EQ(device.unlocks, 2) << "a lock the system refused is not released";
  const ExclusiveUse closed(nullptr);
  EXPECT_FALSE(closed.Locked());
}

}  // namespace
}  // namespace kestrune::platform
