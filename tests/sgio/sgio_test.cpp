// OpenSgDevice against the virtual drive through the real open/ioctl/close calls: the
// kestrune_sgio_interposer library (LD_PRELOAD) answers SG_IO for KESTRUNE_SGIO_DEVICE.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "emu/virtual_drive.hpp"
#include "platform/posix/sg_device.hpp"

namespace kestrune::platform {
namespace {

constexpr int64_t kTrack2Start = 1650;  // track 1 (1500) + track 2's pregap (150)
constexpr int64_t kTrack3Start = 2850;
constexpr int64_t kLeadOut = 3750;
constexpr uint32_t kSectorBytes = 2352;
constexpr uint32_t kSubchannelBytes = 96;

std::string DevicePath() {
  const char* path = std::getenv("KESTRUNE_SGIO_DEVICE");
  return path != nullptr ? path : "";
}

std::array<uint8_t, 12> ReadCdCdb(int64_t lba, uint32_t count, bool withSubchannel) {
  const auto address = static_cast<uint32_t>(lba);
  return {0xBE,
          0x04 /* CD-DA */,
          uint8_t(address >> 24),
          uint8_t(address >> 16),
          uint8_t(address >> 8),
          uint8_t(address),
          uint8_t(count >> 16),
          uint8_t(count >> 8),
          uint8_t(count),
          0x10 /* user data */,
          uint8_t(withSubchannel ? 0x01 : 0x00),
          0};
}

int64_t Be32(const uint8_t* bytes) {
  return static_cast<int32_t>(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
                              bytes[3]);
}

size_t OpenDescriptors() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

class SgIoTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(DevicePath().empty()) << "run through ctest: the test needs "
                                          "LD_PRELOAD=libkestrune_sgio_interposer.so, KESTRUNE_SGIO_DEVICE "
                                          "and KESTRUNE_SGIO_DISC";
    device_ = OpenSgDevice(DevicePath(), false);
    ASSERT_NE(device_, nullptr) << "cannot open " << DevicePath() << " (is the interposer preloaded?)";
    emu::LoadResult loaded = emu::LoadVirtualDrive(KESTRUNE_SGIO_DISC_FILE);
    ASSERT_NE(loaded.drive, nullptr) << loaded.error;
    truth_ = loaded.drive;
  }

  std::unique_ptr<Device> device_;
  std::shared_ptr<emu::VirtualDrive> truth_;  // the same disc in this process: its true content
};

TEST_F(SgIoTest, InquiryNamesTheDrive) {
  EXPECT_EQ(device_->ProductName(), "SGIOTEST PASS-THROUGH");
  std::unique_ptr<Device> probe = OpenSgDevice(DevicePath(), true);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->ProductName(), "SGIOTEST PASS-THROUGH");
}

TEST_F(SgIoTest, TestUnitReadyFindsTheDiscReady) {
  EXPECT_EQ(device_->CheckVerify(), CheckVerifyResult::Ready);
}

TEST_F(SgIoTest, ReadTocGivesTheTracksInLbaForm) {
  std::array<uint8_t, 804> toc{};
  ASSERT_TRUE(device_->ReadOsToc(toc));
  EXPECT_EQ((toc[0] << 8) | toc[1], 2 + 4 * 8);  // header's first/last bytes and four descriptors
  EXPECT_EQ(toc[2], 1);
  EXPECT_EQ(toc[3], 3);
  const struct {
    uint8_t track;
    int64_t lba;
  } expected[] = {{1, 0}, {2, kTrack2Start}, {3, kTrack3Start}, {0xAA, kLeadOut}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    const uint8_t* descriptor = &toc[4 + 8 * i];
    EXPECT_EQ(descriptor[2], expected[i].track) << "descriptor " << i;
    EXPECT_EQ(descriptor[1] & 0x04, 0) << "audio, descriptor " << i;
    EXPECT_EQ(Be32(&descriptor[4]), expected[i].lba) << "descriptor " << i;
  }
  EXPECT_EQ(toc[4 + 8 * 4 + 2], 0);  // nothing after the lead-out
}

