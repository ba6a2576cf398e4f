/*
 * Checks how drives attached at run time are listed behind those the operating system reports, and
 * how a drive letter leads to an opened device. Fake devices replace hardware: a test attaches an
 * opener under a location string, then reads the list or opens by letter. Attached drives are
 * state shared by the whole process, so the fixture clears them around each test. The system's own
 * drives differ between machines, so expected letters are computed before anything is attached.
 */
#include "platform/drive_list.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::platform {
namespace {

// A device that only remembers how it was opened.
class NamedDevice final : public Device {
 public:
  NamedDevice(std::string name, bool readOnly) : name_(std::move(name)), readOnly_(readOnly) {}
  PassThroughResult PassThrough(const PassThroughRequest&) override { return {}; }
  CheckVerifyResult CheckVerify() override { return CheckVerifyResult::Ready; }
  bool ReadOsToc(std::array<uint8_t, 804>&) override { return false; }
  // The suffix shows which access reached the opener: "only" opened with true answers "only
  // (probe)".
  std::string ProductName() override { return name_ + (readOnly_ ? " (probe)" : ""); }
  bool Eject() override { return false; }

 private:
  std::string name_;
  bool readOnly_;
};

DeviceOpener OpenerNamed(const std::string& name) {
  // The name is captured by copy, because the opener is called after the argument is gone.
  return [name](bool readOnly) { return std::make_unique<NamedDevice>(name, readOnly); };
}

class DriveListTest : public testing::Test {
 protected:
  void SetUp() override { DetachAllDrives(); }
  void TearDown() override { DetachAllDrives(); }
};

// The key the first attached drive gets: the one after the OS drives' (letters from D).
char FirstAttachedKey() {
  // With an empty list 'D' stands; if the last listed key is 'E', the result is 'F'. Call this
  // before AttachDrive, or the attached drives count too.
  char key = 'D';
  for (const DriveEntry& drive : ListDrives()) key = static_cast<char>(drive.key + 1);
  return key;
}

TEST_F(DriveListTest, AttachedDrivesFollowTheOsDrivesWithLettersFromD) {
  const std::vector<DriveEntry> osDrives = ListOsDrives();  // whatever this machine has
  const char firstAttached = FirstAttachedKey();
  AttachDrive("virtual:first", OpenerNamed("first"));
  AttachDrive("virtual:second", OpenerNamed("second"));
  const std::vector<DriveEntry> drives = ListDrives();
  ASSERT_EQ(drives.size(), osDrives.size() + 2);
  for (size_t i = 0; i < osDrives.size(); ++i) {
    EXPECT_EQ(drives[i].location, osDrives[i].location);
    // Keys must rise but may leave gaps, so each one is only bounded from below.
    EXPECT_GE(drives[i].key, i == 0 ? 'A' : drives[i - 1].key + 1);
  }
  EXPECT_EQ(drives[osDrives.size()].location, "virtual:first");
  EXPECT_EQ(drives[osDrives.size()].key, firstAttached);
  EXPECT_EQ(drives[osDrives.size() + 1].location, "virtual:second");
  EXPECT_EQ(drives[osDrives.size() + 1].key, firstAttached + 1);
  if (osDrives.empty()) {
    EXPECT_EQ(firstAttached, 'D');
  }
}

TEST_F(DriveListTest, OpenDriveByKeyTakesEitherCaseAndPassesTheAccess) {
  const char key = FirstAttachedKey();
  AttachDrive("virtual:only", OpenerNamed("only"));
  // Makes the letter lower case by its offset: 'D' - 'A' + 'a' is 'd'.
  auto probe = OpenDriveByKey(static_cast<char>(key - 'A' + 'a'), true);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->ProductName(), "only (probe)");
  auto command = OpenDriveByKey(key, false);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->ProductName(), "only");
  EXPECT_EQ(OpenDriveByKey(static_cast<char>(key + 1), false), nullptr);
  EXPECT_EQ(OpenDriveByKey('1', false), nullptr);
}

TEST_F(DriveListTest, StopsAtZ) {
  // Thirty is more than the alphabet holds, so the limit is reached whatever drives this machine
  // has.
  for (int i = 0; i < 30; ++i) AttachDrive("virtual:" + std::to_string(i), OpenerNamed(std::to_string(i)));
  const std::vector<DriveEntry> drives = ListDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.back().key, 'Z');  // the rest have no letter left and are not listed
  EXPECT_LT(drives.size(), size_t{26});
}

TEST_F(DriveListTest, AFailingOpenerGivesNoDevice) {
  const char key = FirstAttachedKey();
  // The key is valid here, so the null pointer comes from the opener and must be passed on.
  AttachDrive("virtual:broken", [](bool) { return std::unique_ptr<Device>(); });
  EXPECT_EQ(OpenDriveByKey(key, true), nullptr);
}

}  // namespace
}  // namespace kestrune::platform
