// The command channel: what counts as success, the sense texts, SET CD SPEED, INQUIRY, and the
// two-pass read of length-prefixed answers.
#include <gtest/gtest.h>

#include <string>

#include "drive/cdb.hpp"
#include "drive/scsi_drive.hpp"
#include "mmc/sense.hpp"
#include "scripted_device.hpp"
#include "virtual_disc_drive.hpp"

namespace kestrune::drive {
namespace {

using test::Check;
using test::Good;
using test::ScriptedAnswer;

// Turns a fixed-size CDB array into a vector, so that commands of different lengths fit the one
// cdb field of a case table.
template <size_t N>
std::vector<uint8_t> Bytes(const std::array<uint8_t, N>& cdb) {
  return {cdb.begin(), cdb.end()};
}

// What a user reads for a failure the drive really reports: the virtual drive fails the command,
// the sense comes back through the command channel and is put into words.
TEST(SenseTexts, DescribeTheFailuresADriveReports) {
  // One 10-second audio track (LBAs 0-749, lead-out at 750), then a data track in a second session.
  const std::string disc = R"({
    "drive": {"overreadLeadOut": false},
    "disc": {"sessions": [{"tracks": [{"length": 750}]}, {"tracks": [{"type": "data", "length": 300}]}]},
    "faults": [{"lba": 100, "unreadable": true}, {"lba": 200, "recovered": true}]
  })";
  const std::string noDisc = R"({"disc": {"present": false}})";
  // The second session's track begins 11,400 sectors after the first lead-out, at LBA 12150. Its
  // case reads ten sectors further in, at 12160, well inside the 300 sectors of the data track.
  const int32_t dataTrackLba = 750 + 11400;
  using mmc::SenseKey;
  namespace asc = mmc::asc;
  const struct {
    const char* failure;
    const std::string& json;
    std::vector<uint8_t> cdb;
    SenseKey key;
    mmc::AscAscq code;
    const char* keyText;
    const char* codeText;
    // True only for the recovered sector: its data is good although the drive reports CHECK
    // CONDITION.
    bool succeeded;
  } cases[] = {
      {"unreadable sector", disc, Bytes(ReadCdCdb(100, 1, ExpectedType::CdDa, 0xF8, SubChannel::None)),
       SenseKey::MediumError, asc::kLecUncorrectable, "Medium Error", "L-EC uncorrectable error", false},
      {"unreadable sector inside a longer read", disc,
       Bytes(ReadCdCdb(98, 4, ExpectedType::CdDa, 0xF8, SubChannel::None)), SenseKey::MediumError,
       asc::kLecUncorrectable, "Medium Error", "L-EC uncorrectable error", false},
      {"read at the lead-out", disc, Bytes(ReadCdCdb(750, 1, ExpectedType::CdDa, 0xF8, SubChannel::None)),
       SenseKey::IllegalRequest, asc::kLbaOutOfRange, "Illegal Request", "Logical block address out of range",
       false},
      {"read running into the lead-out", disc,
       Bytes(ReadCdCdb(745, 10, ExpectedType::CdDa, 0xF8, SubChannel::None)), SenseKey::IllegalRequest,
       asc::kLbaOutOfRange, "Illegal Request", "Logical block address out of range", false},
      {"audio read of a data sector", disc,
       Bytes(ReadCdCdb(dataTrackLba + 10, 1, ExpectedType::CdDa, 0xF8, SubChannel::None)),
       SenseKey::IllegalRequest, asc::kIllegalModeForTrack, "Illegal Request", "Illegal mode for this track",
       false},
      {"no disc", noDisc, Bytes(ReadCdCdb(0, 1, ExpectedType::CdDa, 0xF8, SubChannel::None)),
       SenseKey::NotReady, asc::kMediumNotPresent, "Not Ready", "ASC=3A ASCQ=00", false},
      {"no disc, TEST UNIT READY", noDisc, Bytes(TestUnitReadyCdb()), SenseKey::NotReady,
       asc::kMediumNotPresent, "Not Ready", "ASC=3A ASCQ=00", false},
      {"unknown operation code",
       disc,
       {0xFF, 0, 0, 0, 0, 0},
       SenseKey::IllegalRequest,
       asc::kInvalidOpcode,
       "Illegal Request",
       "ASC=20 ASCQ=00",
       false},
      {"sector read only after retries", disc,
       Bytes(ReadCdCdb(200, 1, ExpectedType::CdDa, 0xF8, SubChannel::None)), SenseKey::RecoveredError,
       asc::kRecoveredWithRetries, "Recovered Error", "ASC=17 ASCQ=01", true},
  };
  for (const auto& c : cases) {
    test::VirtualDiscDrive vd(c.json);
    ASSERT_TRUE(vd.Loaded()) << c.failure;
    // Room for the whole transfer of a READ CD (count in bytes 6-8), none for other commands.
    const uint32_t sectors = c.cdb[0] == opcode::kReadCd ? GetBe32(c.cdb, 6) >> 8 : 0;
    // The count is a 24-bit field, so the four bytes from byte 6 are read and byte 9 is shifted
    // out: the ten-sector read gets 23,520 bytes. 2352 per sector is enough because no case asks
    // for C2 or subchannel data.
    std::vector<uint8_t> buffer(size_t{sectors} * 2352);
    const CommandResult r = SendCommandWithSense(
        vd.drive, c.cdb, buffer, buffer.empty() ? DataDirection::None : DataDirection::FromDevice);
    EXPECT_EQ(r.Succeeded(), c.succeeded) << c.failure;
    // The sense must be there even for the case that succeeds. Without it the four comparisons
    // below would mean nothing, so the test stops here.
    ASSERT_TRUE(r.senseValid) << c.failure;
    EXPECT_EQ(r.senseKey, static_cast<uint8_t>(c.key)) << c.failure;
    EXPECT_EQ((mmc::AscAscq{r.asc, r.ascq}), c.code) << c.failure;
    EXPECT_EQ(SenseKeyName(r.senseKey), c.keyText) << c.failure;
    EXPECT_EQ(DescribeAscAscq(r.asc, r.ascq), c.codeText) << c.failure;
  }
}

