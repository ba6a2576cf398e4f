// The command channel: what counts as success, the sense texts, SET CD SPEED, INQUIRY, and the
// two-pass read of length-prefixed answers.
#include <gtest/gtest.h>

#include <string>

#include "drive/cdb.hpp"
#include "drive/scsi_drive.hpp"
#include "scripted_device.hpp"

namespace kestrune::drive {
namespace {

using test::Check;
using test::Good;
using test::ScriptedAnswer;

TEST(SenseKeyName, NamesEveryKey) {
  const char* expected[16] = {"No Error",       "Recovered Error", "Not Ready",      "Medium Error",
                              "Hardware Error", "Illegal Request", "Unit Attention", "Data Protect",
                              "Blank Check",    "Unknown",         "Unknown",        "Aborted Command",
                              "Unknown",        "Unknown",         "Unknown",        "Unknown"};
  for (int key = 0; key < 16; ++key) EXPECT_EQ(SenseKeyName(static_cast<uint8_t>(key)), expected[key]) << key;
  EXPECT_EQ(SenseKeyName(0xFF), "Unknown");
}

TEST(DescribeAscAscq, KnownPairsAndHexFallback) {
  const struct {
    uint8_t asc, ascq;
    const char* text;
  } cases[] = {
      {0x00, 0x00, "No error"},
      {0x11, 0x00, "Unrecovered read error"},
      {0x11, 0x05, "L-EC uncorrectable error"},
      {0x11, 0x06, "CIRC unrecovered error"},
      {0x15, 0x01, "Mechanical positioning error"},
      {0x21, 0x00, "Logical block address out of range"},
      {0x30, 0x00, "Incompatible medium"},
      {0x64, 0x00, "Illegal mode for this track"},
      {0x02, 0x00, "ASC=02 ASCQ=00"},
      {0x11, 0x01, "ASC=11 ASCQ=01"},
      {0xAB, 0xCD, "ASC=AB ASCQ=CD"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeAscAscq(c.asc, c.ascq), c.text);
}

TEST(ParseSense, FixedDescriptorAndShortSense) {
  const std::vector<uint8_t> fixed = {0x70, 0, 0x63, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x05};
  SenseFields f = ParseSense(fixed);
  EXPECT_EQ(f.senseKey, 3);  // the high bits of byte 2 (FILEMARK/EOM/ILI) are not the key
  EXPECT_EQ(f.asc, 0x11);
  EXPECT_EQ(f.ascq, 0x05);
  const std::vector<uint8_t> descriptor = {0x72, 0x05, 0x24, 0x00};
  f = ParseSense(descriptor);
  EXPECT_EQ(f.senseKey, 5);
  EXPECT_EQ(f.asc, 0x24);
  const std::vector<uint8_t> truncated = {0x70, 0, 0x02};
  f = ParseSense(truncated);
  EXPECT_EQ(f.senseKey, 2);
  EXPECT_EQ(f.asc, 0);
  EXPECT_EQ(ParseSense({}).senseKey, 0);
}

TEST(SendCommand, SuccessRule) {
  ScriptedAnswer noSense = Check(0);
  noSense.withSense = false;
  ScriptedAnswer osFail;
  osFail.osOk = false;
  const struct {
    const char* name;
    ScriptedAnswer answer;
    bool ok;
  } cases[] = {
      {"GOOD", Good({1, 2, 3}), true},
      {"RECOVERED ERROR", Check(1, 0x17, 0x01, {1, 2}), true},
      {"NO SENSE", Check(0), true},
      {"MEDIUM ERROR with data", Check(3, 0x11, 0x05, std::vector<uint8_t>(2352, 7)), false},
      {"ILLEGAL REQUEST", Check(5, 0x24), false},
      {"CHECK CONDITION without sense", noSense, false},
      {"OS call failed", osFail, false},
  };
  for (const auto& c : cases) {
    ScsiDrive d = test::ScriptedDrive([&](const test::Cdb&, size_t) { return c.answer; });
    std::vector<uint8_t> buffer(2352);
    const auto cdb = ReadCdCdb(0, 1, ExpectedType::CdDa, 0xF8, SubChannel::None);
    EXPECT_EQ(SendCommand(d, cdb, buffer, DataDirection::FromDevice), c.ok) << c.name;
    const CommandResult r = SendCommandWithSense(d, cdb, buffer, DataDirection::FromDevice);
    EXPECT_EQ(r.Succeeded(), c.ok) << c.name;
    EXPECT_EQ(r.osOk, c.answer.osOk) << c.name;
  }
}

TEST(SendCommand, ClosedDriveSendsNothing) {
  ScsiDrive d;
  std::vector<uint8_t> buffer(4);
  const auto cdb = TestUnitReadyCdb();
  EXPECT_FALSE(SendCommand(d, cdb, buffer, DataDirection::None));
  EXPECT_FALSE(SendCommandWithSense(d, cdb, buffer, DataDirection::None).sent);
}

TEST(SendCommand, ShortTransferFailsWhenTheCallerNeedsMore) {
  ScsiDrive d =
      test::ScriptedDrive([](const test::Cdb&, size_t) { return Good(std::vector<uint8_t>(100, 1)); });
  std::vector<uint8_t> buffer(2352);
  const auto cdb = ReadCdCdb(0, 1, ExpectedType::CdDa, 0xF8, SubChannel::None);
  EXPECT_TRUE(SendCommandWithSense(d, cdb, buffer, DataDirection::FromDevice).Succeeded());
  EXPECT_FALSE(SendCommandWithSense(d, cdb, buffer, DataDirection::FromDevice, 2352).Succeeded());
}

TEST(SetReadSpeed, StoresTheSpeedWhateverTheDriveAnswers) {
  auto log = std::make_shared<std::vector<test::Cdb>>();
  ScsiDrive d = test::ScriptedDrive([](const test::Cdb&, size_t) { return Check(5, 0x24); }, log);
  SetReadSpeed(d, 704);
  EXPECT_EQ(d.readSpeed, 704);
  ASSERT_EQ(log->size(), 1u);
  const auto expected = SetCdSpeedCdb(704);
  EXPECT_EQ((*log)[0], test::Cdb(expected.begin(), expected.end()));
}

TEST(ReadInquiry, TrimsBlanksAndFailsOnError) {
  std::vector<uint8_t> answer(96, 0);
  const std::string vendor = "PLEXTOR ", product = "DVDR   PX-716A  ";
  std::copy(vendor.begin(), vendor.end(), answer.begin() + 8);
  std::copy(product.begin(), product.end(), answer.begin() + 16);
  ScsiDrive d = test::ScriptedDrive([&](const test::Cdb&, size_t) { return Good(answer); });
  std::string v, p;
  ASSERT_TRUE(ReadInquiry(d, v, p));
  EXPECT_EQ(v, "PLEXTOR");
  EXPECT_EQ(p, "DVDR   PX-716A");
  ScsiDrive bad = test::ScriptedDrive([](const test::Cdb&, size_t) { return Check(2, 0x3A); });
  EXPECT_FALSE(ReadInquiry(bad, v, p));
}

TEST(ReadLengthPrefixed, ReadsHeaderThenWholeAndClampsToTransfer) {
  // A 2-byte length field saying 10 bytes follow; the drive sends all 12 when asked for 12.
  std::vector<uint8_t> whole = {0x00, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  auto log = std::make_shared<std::vector<test::Cdb>>();
  ScsiDrive d = test::ScriptedDrive(
      [&](const test::Cdb&, size_t bytes) {
        return Good(std::vector<uint8_t>(whole.begin(), whole.begin() + std::min(bytes, whole.size())));
      },
      log);
  const CdbForAllocation make = [](uint16_t allocation) {
    const auto c = ReadTocCdb(toc_format::kCdText, 0, allocation);
    return std::vector<uint8_t>(c.begin(), c.end());
  };
  std::vector<uint8_t> out;
  ASSERT_TRUE(ReadLengthPrefixed(d, make, 4, 2, 0xFFFF, out));
  EXPECT_EQ(out, whole);
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ(GetBe16((*log)[0], 7), 4);
  EXPECT_EQ(GetBe16((*log)[1], 7), 12);

  // A length field promising more than the drive then delivers: only what arrived is kept.
  whole = {0x01, 0x00, 9, 9};
  ASSERT_TRUE(ReadLengthPrefixed(d, make, 4, 2, 0xFFFF, out));
  EXPECT_EQ(out.size(), 4u);

  ScsiDrive failing = test::ScriptedDrive([](const test::Cdb&, size_t) { return Check(5, 0x24); });
  EXPECT_FALSE(ReadLengthPrefixed(failing, make, 4, 2, 0xFFFF, out));
}

}  // namespace
}  // namespace kestrune::drive
