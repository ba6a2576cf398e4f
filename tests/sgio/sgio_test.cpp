// OpenSgDevice against the virtual drive through the real open/ioctl/close calls: the
// kestrune-vdrive preload library (LD_PRELOAD) answers SG_IO for KESTRUNE_SGIO_DEVICE.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "emu/virtual_drive.hpp"
#include "platform/posix/sg_device.hpp"

namespace kestrune::platform {
namespace {

constexpr int64_t kTrack2Start = 1650;  // track 1 (1500) + track 2's pregap (150)
constexpr int64_t kTrack3Start = 2850;
constexpr int64_t kLeadOut = 3750;
// One CD-DA sector: 588 stereo samples of 4 bytes.
constexpr uint32_t kSectorBytes = 2352;
// When subchannel data is asked for, these bytes follow each sector's audio in the buffer.
constexpr uint32_t kSubchannelBytes = 96;

// An unset variable becomes an empty string, which SetUp reports; building a std::string from a
// null pointer would be undefined.
std::string DevicePath() {
  const char* path = std::getenv("KESTRUNE_SGIO_DEVICE");
  return path != nullptr ? path : "";
}

// Builds a READ CD command with the address big-endian in bytes 2 to 5 and the sector count in
// bytes 6 to 8. LBA 1700 is 0x06A4, so its address bytes are 00 00 06 A4. Asking for the
// subchannel makes each returned sector 2352 + 96 = 2448 bytes long.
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

// Big-endian, and signed through int32_t, so addresses before LBA 0 come out negative: FF FF FF 6A
// is -150.
int64_t Be32(const uint8_t* bytes) {
  return static_cast<int32_t>(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
                              bytes[3]);
}

// The count includes "." and ".." and the descriptor opendir itself uses, so it is too high by the
// same amount each time. Use it for differences between two calls, not as a total. It is 0 when
// the folder cannot be opened.
size_t OpenDescriptors() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// Each test gets a fresh command handle in device_, which goes through the preload library, and
// truth_, a drive loaded directly here to compare answers with. The handle is exclusive, so a test
// that wants a second device object while device_ is open must open a probe.
class SgIoTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests may use device_ and
    // truth_ without null checks.
    ASSERT_FALSE(DevicePath().empty()) << "run through ctest: the test needs "
                                          "LD_PRELOAD=libkestrune-vdrive.so, KESTRUNE_SGIO_DEVICE "
                                          "and KESTRUNE_SGIO_DISC";
    device_ = OpenSgDevice(DevicePath(), false);
    ASSERT_NE(device_, nullptr) << "cannot open " << DevicePath() << " (is the interposer preloaded?)";
    // The disc file's path is fixed at build time here, while the preload library takes its own
    // from KESTRUNE_SGIO_DISC. Both must name the same disc for the comparisons to hold.
    emu::LoadResult loaded = emu::LoadVirtualDrive(KESTRUNE_SGIO_DISC_FILE);
    ASSERT_NE(loaded.drive, nullptr) << loaded.error;
    truth_ = loaded.drive;
  }

  std::unique_ptr<Device> device_;
  std::shared_ptr<emu::VirtualDrive> truth_;  // the same disc in this process: its true content
};

// The name is the INQUIRY vendor and product joined by a space. The probe must read it too while
// device_ still holds the drive.
TEST_F(SgIoTest, InquiryNamesTheDrive) {
  EXPECT_EQ(device_->ProductName(), "SGIOTEST PASS-THROUGH");
  std::unique_ptr<Device> probe = OpenSgDevice(DevicePath(), true);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->ProductName(), "SGIOTEST PASS-THROUGH");
}

// device_ holds the drive's command handle: a second program's command open is refused as in use,
// while probes (the drive list's) still share the drive; once the holder lets go it opens again.
TEST_F(SgIoTest, TheCommandHandleIsTheDrivesExclusiveUse) {
  // The last open error outlives the call that set it. Clearing it first makes sure the InUse
  // below comes from this open.
  NoteDeviceOpenError(DeviceOpenError::None);
  EXPECT_EQ(OpenSgDevice(DevicePath(), false), nullptr);
  EXPECT_EQ(LastDeviceOpenError(), DeviceOpenError::InUse);
  std::unique_ptr<Device> probe = OpenSgDevice(DevicePath(), true);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->CheckVerify(), CheckVerifyResult::Ready);
  // The probe stays open across this, which shows that an open probe does not block a command
  // open.
  device_.reset();
  // The returned handle is a temporary, closed at the end of the statement, so the drive is not
  // left in use.
  EXPECT_NE(OpenSgDevice(DevicePath(), false), nullptr);

  // Cleared again so that the earlier InUse cannot linger: a path that does not exist must be told
  // apart from a busy drive.
  NoteDeviceOpenError(DeviceOpenError::None);
  EXPECT_EQ(OpenSgDevice("/tmp/kestrune-sgio-test/no-such-drive", false), nullptr);
  EXPECT_EQ(LastDeviceOpenError(), DeviceOpenError::Other);
}

