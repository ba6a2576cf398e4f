// What the drive says about itself: INQUIRY and its serial number page, mode page 2Ah through
// MODE SENSE(10) and (6), GET CONFIGURATION features and profiles, GET PERFORMANCE write speeds,
// and the commands a profile rejects.
#include <gtest/gtest.h>

#include "emu_test_support.hpp"

namespace kestrune::test {
namespace {

// Shared by the serial number, mode page and write speed tests, which hard-code values taken from
// it: nine serial characters, three write speeds and the slot loader bits. The speeds stand
// slowest first here, while the answers are expected fastest first, so the tests also prove the
// reordering.
const char* kPlextor = R"({"drive": {"vendor": "PLEXTOR", "product": "DVDR   PX-716A", "revision": "1.11",
    "serial": "PX716A123", "maxReadSpeed": 40, "readSpeeds": [4, 8, 16, 24, 40], "bufferKB": 8192,
    "loading": "slot", "accurateStream": false, "rawSubchannel": true, "qDeinterleaved": false,
    "writes": {"dvd": true, "speeds": [4, 16, 48]}}})";

// The short names check the fixed field widths of 8, 16 and 4 characters: "ABC" must arrive with
// five blanks after it. ProductName() is expected to drop that padding and join vendor and product
// with a single blank.
TEST(Inquiry, StandardDataPaddedWithBlanks) {
  auto drive = LoadJson(R"({"drive": {"vendor": "ABC", "product": "CD-ROM X", "revision": "9"}})");
  auto device = drive->OpenDevice();
  const Answer a = Send(*device, {0x12, 0x00, 0x00, 0x00, 0x60, 0x00}, 96);
  ASSERT_TRUE(a.Good());
  ASSERT_EQ(a.data.size(), 96u);
  // The low five bits are the SCSI peripheral device type, and 5 is a CD/DVD device.
  EXPECT_EQ(a.data[0] & 0x1F, 5);
  EXPECT_EQ(std::string(a.data.begin() + 8, a.data.begin() + 16), "ABC     ");
  EXPECT_EQ(std::string(a.data.begin() + 16, a.data.begin() + 32), "CD-ROM X        ");
  EXPECT_EQ(std::string(a.data.begin() + 32, a.data.begin() + 36), "9   ");
  EXPECT_EQ(device->ProductName(), "ABC CD-ROM X");
  // Byte 4 asks for 0x24 = 36 bytes while the buffer still holds 96, so the command's own limit
  // must decide the length.
  EXPECT_EQ(Send(*device, {0x12, 0x00, 0x00, 0x00, 0x24, 0x00}, 96).data.size(), 36u) << "allocation length";
}

TEST(Inquiry, SerialNumberPageOnlyWhenTheProfileHasOne) {
  auto with = LoadJson(kPlextor)->OpenDevice();
  // Bit 0 of byte 1 asks for a vital product data page instead of the standard data, and byte 2
  // names it.
  const Answer a = Send(*with, {0x12, 0x01, 0x80, 0x00, 0x40, 0x00}, 64);
  ASSERT_TRUE(a.Good());
  EXPECT_EQ(a.data[1], 0x80);
  // The page length counts the serial alone. "PX716A123" has 9 characters, so the text fills bytes
  // 4 to 12.
  ASSERT_EQ(a.data[3], 9);
  EXPECT_EQ(std::string(a.data.begin() + 4, a.data.begin() + 13), "PX716A123");
  EXPECT_EQ(with->ProductName(), "PLEXTOR DVDR   PX-716A");

  auto without = LoadJson("{}")->OpenDevice();
  const Answer b = Send(*without, {0x12, 0x01, 0x80, 0x00, 0x40, 0x00}, 64);
  // Key 5 with 24h/00h is an illegal request for an invalid field in the command: without a serial
  // the page is refused, not answered empty.
  EXPECT_EQ(b.Key(), 5);
  EXPECT_EQ(b.Asc(), 0x24);
  EXPECT_EQ(b.Ascq(), 0x00);
}

// Page 2Ah from the start of the page (byte 0 = page code).
std::vector<uint8_t> Page2A(const Answer& a, size_t header) {
  // The header is 8 bytes for MODE SENSE(10) and 4 for MODE SENSE(6). The cut is right only when
  // no block descriptor follows the header, and the answer must be at least that long, or the
  // iterator range is invalid.
  return {a.data.begin() + header, a.data.end()};
}