// Codes without a text are shown by number: two upper-case hexadecimal digits each, and a pair
// that shares its ASC with a described one is not taken for it.
TEST(SenseTexts, UndescribedCodesAndKeys) {
  const struct {
    uint8_t asc, ascq;
    const char* text;
  } codes[] = {
      {0x02, 0x00, "ASC=02 ASCQ=00"},
      {0x11, 0x01, "ASC=11 ASCQ=01"},
      {0xAB, 0xCD, "ASC=AB ASCQ=CD"},
  };
  for (const auto& c : codes) EXPECT_EQ(DescribeAscAscq(c.asc, c.ascq), c.text);
  // 0xFF is wider than the four bits of a sense key, so the lookup has to cope with any byte. The
  // cast makes the message print a number instead of a character.
  for (uint8_t key : {0x09, 0x0A, 0x0C, 0x0F, 0xFF}) EXPECT_EQ(SenseKeyName(key), "Unknown") << int{key};
}

// Byte 0 selects the layout: 70h keeps the key in byte 2 and ASC/ASCQ in bytes 12 and 13, while
// 72h keeps them in bytes 1, 2 and 3.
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
  // Three bytes reach the key but not the ASC at byte 12. What is there is still used, and the
  // missing codes read as zero.
  const std::vector<uint8_t> truncated = {0x70, 0, 0x02};
  f = ParseSense(truncated);
  EXPECT_EQ(f.senseKey, 2);
  EXPECT_EQ(f.asc, 0);
  EXPECT_EQ(ParseSense({}).senseKey, 0);
  EXPECT_FALSE(f.informationValid);
}

// The sector a failed read stopped at: the information field, trusted only with its VALID bit.
TEST(ParseSense, InformationFieldOfFixedAndDescriptorSense) {
  struct Case {
    const char* name;
    std::vector<uint8_t> sense;
    bool valid;
    uint32_t information;
  };
  // In fixed sense VALID is the top bit of byte 0 (F0h against 70h) and the value is bytes 3-6.
  // The long descriptor case puts another descriptor first: type 01h with two bytes of content
  // fills bytes 8-11 and must be stepped over by its length. The information descriptor then
  // starts at byte 12, has its VALID bit in byte 14 and ends in 01 90, hence 0x190.
  const std::vector<Case> cases = {
      {"fixed, VALID", {0xF0, 0, 0x03, 0x00, 0x01, 0x02, 0x03, 10, 0, 0, 0, 0, 0x11, 0x05}, true, 0x010203},
      {"fixed, not VALID", {0x70, 0, 0x03, 0x00, 0x01, 0x02, 0x03, 10, 0, 0, 0, 0, 0x11, 0x05}, false, 0},
      {"descriptor with information",
       {0x72, 0x03, 0x11, 0x05, 0, 0, 0, 24, 0x01, 0x02, 0xAA, 0,
        0x00, 0x0A, 0x80, 0,    0, 0, 0, 0,  0,    0,    0x01, 0x90},
       true,
       0x190},
      {"descriptor, none", {0x72, 0x03, 0x11, 0x05}, false, 0},
  };
  for (const Case& c : cases) {
    const SenseFields f = ParseSense(c.sense);
    EXPECT_EQ(f.informationValid, c.valid) << c.name;
    // The zero in the cases without a valid field is a filler and is not compared.
    if (c.valid) {
      EXPECT_EQ(f.information, c.information) << c.name;
    }
  }
}