TEST_F(SgIoTest, TestUnitReadyFindsTheDiscReady) {
  EXPECT_EQ(device_->CheckVerify(), CheckVerifyResult::Ready);
}

TEST_F(SgIoTest, ReadTocGivesTheTracksInLbaForm) {
  // Room for the largest table of contents: a 4-byte header and 100 descriptors of 8 bytes, for 99
  // tracks and the lead-out.
  std::array<uint8_t, 804> toc{};
  ASSERT_TRUE(device_->ReadOsToc(toc));
  // The length field does not count its own two bytes: 2 + 4 * 8 = 34 for a table of 36 bytes.
  EXPECT_EQ((toc[0] << 8) | toc[1], 2 + 4 * 8);  // header's first/last bytes and four descriptors
  EXPECT_EQ(toc[2], 1);
  EXPECT_EQ(toc[3], 3);
  const struct {
    uint8_t track;
    int64_t lba;
  } expected[] = {{1, 0}, {2, kTrack2Start}, {3, kTrack3Start}, {0xAA, kLeadOut}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    // Descriptors start after the 4-byte header, so track 2's (i = 1) is at toc[12]. Within one,
    // byte 1 holds the control bits, byte 2 the track number and bytes 4 to 7 the address.
    const uint8_t* descriptor = &toc[4 + 8 * i];
    EXPECT_EQ(descriptor[2], expected[i].track) << "descriptor " << i;
    // This control bit marks a data track.
    EXPECT_EQ(descriptor[1] & 0x04, 0) << "audio, descriptor " << i;
    EXPECT_EQ(Be32(&descriptor[4]), expected[i].lba) << "descriptor " << i;
  }
  // Byte 38 would be the track number of a fifth descriptor. The array started zeroed, so anything
  // else there was written past the real table.
  EXPECT_EQ(toc[4 + 8 * 4 + 2], 0);  // nothing after the lead-out
}