// Sets a speed first, then reads the page through both commands and compares them, so the field
// checks on the 10-byte form hold for the 6-byte form too.
TEST(ModeSense, Page2AFromTheProfileInBothForms) {
  auto drive = LoadJson(kPlextor);
  auto device = drive->OpenDevice();
  // 3000 kB/s lies between 16 * 176 = 2816 and 24 * 176 = 4224, and the lower listed speed is
  // taken. This must come before MODE SENSE, because bytes 14-15 of the page are checked for it.
  ASSERT_TRUE(SetSpeed(*device, 3000).Good());  // settles on 16x
  const Answer ten = Send(*device, {0x5A, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00}, 255);
  ASSERT_TRUE(ten.Good());
  EXPECT_EQ(ten.data[0], 0) << "the 10-byte header's length fits one byte";
  // The length field leaves out its own two bytes: 8 header + 32 page + 3 * 4 descriptor bytes
  // make 52, so it holds 50.
  EXPECT_EQ(Be16At(ten.data, 0) + 2u, ten.data.size());
  EXPECT_EQ(Be16At(ten.data, 6), 0) << "no block descriptors";
  const std::vector<uint8_t> p = Page2A(ten, 8);
  EXPECT_EQ(p[0] & 0x3F, 0x2A);
  // The page length leaves out the page code and itself: 44 bytes in all give 42.
  ASSERT_EQ(p[1] + 2u, p.size());
  EXPECT_EQ(p[2] & 0x03, 0x03) << "reads CD-R and CD-RW";
  EXPECT_EQ(p[2] & 0x08, 0x08) << "reads DVD";
  EXPECT_EQ(p[3] & 0x17, 0x17) << "writes CD-R, CD-RW, DVD, test write";
  EXPECT_EQ(p[4] & 0x80, 0x80) << "buffer underrun protection";
  // Bit 0 is CD-DA and bit 2 is R-W. Bits 1 and 3 stay clear because the profile sets
  // accurateStream and qDeinterleaved to false, which gives 1 + 4 = 5.
  EXPECT_EQ(p[5] & 0x0F, 0x05) << "CD-DA, not accurate, R-W, not de-interleaved";
  EXPECT_EQ(p[6] >> 5, 5) << "slot";
  EXPECT_EQ(Be16At(p, 8), 40 * 176);
  EXPECT_EQ(Be16At(p, 12), 8192);
  EXPECT_EQ(Be16At(p, 14), 16 * 176);
  // Bytes 30-31 count the write speed descriptors, which start at byte 32. Each takes 4 bytes with
  // the speed in its last two, so the three speeds stand at 34, 38 and 42.
  ASSERT_EQ(Be16At(p, 30), 3);
  EXPECT_EQ(Be16At(p, 28), 48 * 176);
  EXPECT_EQ(Be16At(p, 32 + 2), 48 * 176) << "write speed descriptors, fastest first";
  EXPECT_EQ(Be16At(p, 32 + 4 + 2), 16 * 176);
  EXPECT_EQ(Be16At(p, 32 + 8 + 2), 4 * 176);

  const Answer six = Send(*device, {0x1A, 0x08, 0x2A, 0x00, 0xFF, 0x00}, 255);  // no block descriptor
  ASSERT_TRUE(six.Good());
  // The one-byte length leaves out only itself: 4 header + 44 page bytes give 47.
  EXPECT_EQ(six.data[0] + 1u, six.data.size());
  EXPECT_EQ(Page2A(six, 4), p);

  // The speed probe's short read: allocation 64 cuts the page.
  const Answer probe = Send(*device, {0x5A, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00}, 64);
  ASSERT_EQ(probe.data.size(), 52u);  // 8 + 32 + 3 descriptors
  // An allocation of 0x10 = 16 is below the full 52 bytes, so the header and the first 8 bytes of
  // the page remain.
  const Answer cut = Send(*device, {0x5A, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}, 64);
  EXPECT_EQ(cut.data.size(), 16u);

  EXPECT_EQ(Send(*device, {0x5A, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00}, 255).Asc(), 0x24)
      << "a page the drive does not have";
}