// CHECK CONDITION counts as success only when sense arrived and its key is 0 or 1. The amount of
// data plays no part: a medium error that fills the whole buffer still fails, and GOOD with three
// bytes passes because no minimum was asked for.
TEST(SendCommand, SuccessRule) {
  // Differs from the "NO SENSE" case only in that no sense is delivered. The key is 0 in both, so
  // a missing sense must not be read as key 0.
  ScriptedAnswer noSense = Check(0);
  noSense.withSense = false;
  // The status stays 0, which is GOOD, so osOk alone makes this case fail.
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
    // Both entry points are run on the same answer, so that the plain bool and the detailed result
    // cannot drift apart.
    EXPECT_EQ(SendCommand(d, cdb, buffer, DataDirection::FromDevice), c.ok) << c.name;
    const CommandResult r = SendCommandWithSense(d, cdb, buffer, DataDirection::FromDevice);
    EXPECT_EQ(r.Succeeded(), c.ok) << c.name;
    EXPECT_EQ(r.osOk, c.answer.osOk) << c.name;
  }
}

// A default ScsiDrive has no device behind it. The sent flag separates this from a command that
// went out and was refused.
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
  // Without a minimum, 100 bytes of 2352 under GOOD status are a success. The extra argument below
  // names the bytes the caller cannot do without and turns the same answer into a failure.
  EXPECT_TRUE(SendCommandWithSense(d, cdb, buffer, DataDirection::FromDevice).Succeeded());
  EXPECT_FALSE(SendCommandWithSense(d, cdb, buffer, DataDirection::FromDevice, 2352).Succeeded());
}

TEST(SetReadSpeed, StoresTheSpeedWhateverTheDriveAnswers) {
  // Shared with the device, which is moved into the drive, so the test can still read what was
  // sent.
  auto log = std::make_shared<std::vector<test::Cdb>>();
  ScsiDrive d = test::ScriptedDrive([](const test::Cdb&, size_t) { return Check(5, 0x24); }, log);
  SetReadSpeed(d, 704);
  EXPECT_EQ(d.readSpeed, 704);
  // The refused command is sent once and not repeated.
  ASSERT_EQ(log->size(), 1u);
  const auto expected = SetCdSpeedCdb(704);
  EXPECT_EQ((*log)[0], test::Cdb(expected.begin(), expected.end()));
}

TEST(ReadInquiry, TrimsBlanksAndFailsOnError) {
  std::vector<uint8_t> answer(96, 0);
  const std::string vendor = "PLEXTOR ", product = "DVDR   PX-716A  ";
  // Vendor and product are fixed-width fields padded with blanks: 8 characters from byte 8 and 16
  // from byte 16.
  std::copy(vendor.begin(), vendor.end(), answer.begin() + 8);
  std::copy(product.begin(), product.end(), answer.begin() + 16);
  ScsiDrive d = test::ScriptedDrive([&](const test::Cdb&, size_t) { return Good(answer); });
  std::string v, p;
  ASSERT_TRUE(ReadInquiry(d, v, p));
  EXPECT_EQ(v, "PLEXTOR");
  // Only the padding at the end goes; the three blanks inside the name stay.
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
        // Clipped at both ends: no more than was asked for, and no more than exists. The handler
        // holds whole by reference, so assigning to it later changes what the drive answers.
        return Good(std::vector<uint8_t>(whole.begin(), whole.begin() + std::min(bytes, whole.size())));
      },
      log);
  // The allocation length is known only after the header has been read, so the caller passes a way
  // to build the CDB instead of a finished one.
  const CdbForAllocation make = [](uint16_t allocation) {
    const auto c = ReadTocCdb(toc_format::kCdText, 0, allocation);
    return std::vector<uint8_t>(c.begin(), c.end());
  };
  std::vector<uint8_t> out;
  // The first command asks for the 4 header bytes. The 2-byte field there says 10 and does not
  // count itself, so the second command asks for 12.
  ASSERT_TRUE(ReadLengthPrefixed(d, make, 4, 2, 0xFFFF, out));
  EXPECT_EQ(out, whole);
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ(GetBe16((*log)[0], 7), 4);
  EXPECT_EQ(GetBe16((*log)[1], 7), 12);

  // A length field promising more than the drive then delivers: only what arrived is kept.
  whole = {0x01, 0x00, 9, 9};
  // The field says 256, so 258 bytes are promised, but 4 arrive. The result must shrink to those 4
  // and keep nothing of the 12 bytes left in out by the first read.
  ASSERT_TRUE(ReadLengthPrefixed(d, make, 4, 2, 0xFFFF, out));
  EXPECT_EQ(out.size(), 4u);

  ScsiDrive failing = test::ScriptedDrive([](const test::Cdb&, size_t) { return Check(5, 0x24); });
  EXPECT_FALSE(ReadLengthPrefixed(failing, make, 4, 2, 0xFFFF, out));
}

}  // namespace
}  // namespace kestrune::drive