TEST_F(SgIoTest, ReadCdReturnsTheTrueSectors) {
  struct Case {
    int64_t lba;
    uint32_t count;
    bool subchannel;
  };
  // The cases are the disc's first sector, one inside track 2, a run from LBA 2849 to 2851 over
  // the start of track 3, and the last two sectors before the lead-out, 3748 and 3749, with
  // subchannel.
  for (const Case& c : {Case{0, 1, false}, Case{kTrack2Start + 50, 1, false},
                        Case{kTrack3Start - 1, 3, false}, Case{kLeadOut - 2, 2, true}}) {
    const uint32_t perSector = kSectorBytes + (c.subchannel ? kSubchannelBytes : 0);
    // The filler makes bytes that were never written show up; zeros could pass for silence.
    std::vector<uint8_t> buffer(perSector * c.count, 0xEE);
    const auto cdb = ReadCdCdb(c.lba, c.count, c.subchannel);
    const PassThroughResult result = device_->PassThrough({cdb, buffer, DataDirection::FromDevice});
    ASSERT_TRUE(result.osOk) << "LBA " << c.lba << ": errno " << result.osError;
    EXPECT_EQ(result.scsiStatus, 0) << "LBA " << c.lba;
    EXPECT_EQ(result.transferred, buffer.size()) << "LBA " << c.lba;
    for (uint32_t i = 0; i < c.count; ++i) {
      // Audio and subchannel alternate sector by sector, so the step is the full 2448 bytes when
      // subchannel is included, not 2352.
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
  // CHECK CONDITION. The details are in the fixed-format sense data: the key in the low half of
  // byte 2 (5, ILLEGAL REQUEST) and the additional code in byte 12 (21h, address out of range).
  EXPECT_EQ(result.scsiStatus, 2);
  // Fatal, because the checks after it read sense bytes that a shorter answer would not have
  // filled.
  ASSERT_GE(result.senseLength, 14);
  EXPECT_EQ(result.sense[2] & 0x0F, 0x05);
  EXPECT_EQ(result.sense[12], 0x21);
  EXPECT_EQ(result.transferred, 0u);
}

TEST_F(SgIoTest, AMalformedHeaderIsRefusedLikeTheKernelDoes) {
  const int fd = open(DevicePath().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // 17 bytes, so that the "long cdb" case points at memory that really exists for the length it
  // claims.
  uint8_t cdb[17] = {0x00};
  uint8_t sense[32] = {};
  struct Case {
    const char* name;
    int interfaceId;
    unsigned char cdbLength;
  };
  // Each case spoils one field and leaves the rest valid, so the refusal can be traced to that
  // field. 17 is one more than the 16 command bytes allowed.
  for (const Case& c : {Case{"interface", 'Z', 6}, Case{"long cdb", 'S', 17}, Case{"empty cdb", 'S', 0}}) {
    sg_io_hdr_t header{};
    header.interface_id = c.interfaceId;
    header.cmd_len = c.cdbLength;
    header.cmdp = cdb;
    header.mx_sb_len = sizeof sense;
    header.sbp = sense;
    header.dxfer_direction = SG_DXFER_NONE;
    // Cleared for each case, or the EINVAL of the case before could satisfy the check.
    errno = 0;
    EXPECT_EQ(ioctl(fd, SG_IO, &header), -1) << c.name;
    EXPECT_EQ(errno, EINVAL) << c.name;
  }
  close(fd);
}

// The same length limit as above, met through the Device class: the refusal arrives as an OS
// failure with EINVAL, not as a SCSI status, so osOk has to be looked at first.
TEST_F(SgIoTest, ACdbTooLongNeverReachesTheDevice) {
  const std::vector<uint8_t> cdb(17, 0);
  const PassThroughResult result = device_->PassThrough({cdb, {}, DataDirection::None});
  EXPECT_FALSE(result.osOk);
  EXPECT_EQ(result.osError, EINVAL);
}

TEST_F(SgIoTest, TheDeviceClosesItsDescriptor) {
  // Taken with device_ already open, so the difference below is the probe's descriptor alone.
  const size_t before = OpenDescriptors();
  std::unique_ptr<Device> probe = OpenSgDevice(DevicePath(), true);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  probe.reset();
  EXPECT_EQ(OpenDescriptors(), before);
}

// INQUIRY through SG_IO on a raw descriptor: the drive's vendor, or "" when the call failed.
std::string InquiryVendor(int fd) {
  // Byte 4 is the allocation length, 36 bytes of standard INQUIRY data. The vendor is the eight
  // bytes from offset 8, padded with spaces on shorter names; "SGIOTEST" fills all eight, so
  // callers compare without trimming.
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
  uint8_t data[36] = {};
  uint8_t sense[32] = {};
  sg_io_hdr_t header{};
  header.interface_id = 'S';
  header.cmd_len = sizeof cdb;
  header.cmdp = const_cast<uint8_t*>(cdb);
  header.dxfer_direction = SG_DXFER_FROM_DEV;
  header.dxfer_len = sizeof data;
  header.dxferp = data;
  header.mx_sb_len = sizeof sense;
  header.sbp = sense;
  header.timeout = 5000;
  // A result of 0 says only that the command was carried to the drive; the drive may still have
  // refused it, which the status tells.
  if (ioctl(fd, SG_IO, &header) != 0 || header.status != 0) return "";
  return std::string(reinterpret_cast<const char*>(data + 8), 8);
}

// The questions cdparanoia asks the sg driver before its first command; with answers of 0 or a
// failure it reads nothing ("maximum theoretical transfer: 0 sectors").
TEST_F(SgIoTest, TheSgDriversOwnIoctlsAreAnsweredAsTheDriverAnswersThem) {
  const int fd = open(DevicePath().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const struct {
    const char* name;
    unsigned long request;
    int expected;  // -1: any value above 0
  } reads[] = {
      {"SG_GET_VERSION_NUM", SG_GET_VERSION_NUM, 30536},
      {"SG_EMULATED_HOST", SG_EMULATED_HOST, 0},
      {"SG_GET_SG_TABLESIZE", SG_GET_SG_TABLESIZE, -1},
      {"SG_GET_RESERVED_SIZE", SG_GET_RESERVED_SIZE, 32768},
  };
  for (const auto& c : reads) {
    // A value no driver would answer. Starting from 0 would let SG_EMULATED_HOST pass even if the
    // call wrote nothing.
    int value = -12345;
    ASSERT_EQ(ioctl(fd, c.request, &value), 0) << c.name << ": errno " << errno;
    if (c.expected < 0) {
      EXPECT_GT(value, 0) << c.name;
    } else {
      EXPECT_EQ(value, c.expected) << c.name;
    }
  }
  // BLKSECTGET writes an unsigned short, and nothing beyond it.
  unsigned short maxSectors[2] = {0, 0xBEEF};
  ASSERT_EQ(ioctl(fd, BLKSECTGET, maxSectors), 0);
  EXPECT_GE(maxSectors[0], 2 * 27) << "less than cdparanoia's 27 sectors of 2352 bytes per command";
  EXPECT_EQ(maxSectors[1], 0xBEEF);
  // BLKSECTGET counts in units of 512 bytes, whatever the disc's sector size.
  const int maxBytes = maxSectors[0] * 512;

  // The reserved size: taken as asked up to the largest transfer, a negative one refused.
  const struct {
    int asked;
    int result;  // 0 or the errno
    int kept;
  } reserves[] = {{65536, 0, 65536}, {1 << 30, 0, maxBytes}, {-1, EINVAL, maxBytes}, {0, 0, 0}};
  // The rows run in order on one descriptor and build on each other: asking for 1 << 30 is cut to
  // maxBytes, the refused -1 must leave that value in place, and 0 is accepted as a size.
  for (const auto& c : reserves) {
    int asked = c.asked;
    errno = 0;
    EXPECT_EQ(ioctl(fd, SG_SET_RESERVED_SIZE, &asked), c.result == 0 ? 0 : -1) << c.asked;
    // On success errno must still be the 0 set above, so one comparison serves both outcomes.
    EXPECT_EQ(errno, c.result) << c.asked;
    int kept = -1;
    ASSERT_EQ(ioctl(fd, SG_GET_RESERVED_SIZE, &kept), 0);
    EXPECT_EQ(kept, c.kept) << "after asking " << c.asked;
  }

  // SG_GET_TIMEOUT gives the timeout as the call's value.
  int timeout = 4321;
  EXPECT_EQ(ioctl(fd, SG_SET_TIMEOUT, &timeout), 0);
  // The timeout comes back as the return value, so there is no pointer to pass.
  EXPECT_EQ(ioctl(fd, SG_GET_TIMEOUT, nullptr), 4321);
  timeout = -1;
  errno = 0;
  EXPECT_EQ(ioctl(fd, SG_SET_TIMEOUT, &timeout), -1);
  EXPECT_EQ(errno, EIO);
  // The refused -1 must not have replaced the earlier timeout.
  EXPECT_EQ(ioctl(fd, SG_GET_TIMEOUT, nullptr), 4321);

  errno = 0;
  // A null result pointer must give an error, not a crash in the calling program.
  EXPECT_EQ(ioctl(fd, SG_GET_VERSION_NUM, nullptr), -1);
  EXPECT_EQ(errno, EFAULT);

  // Kept per open: another open of the device starts from the driver's defaults.
  const int other = open(DevicePath().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(other, 0);
  int reserved = -1;
  ASSERT_EQ(ioctl(other, SG_GET_RESERVED_SIZE, &reserved), 0);
  EXPECT_EQ(reserved, 32768);
  // The 4321 was set through fd; seeing it here would mean the two opens share their settings.
  EXPECT_NE(ioctl(other, SG_GET_TIMEOUT, nullptr), 4321);
  close(other);
  close(fd);
}

// cdparanoia opens the device once and dup()s the descriptor for its "generic" half.
TEST_F(SgIoTest, ADuplicatedDescriptorIsTheSameOpenDevice) {
  const int fd = open(DevicePath().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Differs from the default of 32768, so a copy that started with settings of its own would show.
  int reserved = 65536;
  ASSERT_EQ(ioctl(fd, SG_SET_RESERVED_SIZE, &reserved), 0);
  // Gives dup2 a number that already belongs to another file, so the copy has to turn a plain
  // descriptor into the device.
  const int target = open("/dev/null", O_RDONLY);
  ASSERT_GE(target, 0);
  const struct {
    const char* name;
    int fd;
  } copies[] = {{"dup", dup(fd)},
                {"dup2", dup2(fd, target)},
                {"dup3", dup3(fd, target + 1, O_CLOEXEC)},
                {"F_DUPFD", fcntl(fd, F_DUPFD, 0)},
                {"F_DUPFD_CLOEXEC", fcntl(fd, F_DUPFD_CLOEXEC, 0)}};
  close(fd);  // the copies outlive the descriptor they came from
  for (const auto& c : copies) {
    ASSERT_GE(c.fd, 0) << c.name;
    EXPECT_EQ(InquiryVendor(c.fd), "SGIOTEST") << c.name;
    int kept = -1;
    // The reserved size belongs to the open file and not to the descriptor number, so each copy
    // must report what was set through fd.
    EXPECT_EQ(ioctl(c.fd, SG_GET_RESERVED_SIZE, &kept), 0) << c.name;
    EXPECT_EQ(kept, 65536) << c.name << " does not share the open file's reserved size";
  }
  for (const auto& c : copies) close(c.fd);

  // A descriptor that dup2 replaces with another file is no longer the device.
  const int device = open(DevicePath().c_str(), O_RDWR | O_NONBLOCK);
  const int plain = open("/dev/null", O_RDONLY);
  ASSERT_GE(device, 0);
  ASSERT_GE(plain, 0);
  // dup2 closes the device behind this number and puts /dev/null there. The number itself stays
  // valid, so a library still going by it would wrongly answer the INQUIRY below.
  ASSERT_EQ(dup2(plain, device), device);
  EXPECT_EQ(InquiryVendor(device), "");
  close(device);
  close(plain);
}

// cdparanoia resolves links before it opens, so the name it opens may not be the one it was given.
TEST_F(SgIoTest, ALinkToTheDevicePathOpensTheDevice) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("kestrune-sgio-link-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "sr").put('\0');
  fs::create_symlink(folder / "sr", folder / "link");
  const std::string saved = DevicePath();
  // The variable is changed only around the two opens and put back before the INQUIRYs, so the
  // descriptors must stay what they were at open time.
  setenv("KESTRUNE_SGIO_DEVICE", (folder / "sr").c_str(), 1);
  const int viaLink = open((folder / "link").c_str(), O_RDWR | O_NONBLOCK);
  // Created by this call with mode 0600, it is an ordinary file beside the device path.
  const int other = open((folder / "other").c_str(), O_RDWR | O_NONBLOCK | O_CREAT, 0600);
  setenv("KESTRUNE_SGIO_DEVICE", saved.c_str(), 1);
  EXPECT_EQ(InquiryVendor(viaLink), "SGIOTEST");
  EXPECT_EQ(InquiryVendor(other), "") << "a file of the same folder was taken for the device";
  close(viaLink);
  close(other);
  fs::remove_all(folder);
}

// The block layer checks the direction only when there is data to move: cdrdao sends its commands
// without data (TEST UNIT READY, REZERO UNIT) with direction 0 and stops at the first EINVAL.
TEST_F(SgIoTest, ACommandWithoutDataTakesAnyDirectionAsTheKernelDoes) {
  const int fd = open(DevicePath().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const struct {
    const char* name;
    uint8_t opcode;
    int direction;
    unsigned length;
    int error;  // 0: answered by the drive with GOOD status
  } cases[] = {
      {"TEST UNIT READY, direction 0", 0x00, 0, 0, 0},
      {"REZERO UNIT, direction 0", 0x01, 0, 0, 0},
      {"TEST UNIT READY, SG_DXFER_NONE", 0x00, SG_DXFER_NONE, 0, 0},
      {"TEST UNIT READY, SG_DXFER_FROM_DEV", 0x00, SG_DXFER_FROM_DEV, 0, 0},
      {"INQUIRY with data, direction 0", 0x12, 0, 36, EINVAL},
      {"INQUIRY with data, SG_DXFER_NONE", 0x12, SG_DXFER_NONE, 36, EINVAL},
  };
  for (const auto& c : cases) {
    // The length also goes into byte 4, where INQUIRY expects its allocation length; in the rows
    // without data it is 0.
    uint8_t cdb[6] = {c.opcode, 0, 0, 0, static_cast<uint8_t>(c.length), 0};
    uint8_t data[36] = {};
    uint8_t sense[32] = {};
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.cmd_len = sizeof cdb;
    header.cmdp = cdb;
    header.dxfer_direction = c.direction;
    header.dxfer_len = c.length;
    // Without data the pointer is null, so those rows also show that a missing buffer is no error
    // then.
    header.dxferp = c.length > 0 ? data : nullptr;
    header.mx_sb_len = sizeof sense;
    header.sbp = sense;
    errno = 0;
    const int result = ioctl(fd, SG_IO, &header);
    if (c.error != 0) {
      EXPECT_EQ(result, -1) << c.name;
      EXPECT_EQ(errno, c.error) << c.name;
    } else {
      ASSERT_EQ(result, 0) << c.name << ": errno " << errno;
      EXPECT_EQ(header.status, 0) << c.name;
      // The other bits of info are masked off; just the overall verdict is compared.
      EXPECT_EQ(header.info & SG_INFO_OK_MASK, SG_INFO_OK) << c.name;
    }
  }
  close(fd);
}

// Call it straight after the ioctl, before anything else can change errno. errno is reported only
// for -1, because other results do not set it. A refused track number reads "failed, errno 5
// (result -1)".
std::string Failed(int result) {
  return "failed, errno " + std::to_string(result == -1 ? errno : 0) + " (result " + std::to_string(result) +
         ")";
}

// Numbers are not padded, so frame 3000 reads "0:40:0"; expected texts must be written the same
// way.
std::string Msf(const cdrom_msf0& msf) {
  return std::to_string(msf.minute) + ":" + std::to_string(msf.second) + ":" + std::to_string(msf.frame);
}

// The format goes to the ioctl unchecked, so that a bad one can be tried. The address is a union,
// read in the form that was asked for.
std::string TocEntry(int fd, uint8_t track, uint8_t format) {
  cdrom_tocentry entry{};
  entry.cdte_track = track;
  entry.cdte_format = format;
  const int result = ioctl(fd, CDROMREADTOCENTRY, &entry);
  if (result != 0) return Failed(result);
  return "adr " + std::to_string(entry.cdte_adr) + " ctrl " + std::to_string(entry.cdte_ctrl) + " at " +
         (format == CDROM_MSF ? Msf(entry.cdte_addr.msf) : std::to_string(entry.cdte_addr.lba));
}

// The cdrom driver's ioctls that libcdio, whipper and icedax ask an sr drive: each answer, written
// out, must be the disc's (three audio tracks, the MCN of sgio-disc.json, one session).
TEST_F(SgIoTest, TheCdromDriversIoctlsGiveTheDisc) {
  const int fd = open(DevicePath().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Where the head is for CDROMSUBCHNL: 75 sectors into track 2.
  const uint8_t seek[10] = {0x2B, 0, 0, 0, uint8_t((kTrack2Start + 75) >> 8), uint8_t(kTrack2Start + 75),
                            0,    0, 0, 0};
  // The seek goes through device_ and the questions through fd. It works because both descriptors
  // lead to the same drive, whose head position they share.
  ASSERT_EQ(device_->PassThrough({seek, {}, DataDirection::None}).scsiStatus, 0);

  // Every answer, failures included, is turned into text, so one loop can compare them all and
  // show what came instead. The functions run in that loop, not while the table is built, and they
  // hold fd by reference: it has to stay open until the loop ends.
  const struct {
    const char* name;
    std::function<std::string()> ask;
    std::string expected;
  } cases[] = {
      {"CDROMREADTOCHDR",
       [&] {
         cdrom_tochdr header{};
         const int result = ioctl(fd, CDROMREADTOCHDR, &header);
         return result != 0 ? Failed(result)
                            : std::to_string(header.cdth_trk0) + "-" + std::to_string(header.cdth_trk1);
       },
       "1-3"},
      {"CDROMREADTOCENTRY track 1, LBA", [&] { return TocEntry(fd, 1, CDROM_LBA); }, "adr 1 ctrl 0 at 0"},
      {"CDROMREADTOCENTRY track 2, LBA", [&] { return TocEntry(fd, 2, CDROM_LBA); },
       "adr 1 ctrl 0 at " + std::to_string(kTrack2Start)},
      // LBA 2850 + 150 = 3000 = 0:40:00
      {"CDROMREADTOCENTRY track 3, MSF", [&] { return TocEntry(fd, 3, CDROM_MSF); },
       "adr 1 ctrl 0 at 0:40:0"},
      {"CDROMREADTOCENTRY lead-out, LBA", [&] { return TocEntry(fd, CDROM_LEADOUT, CDROM_LBA); },
       "adr 1 ctrl 0 at " + std::to_string(kLeadOut)},
      // The drive refuses the track number (ILLEGAL REQUEST), which the sr driver passes on as EIO.
      {"CDROMREADTOCENTRY no such track", [&] { return TocEntry(fd, 4, CDROM_LBA); },
       "failed, errno " + std::to_string(EIO) + " (result -1)"},
      {"CDROMREADTOCENTRY bad format", [&] { return TocEntry(fd, 1, 7); },
       "failed, errno " + std::to_string(EINVAL) + " (result -1)"},
      {"CDROMMULTISESSION",
       [&] {
         cdrom_multisession session{};
         // The caller picks the address form, and the answer is read from the matching member.
         // With a single session the last one starts at LBA 0.
         session.addr_format = CDROM_LBA;
         const int result = ioctl(fd, CDROMMULTISESSION, &session);
         return result != 0
                    ? Failed(result)
                    : "xa " + std::to_string(session.xa_flag) + " at " + std::to_string(session.addr.lba);
       },
       "xa 0 at 0"},
      {"CDROM_GET_MCN",
       [&] {
         cdrom_mcn mcn{};
         // Filled with X to prove that the driver's side writes the closing zero after the 13
         // digits: the text is read up to that zero.
         std::memset(mcn.medium_catalog_number, 'X', sizeof mcn.medium_catalog_number);
         const int result = ioctl(fd, CDROM_GET_MCN, &mcn);
         return result != 0 ? Failed(result)
                            : std::string(reinterpret_cast<const char*>(mcn.medium_catalog_number));
       },
       "4006381333931"},
      {"CDROMSUBCHNL, MSF",
       [&] {
         cdrom_subchnl q{};
         // The format is an input field; it applies to both the absolute address and the one
         // within the track.
         q.cdsc_format = CDROM_MSF;
         const int result = ioctl(fd, CDROMSUBCHNL, &q);
         return result != 0 ? Failed(result)
                            : "track " + std::to_string(q.cdsc_trk) + " index " + std::to_string(q.cdsc_ind) +
                                  " at " + Msf(q.cdsc_absaddr.msf) + " in track " + Msf(q.cdsc_reladdr.msf);
       },
       // LBA 1725 + 150 = 1875 = 0:25:00; 75 sectors = 0:01:00 into the track
       "track 2 index 1 at 0:25:0 in track 0:1:0"},
      {"CDROM_DISC_STATUS", [&] { return std::to_string(ioctl(fd, CDROM_DISC_STATUS, 0)); },
       std::to_string(CDS_AUDIO)},
      {"CDROM_SELECT_SPEED 8x, then page 2Ah's current read speed",
       [&] {
         // The speed is passed as the argument itself, as a multiple of 1x, not through a pointer.
         const int result = ioctl(fd, CDROM_SELECT_SPEED, 8);
         if (result != 0) return Failed(result);
         std::array<uint8_t, 64> page{};
         // MODE SENSE(10) for page 2Ah. The 0x08 in byte 1 asks for no block descriptors, so the
         // page begins right after the 8-byte header.
         const uint8_t modeSense[10] = {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, uint8_t(page.size()), 0};
         if (device_->PassThrough({modeSense, page, DataDirection::FromDevice}).scsiStatus != 0)
           return std::string("no page");
         // Bytes 14 and 15 of the page, big-endian, so 22 and 23 of the buffer. 1408 is 8 * 176.
         return std::to_string(page[8 + 14] << 8 | page[8 + 15]) + " kB/s";
       },
       "1408 kB/s"},  // 8x asked as 1416 kB/s, the drive's nearest speed
      {"SCSI_IOCTL_GET_IDLUN",
       [&] {
         // The call fills two integers. The first packs four numbers by byte, from the lowest: id,
         // LUN, channel, host. 0x01000000 is therefore host 1 with the others 0.
         int idLun[2] = {-1, -1};
         const int result = ioctl(fd, SCSI_IOCTL_GET_IDLUN, idLun);
         return result != 0
                    ? Failed(result)
                    : "host " + std::to_string(idLun[0] >> 24) + " channel " +
                          std::to_string((idLun[0] >> 16) & 0xFF) + " id " + std::to_string(idLun[0] & 0xFF) +
                          " lun " + std::to_string((idLun[0] >> 8) & 0xFF);
       },
       "host 1 channel 0 id 0 lun 0"},
      {"SCSI_IOCTL_GET_BUS_NUMBER",
       [&] {
         int bus = -1;
         const int result = ioctl(fd, SCSI_IOCTL_GET_BUS_NUMBER, &bus);
         return result != 0 ? Failed(result) : std::to_string(bus);
       },
       "1"},
      {"CDROM_SEND_PACKET INQUIRY",
       [&] {
         uint8_t data[36] = {};
         request_sense sense{};
         cdrom_generic_command packet{};
         packet.cmd[0] = 0x12;
         packet.cmd[4] = sizeof data;
         packet.buffer = data;
         packet.buflen = sizeof data;
         packet.data_direction = CGC_DATA_READ;
         packet.sense = &sense;
         const int result = ioctl(fd, CDROM_SEND_PACKET, &packet);
         return result != 0 ? Failed(result) : std::string(reinterpret_cast<const char*>(data + 8), 8);
       },
       "SGIOTEST"},
      {"CDROM_SEND_PACKET READ CD past the lead-out",
       [&] {
         std::vector<uint8_t> data(kSectorBytes);
         request_sense sense{};
         cdrom_generic_command packet{};
         const auto cdb = ReadCdCdb(kLeadOut + 100, 1, false);
         // The 12 bytes of READ CD fill packet.cmd exactly.
         std::copy(cdb.begin(), cdb.end(), packet.cmd);
         packet.buffer = data.data();
         packet.buflen = static_cast<unsigned>(data.size());
         packet.data_direction = CGC_DATA_READ;
         packet.sense = &sense;
         const int result = ioctl(fd, CDROM_SEND_PACKET, &packet);
         char text[64];
         // SG_IO returns 0 when the drive refuses a command, but this ioctl returns -1 with EIO.
         // The status and sense must be filled in all the same, so the text shows them together.
         std::snprintf(text, sizeof text, "result %d errno %d stat %d sense %X/%02X", result,
                       result != 0 ? errno : 0, packet.stat, sense.sense_key, sense.asc);
         return std::string(text);
       },
       "result -1 errno " + std::to_string(EIO) + " stat 2 sense 5/21"},
  };
  for (const auto& c : cases) {
    // Keeps an error of the case before out of this one's text.
    errno = 0;
    EXPECT_EQ(c.ask(), c.expected) << c.name;
  }
  close(fd);
}

// Programs take the path for a CD-ROM drive only when stat shows an sr block device (cd-paranoia
// tells a "cooked" CD-ROM by major 11), whether or not anything is there.
TEST_F(SgIoTest, StatShowsTheDevicePathAsAnSrBlockDevice) {
  struct stat byPath {};
  ASSERT_EQ(stat(DevicePath().c_str(), &byPath), 0) << "errno " << errno;
  EXPECT_TRUE(S_ISBLK(byPath.st_mode));
  EXPECT_EQ(major(byPath.st_rdev), 11u);
  // Programs may ask access() before opening, so it has to agree with what stat shows.
  EXPECT_EQ(access(DevicePath().c_str(), R_OK | W_OK), 0);

  const int fd = open(DevicePath().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  struct stat byDescriptor {};
  ASSERT_EQ(fstat(fd, &byDescriptor), 0);
  EXPECT_TRUE(S_ISBLK(byDescriptor.st_mode));
  // The device number must be the same by path and by descriptor, so that a program comparing the
  // two sees one drive.
  EXPECT_EQ(byDescriptor.st_rdev, byPath.st_rdev);
  close(fd);

  struct stat other {};
  ASSERT_EQ(stat("/dev/null", &other), 0);
  EXPECT_FALSE(S_ISBLK(other.st_mode)) << "another path was dressed as the drive";
}

// A program that ends through exit() without closing the drive (cdparanoia, cdrdao ...): the
// journal still holds every command it sent.
TEST_F(SgIoTest, TheJournalKeepsItsTailWhenTheProgramExitsWithTheDriveOpen) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("kestrune-sgio-journal-" + std::to_string(getpid()));
  fs::create_directories(folder);
  // Instant timing keeps the child quick. The journal has a relative name and is looked for below
  // in the disc file's folder.
  std::ofstream(folder / "disc.json")
      << R"({"drive": {"timing": "instant", "journal": "journal.csv"}, "disc": {"sessions": [{"tracks": [{"length": 300}]}]}})";
  const std::string discVariable = "KESTRUNE_SGIO_DISC=" + (folder / "disc.json").string();
  std::vector<std::string> variables;
  // Copies the environment without the inherited disc variable, since with two entries of one name
  // getenv may return the old one. LD_PRELOAD and KESTRUNE_SGIO_DEVICE stay, so the child runs
  // under the library too.
  for (char** at = environ; *at != nullptr; ++at) {
    if (std::string(*at).rfind("KESTRUNE_SGIO_DISC=", 0) != 0) variables.emplace_back(*at);
  }
  variables.push_back(discVariable);
  std::vector<char*> environment;
  // These pointers lead into the strings of variables, which must not grow or change from here
  // until the child is started. The list ends with a null pointer, as posix_spawn requires.
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string child = KESTRUNE_SGIO_EXIT_CHILD;
  std::string device = DevicePath();
  std::string count = "7";
  char* arguments[] = {child.data(), device.data(), count.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, child.c_str(), nullptr, nullptr, arguments, environment.data()), 0);
  int status = 0;
  // The journal is read only after the child has ended, since its last lines may be written during
  // exit.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  std::ifstream journal(folder / "journal.csv");
  std::string line;
  std::vector<std::string> commands;
  // The first line is the header and is not counted as a command.
  ASSERT_TRUE(std::getline(journal, line)) << "the journal is empty";
  while (std::getline(journal, line)) commands.push_back(line);
  ASSERT_EQ(commands.size(), 7u);
  // Rows begin with a running number and the opcode, so the seventh TEST UNIT READY starts with
  // "7,00". Checking the last row as well as the count shows that the end is the part that was
  // kept.
  EXPECT_EQ(commands.back().rfind("7,00,TEST UNIT READY,", 0), 0u) << commands.back();
  fs::remove_all(folder);
}

// Last, since the drive stays gone for the rest of the process once it has vanished.
TEST_F(SgIoTest, ADriveThatVanishesFailsAtTheOsLevelWithItsErrno) {
  // The error the virtual device itself reports once gone, for comparison.
  std::unique_ptr<Device> direct = truth_->OpenDevice();
  // Six zero bytes are a TEST UNIT READY command.
  const uint8_t testUnitReady[6] = {};
  PassThroughResult directResult;
  // Sends commands until the first OS failure and keeps that result. The limit of 1000 turns a
  // disc file whose drive never vanishes into a failed test instead of an endless loop.
  for (int i = 0;
       i < 1000 && (directResult = direct->PassThrough({testUnitReady, {}, DataDirection::None})).osOk; ++i) {
  }
  ASSERT_FALSE(directResult.osOk) << "the fixture's drive never vanishes";

  PassThroughResult result;
  // The drive behind device_ lives in the preload library and has to be brought to its own end
  // with the same commands.
  for (int i = 0; i < 1000 && (result = device_->PassThrough({testUnitReady, {}, DataDirection::None})).osOk;
       ++i) {
  }
  ASSERT_FALSE(result.osOk);
  EXPECT_NE(result.osError, 0);
  // The error number must come through the ioctl and errno unchanged, not replaced by a general
  // one.
  EXPECT_EQ(result.osError, directResult.osError);
  // The calls built on PassThrough must report the loss in their own way: an error result, an
  // empty name and false.
  EXPECT_EQ(device_->CheckVerify(), CheckVerifyResult::OtherError);
  EXPECT_EQ(device_->ProductName(), "");
  std::array<uint8_t, 804> toc{};
  EXPECT_FALSE(device_->ReadOsToc(toc));
}

}  // namespace
}  // namespace kestrune::platform