// 55 write speeds are the most page 2Ah can carry: its length byte and MODE SENSE(6)'s one-byte
// mode data length must still hold the page.
TEST(ModeSense, TheLongestWriteSpeedListFitsBothHeaders) {
  std::string list;
  // Builds "1, 2, ..., 55", with no comma before the first number so that the JSON array is valid.
  for (int x = 1; x <= 55; ++x) list += (x > 1 ? ", " : "") + std::to_string(x);
  auto device = LoadJson(R"({"drive": {"writes": {"speeds": [)" + list + "]}}}")->OpenDevice();
  // Bytes 7-8 allow 0x012C = 300 bytes, enough for the whole answer of 8 + 32 + 220 = 260.
  const Answer ten = Send(*device, {0x5A, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x2C, 0x00}, 300);
  ASSERT_TRUE(ten.Good());
  ASSERT_EQ(ten.data.size(), 8u + 32 + 4 * 55);
  const std::vector<uint8_t> p = Page2A(ten, 8);
  EXPECT_EQ(p[1] + 2u, p.size());
  EXPECT_EQ(Be16At(p, 30), 55);
  // Descriptor 55 starts at 32 + 54 * 4 = 248 and its speed at 250. It is 1x, which is 176.
  EXPECT_EQ(Be16At(p, 32 + 54 * 4 + 2), 176) << "the slowest last";
  const Answer six = Send(*device, {0x1A, 0x00, 0x2A, 0x00, 0xFF, 0x00}, 255);
  ASSERT_TRUE(six.Good());
  // The page is 32 + 220 = 252 bytes, so the length is 4 + 252 - 1 = 255, the largest a byte can
  // hold; a 56th speed would need 259. The whole answer is 256 bytes against an allocation of 255,
  // which is why the length field is checked and not the data size.
  EXPECT_EQ(six.data[0], 4u + p.size() - 1) << "the mode data length counts the whole page";
}

TEST(ModeSense, ReadOnlyDriveHasNoWriteSpeeds) {
  auto device = LoadJson(R"({"drive": {"writes": false}})")->OpenDevice();
  const Answer a = Send(*device, {0x5A, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00}, 255);
  const std::vector<uint8_t> p = Page2A(a, 8);
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(p[4] & 0x80, 0);
  EXPECT_EQ(Be16At(p, 30), 0);
  const Answer perf = Send(*device, {0xAC, 0x04, 0, 0, 0, 0, 0, 0, 0x02, 0x08, 0x03, 0x00}, 520);
  ASSERT_TRUE(perf.Good());
  // A length of 4 covers just the rest of the 8-byte header. Having no speeds is a good answer
  // without descriptors, not an error.
  EXPECT_EQ(Be32At(perf.data, 0), 4u);
}

// A feature is present when the answer is longer than its header and names it at bytes 8-9.
bool FeaturePresent(platform::Device& device, uint16_t feature, uint8_t* firstDataByte = nullptr) {
  // Request type 2 in byte 1 asks for the single feature named in bytes 2-3.
  const Answer a = Send(
      device,
      {0x46, 0x02, static_cast<uint8_t>(feature >> 8), static_cast<uint8_t>(feature), 0, 0, 0, 0, 64, 0}, 64);
  // The length counts what follows its own four bytes: 4 more header bytes, then the descriptor.
  // Requiring at least 12 means a descriptor of 8 bytes or more, so bytes 8-9 and 12 exist when
  // they are read. A feature with fewer than 4 data bytes would therefore count as absent.
  if (!a.Good() || Be32At(a.data, 0) <= 11 || Be16At(a.data, 8) != feature) return false;
  if (firstDataByte != nullptr) *firstDataByte = a.data[12];
  return true;
}

