/*
 * Checks how the outcome of a Linux SG_IO call becomes the program's own result.
 * ResultFromSgHeader tells failures of the system or the transport from answers by the drive, and
 * for the latter gives the status, the bytes moved and the sense data. NormaliseSense brings sense
 * data into the fixed layout, and CheckVerifyFromResult derives the state of the medium from such
 * a result. Headers and results are built by hand, so no drive is needed.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix/sg_device.hpp"

namespace kestrune::platform::posix {
namespace {

// Builds sense data in the fixed layout. Byte 7 counts the bytes behind it: 8 + 10 = 18, the sense
// length used in the cases below.
std::array<uint8_t, kSenseBytes> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  std::array<uint8_t, kSenseBytes> sense{};
  sense[0] = 0x70;
  sense[2] = key;
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
  return sense;
}

// The fields up to senseWritten are input, those from osOk on are expected. osError is compared
// only for a failure, transferred and senseLength only for an answer by the drive.
struct HeaderCase {
  const char* name;
  int ioctlResult;
  int savedErrno;
  uint8_t status;
  uint16_t hostStatus;
  uint16_t driverStatus;
  int resid;
  uint8_t senseWritten;
  bool osOk;
  int osError;
  uint32_t transferred;
  uint8_t senseLength;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class SgHeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(SgHeaderTest, TellsOsFailuresFromDriveAnswers) {
  const HeaderCase& c = GetParam();
  // The buffer is the same for every case, so sb_len_wr alone says how much of it counts.
  const std::array<uint8_t, kSenseBytes> sense = FixedSense(0x05, 0x21, 0x00);
  sg_io_hdr_t header{};
  header.status = c.status;
  header.host_status = c.hostStatus;
  header.driver_status = c.driverStatus;
  header.resid = c.resid;
  header.sb_len_wr = c.senseWritten;
  // Of the 2352 bytes asked for, resid were not moved: 2352 - 352 = 2000. The result stays between
  // 0 and 2352 even when resid is negative or above the length.
  const PassThroughResult result = ResultFromSgHeader(c.ioctlResult, c.savedErrno, header, sense.data(), 2352);
  EXPECT_EQ(result.osOk, c.osOk);
  if (!c.osOk) {
    EXPECT_EQ(result.osError, c.osError);
    return;
  }
  EXPECT_EQ(result.scsiStatus, c.status);
  EXPECT_EQ(result.transferred, c.transferred);
  EXPECT_EQ(result.senseLength, c.senseLength);
  if (c.senseLength > 0) {
    EXPECT_EQ(result.sense[2], 0x05);
    EXPECT_EQ(result.sense[12], 0x21);
  }
}

// Driver status 0x18 is treated like 0x08, which comes with sense data and is no failure. A host
// status other than 0 is a failure even with drive status 2 and sense present, as in
// HostNoConnect. A failed ioctl with errno 0 still reports EIO, so a failure never carries error
// 0.
INSTANTIATE_TEST_SUITE_P(
    Headers, SgHeaderTest,
    testing::Values(
        //         name                 ioctl errno  status host driver resid sb   osOk  osError    moved sense
        HeaderCase{"Good",                  0, 0,      0,     0, 0,     0,     0,  true, 0,         2352, 0},
        HeaderCase{"ShortTransfer",         0, 0,      0,     0, 0,     352,   0,  true, 0,         2000, 0},
        HeaderCase{"ResidAboveLength",      0, 0,      0,     0, 0,     9999,  0,  true, 0,         0,    0},
        HeaderCase{"NegativeResid",         0, 0,      0,     0, 0,     -4,    0,  true, 0,         2352, 0},
        HeaderCase{"CheckConditionSense",   0, 0,      2,     0, 0x08,  2352,  18, true, 0,         0,    18},
        HeaderCase{"SuggestionBitsIgnored", 0, 0,      2,     0, 0x18,  2352,  18, true, 0,         0,    18},
        HeaderCase{"SenseCutAt32",          0, 0,      2,     0, 0x08,  2352,  40, true, 0,         0,    32},
        HeaderCase{"IoctlFailed",          -1, ENXIO,  0,     0, 0,     0,     0,  false, ENXIO,    0,    0},
        HeaderCase{"IoctlFailedNoErrno",   -1, 0,      0,     0, 0,     0,     0,  false, EIO,      0,    0},
        HeaderCase{"HostTimeOut",           0, 0,      0,     3, 0,     0,     0,  false, ETIMEDOUT, 0,   0},
        HeaderCase{"HostNoConnect",         0, 0,      2,     1, 0x08,  0,     18, false, EIO,      0,    0},
        HeaderCase{"DriverTimeout",         0, 0,      0,     0, 0x06,  0,     0,  false, ETIMEDOUT, 0,   0},
        HeaderCase{"DriverError",           0, 0,      0,     0, 0x04,  0,     0,  false, EIO,      0,    0}),
    [](const testing::TestParamInfo<HeaderCase>& testCase) { return std::string(testCase.param.name); });

TEST(NormaliseSense, RewritesDescriptorSenseAsFixed) {
  PassThroughResult result;
  result.osOk = true;
  // This layout holds the three values in bytes 1 to 3. They move to bytes 2, 12 and 13, and the
  // length grows from 8 to 18.
  result.sense = {0x72, 0x03, 0x11, 0x05, 0, 0, 0, 0};
  result.senseLength = 8;
  NormaliseSense(result);
  EXPECT_EQ(result.sense, FixedSense(0x03, 0x11, 0x05));
  EXPECT_EQ(result.senseLength, 18);

  PassThroughResult fixed;
  // Sense data already in the fixed layout must come through unchanged.
  fixed.sense = FixedSense(0x02, 0x3A, 0x00);
  fixed.senseLength = 18;
  NormaliseSense(fixed);
  EXPECT_EQ(fixed.sense, FixedSense(0x02, 0x3A, 0x00));
}

TEST(CheckVerifyFromResult, MapsTestUnitReady) {
  struct Case { const char* name; bool osOk; uint8_t status; uint8_t key, asc; uint8_t senseLength; CheckVerifyResult expected; };
  // Key 0x02 gives NotReady with either additional code, but under key 0x06 the code decides: 0x28
  // is a changed medium, 0x29 is not.
  for (const Case& c : {
           Case{"good", true, 0, 0, 0, 0, CheckVerifyResult::Ready},
           Case{"no medium", true, 2, 0x02, 0x3A, 18, CheckVerifyResult::NotReady},
           Case{"becoming ready", true, 2, 0x02, 0x04, 18, CheckVerifyResult::NotReady},
           Case{"medium changed", true, 2, 0x06, 0x28, 18, CheckVerifyResult::MediumChanged},
           Case{"reset", true, 2, 0x06, 0x29, 18, CheckVerifyResult::OtherError},
           Case{"illegal request", true, 2, 0x05, 0x20, 18, CheckVerifyResult::OtherError},
           Case{"check without sense", true, 2, 0, 0, 0, CheckVerifyResult::OtherError},
           Case{"busy", true, 8, 0, 0, 0, CheckVerifyResult::OtherError},
           Case{"os failure", false, 0, 0, 0, 0, CheckVerifyResult::OtherError}}) {
    PassThroughResult result;
    result.osOk = c.osOk;
    result.scsiStatus = c.status;
    result.sense = FixedSense(c.key, c.asc, 0);
    // A length of 0 means no sense data, although the buffer is filled.
    result.senseLength = c.senseLength;
    EXPECT_EQ(CheckVerifyFromResult(result), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kestrune::platform::posix
