// The system's refusals of a drive, sorted into the kinds that lead to different advice: only a
// drive that is gone (or holds no disc) counts as lost, and each kind is named.
#include "platform/device_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace kestrune::platform {
namespace {

// Several codes share one kind: 121 and 1460 are both timeouts, while 2, 1167 and 1617 all mean
// the drive has gone. Zero gives None, and a code without a kind of its own, such as 12345, gives
// Other.
TEST(ClassifyWindowsError, SortsTheCodesOfDeviceCalls) {
  const struct {
    uint32_t code;
    DeviceFailure failure;
  } cases[] = {
      {0, DeviceFailure::None},           {5, DeviceFailure::AccessDenied},   {87, DeviceFailure::Rejected},
      {1, DeviceFailure::Rejected},       {121, DeviceFailure::TimedOut},     {1460, DeviceFailure::TimedOut},
      {1167, DeviceFailure::Removed},     {1617, DeviceFailure::Removed},     {2, DeviceFailure::Removed},
      {21, DeviceFailure::NotReady},      {1112, DeviceFailure::NotReady},    {32, DeviceFailure::InUse},
      {1117, DeviceFailure::DeviceError}, {1450, DeviceFailure::NoResources}, {12345, DeviceFailure::Other},
  };
  // The code is streamed because every row fails on the same source line; without it a failure
  // would not say which row it was.
  for (const auto& c : cases) EXPECT_EQ(ClassifyWindowsError(c.code), c.failure) << c.code;
}

// The codes are written as errno names because their numbers differ between systems. EACCES and
// EPERM end in the same kind, since both mean a lack of permission.
TEST(ClassifyErrno, SortsTheSystemsOwnCodes) {
  const struct {
    int code;
    DeviceFailure failure;
  } cases[] = {
      {0, DeviceFailure::None},
      {ENODEV, DeviceFailure::Removed},
      {EACCES, DeviceFailure::AccessDenied},
      {EPERM, DeviceFailure::AccessDenied},
      {EINVAL, DeviceFailure::Rejected},
      {ETIMEDOUT, DeviceFailure::TimedOut},
      {EBUSY, DeviceFailure::InUse},
      {EIO, DeviceFailure::DeviceError},
      {ENOMEM, DeviceFailure::NoResources},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyErrno(c.code), c.failure) << c.code;
}

TEST(DeviceFailureText, NamesWhatHappenedAndOnlyAGoneDriveIsLost) {
  const struct {
    DeviceFailure failure;
    // Only the beginning of the text is compared, because advice or the system's number may follow
    // it.
    const char* words;
    // Used twice below: as the expected answer of IsDriveGone, and to decide whether the text may
    // end in the number.
    bool gone;
  } cases[] = {
      {DeviceFailure::Removed, "the drive was removed or switched off", true},
      {DeviceFailure::NotReady, "the drive is not ready (no disc)", true},
      {DeviceFailure::AccessDenied, "access to the drive was denied: ", false},
      {DeviceFailure::Rejected, "the system refused the command as invalid", false},
      {DeviceFailure::TimedOut, "the drive did not finish the command in time", false},
      {DeviceFailure::InUse, "another program is using the drive", false},
      {DeviceFailure::DeviceError, "the drive or its adapter reported an I/O error", false},
  };
  for (const auto& c : cases) {
    // 42 is an arbitrary code that can be recognised again at the end of the text.
    const std::string text = DeviceFailureText(c.failure, 42);
    EXPECT_TRUE(text.starts_with(c.words)) << text;
    // The system's number is named where it helps: not for a drive that is gone or held.
    EXPECT_EQ(text.ends_with(" error 42)"), !c.gone && c.failure != DeviceFailure::InUse) << text;
    EXPECT_EQ(IsDriveGone(c.failure), c.gone) << text;
  }
#ifdef _WIN32
  // The whole sentence is compared only on Windows, because the word before "error" names the
  // system; the loop's suffix " error 42)" leaves that word out.
  EXPECT_EQ(DeviceFailureText(DeviceFailure::AccessDenied, 5),
            "access to the drive was denied: run Kestrune as administrator (Windows error 5)");
#endif
  // Code 0 stands for no system number, so the bracket is dropped: TimedOut with 42 ends in "
  // error 42)", with 0 the bare sentence remains.
  EXPECT_EQ(DeviceFailureText(DeviceFailure::TimedOut, 0), "the drive did not finish the command in time");
}

}  // namespace
}  // namespace kestrune::platform
