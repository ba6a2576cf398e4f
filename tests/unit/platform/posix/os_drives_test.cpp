/*
 * Checks how optical drives are found and opened on Linux without needing a real drive. Each test
 * builds small trees of plain files in a temporary folder and hands their roots to
 * ListOpticalDrives in place of the system's sysfs and device folders. The resulting entries are
 * reduced to their paths for comparison, or opened through their own opener to see how a device
 * that takes no commands reports its failures.
 */
#include "platform/posix/os_drives.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_folder.hpp"

namespace kestrune::platform::posix {
namespace {

using test::TempFolder;

void MakeFile(const std::string& path, const std::string& content = "") {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << content;
}

// Besides collecting the paths in list order, this checks byName on every entry, so each listing
// test covers that too.
std::vector<std::string> Locations(const std::vector<DriveEntry>& drives) {
  std::vector<std::string> locations;
  for (const DriveEntry& drive : drives) {
    EXPECT_TRUE(drive.byName) << drive.location << ": a Linux drive is shown and chosen by its device path";
    locations.push_back(drive.location);
  }
  return locations;
}

// The order is by number, not by text, which would put sr10 before sr3. Types 4 and 5 are both
// taken, also with a trailing newline; srx has the right type but no number in its name and is
// left out.
TEST(ListOpticalDrives, TakesTheCdDevicesOfSysfsInNumberOrder) {
  TempFolder temp;
  const std::string sys = temp / "sys", dev = temp / "dev";
  // The first pair is spelled out so that the compiler can deduce the list's element type; the
  // others convert to it.
  for (auto [name, type] : {std::pair{"sr0", "5"},
                            {"sr1", "5"},
                            {"sr2", "0"},
                            {"sr3", "5\n"},
                            {"sr10", "4"},
                            {"vda", "0"},
                            {"srx", "5"}}) {
    MakeFile(sys + "/class/block/" + name + "/device/type", type);
  }
  std::filesystem::create_directories(sys + "/class/block/sr7");  // no device/type: not a drive
  for (const char* node : {"sr0", "sr2", "sr3", "sr7", "sr10", "vda", "srx"}) MakeFile(dev + "/" + node);
  // sr1 has no node, sr2 is a disk-type device, sr7 has no type.
  EXPECT_EQ(Locations(ListOpticalDrives(sys, dev)),
            (std::vector<std::string>{dev + "/sr0", dev + "/sr3", dev + "/sr10"}));
}

// With no type to read, the name decides: "sr" followed by digits only. A folder with a fitting
// name, sr5, is still not a drive.
TEST(ListOpticalDrives, UsesTheDeviceNodesWithoutSysfs) {
  TempFolder temp;
  const std::string dev = temp / "dev";
  for (const char* node : {"sr3", "sr0", "sr12", "sr", "srA", "sda"}) MakeFile(dev + "/" + node);
  std::filesystem::create_directories(dev + "/sr5");
  EXPECT_EQ(Locations(ListOpticalDrives(temp / "no-sysfs", dev)),
            (std::vector<std::string>{dev + "/sr0", dev + "/sr3", dev + "/sr12"}));
  // With neither tree present the result is an empty list.
  EXPECT_TRUE(ListOpticalDrives(temp / "no-sysfs", temp / "no-dev").empty());
}

TEST(ListOpticalDrives, OpenerReportsADeviceWithoutPassThroughAsAnOsFailure) {
  TempFolder temp;
  MakeFile(temp / "dev/sr0");  // a plain file: opens, but knows no SG_IO
  const std::vector<DriveEntry> drives = ListOpticalDrives(temp / "none", temp / "dev");
  // An ASSERT, because drives[0] is used from here on.
  ASSERT_EQ(drives.size(), 1u);
  for (bool readOnly : {true, false}) {
    std::unique_ptr<Device> device = drives[0].open(readOnly);
    ASSERT_NE(device, nullptr);
    const uint8_t cdb[6] = {0, 0, 0, 0, 0, 0};
    const PassThroughResult result = device->PassThrough({cdb, {}, DataDirection::None});
    EXPECT_FALSE(result.osOk);
    // ENOTTY is the system's answer to an ioctl that the opened file does not support.
    EXPECT_EQ(result.osError, ENOTTY);
    EXPECT_EQ(device->CheckVerify(), CheckVerifyResult::OtherError);
    std::array<uint8_t, 804> toc{};
    EXPECT_FALSE(device->ReadOsToc(toc));
    EXPECT_EQ(device->ProductName(), "");
    EXPECT_FALSE(device->Eject());
  }
  // The entry was listed while the node existed; its opener goes to the path only when called, so
  // a node that has vanished since gives a null device.
  std::filesystem::remove(temp / "dev/sr0");
  EXPECT_EQ(drives[0].open(true), nullptr);
}

}  // namespace
}  // namespace kestrune::platform::posix