TEST(GetConfiguration, SingleFeaturesAndCurrentProfile) {
  struct Case {
    const char* json;
    uint16_t profile;
    // Each flag is the expected presence of one feature, except cdText, which is a bit inside the
    // CD Read feature.
    bool tao, sao, bdRead, bdWrite, underrun, cdText;
  };
  // The first row fixes the defaults and the others change a few fields each. Turning writes off
  // removes track-at-once, session-at-once and underrun protection together, while BD reading and
  // BD writing are switched apart. With no disc the profile becomes 0, yet the features stay,
  // since they describe the drive.
  const Case cases[] = {
      {"{}", 0x0008, true, true, false, false, true, true},
      {R"({"disc": {"profile": "CD-R"}, "drive": {"cdTextReading": false}})", 0x0009, true, true, false,
       false, true, false},
      {R"({"disc": {"profile": "CD-RW"}, "drive": {"writes": false, "reads": {"bd": true}}})", 0x000A, false,
       false, true, false, false, true},
      {R"({"drive": {"writes": {"tao": false, "bd": true, "bufferUnderrunProtection": false}}})", 0x0008,
       false, true, false, true, false, true},
      {R"({"disc": {"present": false}})", 0x0000, true, true, false, false, true, true},
  };
  for (const Case& c : cases) {
    auto device = LoadJson(c.json)->OpenDevice();
    const Answer core = Send(*device, {0x46, 0x02, 0x00, 0x01, 0, 0, 0, 0, 64, 0}, 64);
    ASSERT_TRUE(core.Good()) << c.json;
    // Bytes 6-7 of the header hold the current profile, so a request for any feature would show
    // it.
    EXPECT_EQ(Be16At(core.data, 6), c.profile) << c.json;
    EXPECT_EQ(FeaturePresent(*device, 0x002D), c.tao) << c.json;
    EXPECT_EQ(FeaturePresent(*device, 0x002E), c.sao) << c.json;
    EXPECT_EQ(FeaturePresent(*device, 0x0040), c.bdRead) << c.json;
    EXPECT_EQ(FeaturePresent(*device, 0x0041), c.bdWrite) << c.json;
    EXPECT_EQ(FeaturePresent(*device, 0x0107), c.underrun) << c.json;
    uint8_t cdRead = 0;
    ASSERT_TRUE(FeaturePresent(*device, 0x001E, &cdRead)) << c.json;
    EXPECT_EQ((cdRead & 0x01) != 0, c.cdText) << c.json;
    const Answer absent = Send(*device, {0x46, 0x02, 0x01, 0x23, 0, 0, 0, 0, 64, 0}, 64);
    ASSERT_TRUE(absent.Good());
    EXPECT_EQ(Be32At(absent.data, 0), 4u) << "an unknown feature gives the header alone";
  }
}

// Walks the whole feature list by its own length bytes, then repeats the walk with request type 1,
// where each feature returned must have its current bit set.
TEST(GetConfiguration, AllFeaturesListProfilesInOrder) {
  auto device = LoadJson(R"({"disc": {"profile": "CD-R"}})")->OpenDevice();
  const Answer a = Send(*device, {0x46, 0x00, 0x00, 0x00, 0, 0, 0, 0x04, 0x00, 0}, 1024);
  ASSERT_TRUE(a.Good());
  ASSERT_EQ(Be32At(a.data, 0) + 4, a.data.size());
  uint16_t previous = 0;
  bool first = true;
  // Features start after the 8-byte header. Byte 3 of each gives its data length without the
  // 4-byte descriptor header, hence the added 4.
  for (size_t at = 8; at + 4 <= a.data.size(); at += 4u + a.data[at + 3]) {
    const uint16_t code = Be16At(a.data, at);
    // The first code may be 0x0000, which is not greater than the starting value of previous, so
    // the first comparison is skipped. From then on the order is strict, which also rules out
    // duplicates.
    if (!first) {
      EXPECT_GT(code, previous);
    }
    first = false;
    previous = code;
    if (code == 0x0000) {
      int current = 0;
      // The profile list has 4-byte entries: the code in two bytes, then a byte whose bit 0 marks
      // the current one. Exactly one entry may be marked, and it must be the disc's CD-R profile.
      for (size_t p = at + 4; p < at + 4 + a.data[at + 3]; p += 4) {
        if (a.data[p + 2] & 1) {
          ++current;
          EXPECT_EQ(Be16At(a.data, p), 0x0009);
        }
      }
      EXPECT_EQ(current, 1);
    }
  }
  // Only the current features from 0x001E on.
  const Answer cur = Send(*device, {0x46, 0x01, 0x00, 0x1E, 0, 0, 0, 0x04, 0x00, 0}, 1024);
  ASSERT_TRUE(cur.Good());
  for (size_t at = 8; at + 4 <= cur.data.size(); at += 4u + cur.data[at + 3]) {
    EXPECT_GE(Be16At(cur.data, at), 0x001E);
    EXPECT_TRUE(cur.data[at + 2] & 1);
  }
}