TEST_F(SgIoTest, ReadCdReturnsTheTrueSectors) {
  struct Case {
    int64_t lba;
    uint32_t count;
    bool subchannel;
  };
  for (const Case& c : {Case{0, 1, false}, Case{kTrack2Start + 50, 1, false},
                        Case{kTrack3Start - 1, 3, false}, Case{kLeadOut - 2, 2, true}}) {
    const uint32_t perSector = kSectorBytes + (c.subchannel ? kSubchannelBytes : 0);
    std::vector<uint8_t> buffer(perSector * c.count, 0xEE);
    const auto cdb = ReadCdCdb(c.lba, c.count, c.subchannel);
    const PassThroughResult result = device_->PassThrough({cdb, buffer, DataDirection::FromDevice});
    ASSERT_TRUE(result.osOk) << "LBA " << c.lba << ": errno " << result.osError;
    EXPECT_EQ(result.scsiStatus, 0) << "LBA " << c.lba;
    EXPECT_EQ(result.transferred, buffer.size()) << "LBA " << c.lba;
    for (uint32_t i = 0; i < c.count; ++i) {
      const uint8_t* sector = buffer.data() + size_t{i} * perSector;
      EXPECT_EQ(std::vector<uint8_t>(sector, sector + kSectorBytes), truth_->TrueSector(c.lba + i))
          << "LBA " << c.lba + i;
      if (c.subchannel) {
        EXPECT_EQ(std::vector<uint8_t>(sector + kSectorBytes, sector + perSector),
                  truth_->TrueSubchannel(c.lba + i))
            << "subchannel of LBA " << c.lba + i;
      }
    }
  }
}

TEST_F(SgIoTest, ReadCdPastTheLeadOutIsAnIllegalRequest) {
  std::vector<uint8_t> buffer(kSectorBytes);
  const auto cdb = ReadCdCdb(kLeadOut + 100, 1, false);
  const PassThroughResult result = device_->PassThrough({cdb, buffer, DataDirection::FromDevice});
  ASSERT_TRUE(result.osOk);  // the drive answered: not an OS failure
  EXPECT_EQ(result.scsiStatus, 2);
  ASSERT_GE(result.senseLength, 14);
  EXPECT_EQ(result.sense[2] & 0x0F, 0x05);
  EXPECT_EQ(result.sense[12], 0x21);
  EXPECT_EQ(result.transferred, 0u);
}

TEST_F(SgIoTest, AMalformedHeaderIsRefusedLikeTheKernelDoes) {
  const int fd = open(DevicePath().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  uint8_t cdb[17] = {0x00};
  uint8_t sense[32] = {};
  struct Case {
    const char* name;
    int interfaceId;
    unsigned char cdbLength;
  };
  for (const Case& c : {Case{"interface", 'Z', 6}, Case{"long cdb", 'S', 17}, Case{"empty cdb", 'S', 0}}) {
    sg_io_hdr_t header{};
    header.interface_id = c.interfaceId;
    header.cmd_len = c.cdbLength;
    header.cmdp = cdb;
    header.mx_sb_len = sizeof sense;
    header.sbp = sense;
    header.dxfer_direction = SG_DXFER_NONE;
    errno = 0;
    EXPECT_EQ(ioctl(fd, SG_IO, &header), -1) << c.name;
    EXPECT_EQ(errno, EINVAL) << c.name;
  }
  close(fd);
}

TEST_F(SgIoTest, ACdbTooLongNeverReachesTheDevice) {
  const std::vector<uint8_t> cdb(17, 0);
  const PassThroughResult result = device_->PassThrough({cdb, {}, DataDirection::None});
  EXPECT_FALSE(result.osOk);
  EXPECT_EQ(result.osError, EINVAL);
}

TEST_F(SgIoTest, TheDeviceClosesItsDescriptor) {
  const size_t before = OpenDescriptors();
  std::unique_ptr<Device> probe = OpenSgDevice(DevicePath(), true);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  probe.reset();
  EXPECT_EQ(OpenDescriptors(), before);
}

// Last, since the drive stays gone for the rest of the process once it has vanished.
TEST_F(SgIoTest, ADriveThatVanishesFailsAtTheOsLevelWithItsErrno) {
  // The error the virtual device itself reports once gone, for comparison.
  std::unique_ptr<Device> direct = truth_->OpenDevice();
  const uint8_t testUnitReady[6] = {};
  PassThroughResult directResult;
  for (int i = 0;
       i < 1000 && (directResult = direct->PassThrough({testUnitReady, {}, DataDirection::None})).osOk; ++i) {
  }
  ASSERT_FALSE(directResult.osOk) << "the fixture's drive never vanishes";

  PassThroughResult result;
  for (int i = 0; i < 1000 && (result = device_->PassThrough({testUnitReady, {}, DataDirection::None})).osOk;
       ++i) {
  }
  ASSERT_FALSE(result.osOk);
  EXPECT_NE(result.osError, 0);
  EXPECT_EQ(result.osError, directResult.osError);
  EXPECT_EQ(device_->CheckVerify(), CheckVerifyResult::OtherError);
  EXPECT_EQ(device_->ProductName(), "");
  std::array<uint8_t, 804> toc{};
  EXPECT_FALSE(device_->ReadOsToc(toc));
}

}  // namespace
}  // namespace kestrune::platform
