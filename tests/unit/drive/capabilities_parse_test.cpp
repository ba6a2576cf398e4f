// Parsers of the capability answers: mode page 2Ah in both header forms, features, the speed
// probe page, GET PERFORMANCE and the serial number page.
#include <gtest/gtest.h>

#include <algorithm>

#include "drive/bytes.hpp"
#include "drive/capabilities.hpp"

namespace kestrune::drive {
namespace {

// A page 2Ah of `length` (byte 1) with recognisable bits and two write speed descriptors; a
// shorter page is the full one cut after its length.
std::vector<uint8_t> Page2A(uint8_t length = 0x26) {
  std::vector<uint8_t> p(2 + 0x26, 0);
  p[0] = 0x2A;
  p[1] = length;
  p[2] = 0x0B;  // CD-R, CD-RW, DVD
  p[3] = 0x05;  // writes CD-R, test write
  p[4] = 0xC1;  // BUF, multi-session, audio play
  p[5] = 0x07;  // CD-DA, accurate stream, raw subchannel
  p[6] = 0x29;  // tray (1 << 5), eject, lock
  p[7] = 0x03;
  PutBe16(p, 8, 8448);
  PutBe16(p, 12, 2048);
  PutBe16(p, 14, 7056);
  PutBe16(p, 28, 4224);
  PutBe16(p, 30, 2);
  PutBe16(p, 32 + 2, 2816);
  PutBe16(p, 36 + 2, 4224);
  p.resize(std::min<size_t>(p.size(), 2 + length));
  p[1] = length;
  return p;
}

std::vector<uint8_t> With10ByteHeader(const std::vector<uint8_t>& pages, uint16_t blockDescriptorBytes = 0) {
  std::vector<uint8_t> r(8 + blockDescriptorBytes, 0);
  PutBe16(r, 6, blockDescriptorBytes);
  r.insert(r.end(), pages.begin(), pages.end());
  PutBe16(r, 0, static_cast<uint16_t>(r.size() - 2));
  return r;
}

std::vector<uint8_t> With6ByteHeader(const std::vector<uint8_t>& pages) {
  std::vector<uint8_t> r(4, 0);
  r.insert(r.end(), pages.begin(), pages.end());
  r[0] = static_cast<uint8_t>(r.size() - 1);
  return r;
}

TEST(ParseModePage2A, BothHeaderFormsGiveTheSameFields) {
  for (bool ten : {true, false}) {
    std::vector<uint8_t> other = {0x01, 0x02, 0xAA, 0xBB};  // an unrelated page walked over first
    std::vector<uint8_t> pages = other;
    const auto page = Page2A();
    pages.insert(pages.end(), page.begin(), page.end());
    const auto response = ten ? With10ByteHeader(pages) : With6ByteHeader(pages);
    DriveCapabilities c;
    ASSERT_TRUE(ParseModePage2A(response, ten, c)) << ten;
    EXPECT_TRUE(c.readsCdR && c.readsCdRw && c.readsDvd);
    EXPECT_TRUE(c.writesCdR && c.testWrite && !c.writesCdRw);
    EXPECT_TRUE(c.bufferUnderrunProtection && c.multiSession && c.digitalAudioPlay && !c.compositeOutput);
    EXPECT_TRUE(c.cdDaExtraction && c.accurateStream && c.rawSubchannel && !c.qChannelDeinterleaved);
    EXPECT_EQ(c.loadingMechanism, 1);
    EXPECT_TRUE(c.eject && c.lockMedia && !c.discChanger);
    EXPECT_TRUE(c.separateVolume && c.separateMute);
    EXPECT_EQ(c.maxReadSpeed, 8448u);
    EXPECT_EQ(c.bufferSize, 2048u);
    EXPECT_EQ(c.currentReadSpeed, 7056u);
    EXPECT_EQ(c.currentWriteSpeed, 4224u);
    EXPECT_EQ(c.writeSpeeds, (std::vector<uint32_t>{2816, 4224}));
    EXPECT_EQ(c.maxWriteSpeed, 4224);
  }
}

TEST(ParseModePage2A, SkipsBlockDescriptorsAndRejectsPagesThatDoNotFit) {
  DriveCapabilities c;
  EXPECT_TRUE(ParseModePage2A(With10ByteHeader(Page2A(), 8), true, c));
  EXPECT_EQ(c.maxReadSpeed, 8448u);

  auto cut = With10ByteHeader(Page2A());
  cut.resize(cut.size() - 3);  // transfer ended inside the page
  DriveCapabilities d;
  EXPECT_FALSE(ParseModePage2A(cut, true, d));
  EXPECT_EQ(d.maxReadSpeed, 0u);
  EXPECT_FALSE(ParseModePage2A(std::vector<uint8_t>(5, 0), true, d));
}

TEST(ParseModePage2A, ShortPageFillsOnlyWhatItHolds) {
  DriveCapabilities c;
  ASSERT_TRUE(ParseModePage2A(With10ByteHeader(Page2A(0x12)), true, c));  // an old MMC-1 page
  EXPECT_EQ(c.maxReadSpeed, 8448u);
  EXPECT_EQ(c.currentWriteSpeed, 0u);
  EXPECT_TRUE(c.writeSpeeds.empty());
  DriveCapabilities d;
  ASSERT_TRUE(ParseModePage2A(With10ByteHeader(Page2A(0x05)), true, d));
  EXPECT_TRUE(d.bufferUnderrunProtection);
  EXPECT_FALSE(d.accurateStream);  // byte 5 is only read from pages longer than 5
}

TEST(ParseFeature, PresentOnlyWhenTheDescriptorNamesIt) {
  std::vector<uint8_t> r(16, 0);
  PutBe32(r, 0, 12);
  PutBe16(r, 6, 0x0008);
  PutBe16(r, 8, 0x001E);
  r[11] = 4;
  r[12] = 0x01;
  FeatureAnswer a = ParseFeature(r, 0x001E);
  EXPECT_TRUE(a.present);
  EXPECT_EQ(a.currentProfile, 0x0008);
  ASSERT_EQ(a.data.size(), 4u);
  EXPECT_EQ(a.data[0], 0x01);
  EXPECT_FALSE(ParseFeature(r, 0x002D).present);
  PutBe32(r, 0, 4);  // header only: the drive lacks the feature
  EXPECT_FALSE(ParseFeature(r, 0x001E).present);
  r.resize(8);
  EXPECT_FALSE(ParseFeature(r, 0x001E).present);
  EXPECT_EQ(ParseFeature(r, 0x001E).currentProfile, 0x0008);
}

TEST(ParseProbeReadSpeed, FindsThePageAfterTheBlockDescriptors) {
  std::vector<uint8_t> r(64, 0);
  PutBe16(r, 6, 8);
  r[16] = 0x2A;
  PutBe16(r, 16 + 14, 1764);
  EXPECT_EQ(ParseProbeReadSpeed(r), 1764u);
  PutBe16(r, 6, 40);  // more block descriptors than the answer can hold
  EXPECT_FALSE(ParseProbeReadSpeed(r));
  PutBe16(r, 6, 0);
  EXPECT_FALSE(ParseProbeReadSpeed(r));  // no page 2Ah at byte 8
}

TEST(ParseWriteSpeedPerformance, CountsFromTheLengthAndTheBytes) {
  std::vector<uint8_t> r(8 + 16 * 3, 0);
  PutBe32(r, 0, 4 + 16 * 3);
  for (int i = 0; i < 3; ++i) {
    r[8 + 16 * i] = static_cast<uint8_t>(i);
    PutBe32(r, 8 + 16 * i + 12, i == 1 ? 0 : 1764u * (i + 1));
  }
  PerformanceAnswer a = ParseWriteSpeedPerformance(r);
  ASSERT_EQ(a.descriptors.size(), 3u);
  EXPECT_EQ(a.descriptors[2].writeSpeed, 5292u);
  EXPECT_EQ(a.descriptors[1].flags, 1);
  PutBe32(r, 0, 4 + 16 * 100);  // claims 100 descriptors; only 3 arrived
  EXPECT_EQ(ParseWriteSpeedPerformance(r).descriptors.size(), 3u);
  PutBe32(r, 0, 2);
  EXPECT_TRUE(ParseWriteSpeedPerformance(r).descriptors.empty());
}

TEST(ParseSerialNumberPage, LengthChecked) {
  std::vector<uint8_t> r = {0x05, 0x80, 0x00, 0x08, 'A', 'B', 'C', '1', '2', ' ', ' ', ' '};
  EXPECT_EQ(ParseSerialNumberPage(r), "ABC12");
  r[3] = 60;
  EXPECT_EQ(ParseSerialNumberPage(r), "");
  r[3] = 8;
  r[1] = 0x83;
  EXPECT_EQ(ParseSerialNumberPage(r), "");
  r = {0x05, 0x80, 0x00, 0x20, 'A'};  // says 32 bytes, sent 1
  EXPECT_EQ(ParseSerialNumberPage(r), "");
}

// Drive text is printed: a drive cannot steer the terminal through its names.
TEST(InquiryText, TrailingPaddingGoesAndControlsBecomeQuestionMarks) {
  const struct {
    std::string field;
    std::string text;
  } cases[] = {
      {"PLEXTOR ", "PLEXTOR"},
      {std::string("DVDR   PX-716A\0\0", 16), "DVDR   PX-716A"},
      {"EVIL\x1b[2J", "EVIL?[2J"},
      {"DRIVE\x07  ", "DRIVE?"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes(c.field.begin(), c.field.end());
    EXPECT_EQ(TrimInquiryText(bytes), c.text) << c.field;
  }
  const std::vector<uint8_t> serial = {0x05, 0x80, 0x00, 0x05, 'S', 0xC2, 0x9B, '1', ' '};
  EXPECT_EQ(ParseSerialNumberPage(serial), "S?1");
}

}  // namespace
}  // namespace kestrune::drive