TEST(GetPerformance, WriteSpeedDescriptors) {
  auto device = LoadJson(kPlextor)->OpenDevice();
  const Answer a = Send(*device, {0xAC, 0x04, 0, 0, 0, 0, 0, 0, 0x02, 0x08, 0x03, 0x00}, 520);
  ASSERT_TRUE(a.Good());
  const uint32_t length = Be32At(a.data, 0);
  // The length is 4 + 3 * 16 = 52, as it leaves out its own four bytes; the whole answer is 56.
  ASSERT_EQ((length - 4) / 16, 3u);
  ASSERT_EQ(a.data.size(), length + 4);
  std::vector<uint32_t> speeds;
  // The write speed is the last 4 bytes of a 16-byte descriptor, so it is read at 20, 36 and 52.
  for (size_t i = 0; i < 3; ++i) speeds.push_back(Be32At(a.data, 8 + 16 * i + 12));
  EXPECT_EQ(speeds, (std::vector<uint32_t>{48 * 176, 16 * 176, 4 * 176}));
  // Bytes 8-9 are a number of descriptors, not of bytes: one gives 8 + 16 = 24 bytes.
  EXPECT_EQ(Send(*device, {0xAC, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x03, 0x00}, 520).data.size(), 24u)
      << "at most the number of descriptors asked for";
  EXPECT_EQ(Send(*device, {0xAC, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x07, 0x00}, 520).Asc(), 0x24);
}

// A list entry can be an opcode, a command name in either letter case, or one form of a command. A
// command rejected whole answers 0x20, invalid opcode. A rejected form answers 0x24, invalid
// field, and the other forms of that command keep working, as the TOC and INQUIRY rows show.
TEST(Reject, CommandsByOpcodeAndByName) {
  // The raw string needs its own delimiter, because the text MODE SENSE(10) followed by a quote
  // would end a plain one.
  auto device =
      LoadJson(R"j({"drive": {"serial": "S1", "reject": ["0x46", "GET PERFORMANCE", "MODE SENSE(10)",
      "read toc format 2", "INQUIRY VPD", "SEEK(10)"]}})j")
          ->OpenDevice();
  struct Case {
    std::vector<uint8_t> cdb;
    size_t bytes;
    bool good;
    uint8_t asc;
  };
  const Case cases[] = {
      {{0x46, 0x02, 0x00, 0x01, 0, 0, 0, 0, 64, 0}, 64, false, 0x20},
      {{0xAC, 0x04, 0, 0, 0, 0, 0, 0, 0x02, 0x08, 0x03, 0x00}, 520, false, 0x20},
      {{0x5A, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00}, 255, false, 0x20},
      {{0x1A, 0x00, 0x2A, 0x00, 0xFF, 0x00}, 255, true, 0},
      {{0x43, 0x00, 0x02, 0, 0, 0, 0, 0x08, 0x00, 0}, 2048, false, 0x24},
      {{0x43, 0x00, 0x00, 0, 0, 0, 0, 0x03, 0x24, 0}, 804, true, 0},
      {{0x12, 0x01, 0x80, 0x00, 0x40, 0x00}, 64, false, 0x24},
      {{0x12, 0x00, 0x00, 0x00, 0x60, 0x00}, 96, true, 0},
      {{0x2B, 0, 0, 0, 0, 10, 0, 0, 0, 0}, 0, false, 0x20},
      {{0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false, 0x20},  // no such command at all
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.bytes);
    // The command goes straight to the device so that the raw sense bytes can be checked. A case
    // with no data must say so in its direction.
    const auto r = device->PassThrough(
        {c.cdb, data, c.bytes ? platform::DataDirection::FromDevice : platform::DataDirection::None});
    // A rejected command still reached the drive: the system call succeeds and only the SCSI
    // status reports the refusal.
    ASSERT_TRUE(r.osOk);
    EXPECT_EQ(r.scsiStatus == 0, c.good) << std::hex << int{c.cdb[0]};
    if (!c.good) {
      // 0x70 is fixed-format sense for the current command. The additional length of 10 after the
      // first 8 bytes makes 18 in all, which covers the code at byte 12.
      EXPECT_EQ(r.sense[0], 0x70);
      EXPECT_EQ(r.sense[2] & 0x0F, 5);
      EXPECT_EQ(r.sense[7], 10);
      EXPECT_EQ(r.sense[12], c.asc) << std::hex << int{c.cdb[0]};
    }
  }
}

}  // namespace
}  // namespace kestrune::test
