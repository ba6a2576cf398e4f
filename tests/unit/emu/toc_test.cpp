// The lead-in as the drive reports it: READ TOC formats 0, 1, 2 and 5 of a one-session disc, an
// Enhanced CD and a disc whose track 1 starts late; READ SUB-CHANNEL MCN and ISRC.
#include <gtest/gtest.h>

#include "emu_test_support.hpp"

namespace kestrune::test {
namespace {

// Carries one control flag on each of the first two tracks, so that a mixed-up track order shows
// in the control values as well as in the addresses.
const char* kOneSession = R"({"disc": {"sessions": [{"tracks": [
    {"length": 1000, "preEmphasis": true}, {"length": 2000, "pregap": 150, "copyPermitted": true},
    {"length": 500}]}]}})";
const char* kEnhancedCd = R"({"disc": {"sessions": [
    {"tracks": [{"length": 1000}, {"length": 1200}]},
    {"tracks": [{"type": "data", "length": 3000}]}]}})";
// Track 1 starts at 2250, so everything after it shifts: track 2 at 3250 and the lead-out at 4050.
const char* kLateFirstTrack = R"({"disc": {"firstTrackStart": 2250, "hiddenAudio": {"kind": "music"},
    "sessions": [{"tracks": [{"length": 1000}, {"length": 800}]}]}})";

// The three vectors run in parallel with one element for each track, and none may be empty, as the
// tests call back() on them. Sessions must be in ascending order, because the last element is
// taken as the number of sessions.
struct TocCase {
  const char* name;
  const char* json;
  std::vector<int64_t> starts;  // INDEX 01 of each track
  // The low four bits of the TOC control field: 0x01 is pre-emphasis, 0x02 copying permitted and
  // 0x04 a data track.
  std::vector<uint8_t> controls;
  int64_t leadOut;
  std::vector<int> sessions;  // per track
};

class TocFormats : public ::testing::TestWithParam<TocCase> {};

TEST_P(TocFormats, Format0InLbaAndMsf) {
  const TocCase& c = GetParam();
  auto drive = LoadJson(c.json);
  auto device = drive->OpenDevice();
  const Answer a = ReadToc(*device, 0, 0, false, 804);
  ASSERT_TRUE(a.Good());
  const size_t n = c.starts.size();
  // One 8-byte descriptor for each track and one for the lead-out. The 804 bytes asked for hold
  // the largest TOC: 4 + 8 * (99 + 1).
  ASSERT_EQ(a.data.size(), 4 + 8 * (n + 1));
  EXPECT_EQ(Be16At(a.data, 0), 2 + 8 * (n + 1));
  EXPECT_EQ(a.data[2], 1);
  EXPECT_EQ(a.data[3], n);
  for (size_t i = 0; i <= n; ++i) {
    const size_t at = 4 + 8 * i;
    // The high half of the byte is ADR 1, a position entry. The lead-out has no flags of its own
    // and repeats the last track's.
    EXPECT_EQ(a.data[at + 1], 0x10 | (i < n ? c.controls[i] : c.controls.back())) << i;
    EXPECT_EQ(a.data[at + 2], i < n ? i + 1 : 0xAA);
    EXPECT_EQ(static_cast<int32_t>(Be32At(a.data, at + 4)), i < n ? c.starts[i] : c.leadOut) << i;
  }
  const Answer msf = ReadToc(*device, 0, 0, true, 804);
  ASSERT_TRUE(msf.Good());
  for (size_t i = 0; i <= n; ++i) {
    // MSF time counts from 150 frames before LBA 0, at 75 frames a second and 4500 a minute. Track
    // 2 of the first disc, at 1150, becomes 1300 frames, which is 00:17:25.
    const int64_t frames = (i < n ? c.starts[i] : c.leadOut) + 150;
    const size_t at = 4 + 8 * i + 4;
    EXPECT_EQ(msf.data[at + 1], frames / 4500);
    EXPECT_EQ(msf.data[at + 2], frames / 75 % 60);
    EXPECT_EQ(msf.data[at + 3], frames % 75);
  }
  // 0xAA as the starting track asks for the lead-out alone, so its descriptor comes first, right
  // after the 4-byte header.
  const Answer leadOutOnly = ReadToc(*device, 0, 0xAA, false, 12);
  ASSERT_TRUE(leadOutOnly.Good());
  EXPECT_EQ(leadOutOnly.data[6], 0xAA);
  EXPECT_EQ(static_cast<int32_t>(Be32At(leadOutOnly.data, 8)), c.leadOut);
}

TEST_P(TocFormats, Format1SessionsAndFormat2FullToc) {
  const TocCase& c = GetParam();
  auto drive = LoadJson(c.json);
  auto device = drive->OpenDevice();
  const int sessions = c.sessions.back();
  const Answer info = ReadToc(*device, 1, 0, false, 12);
  ASSERT_TRUE(info.Good());
  EXPECT_EQ(info.data[2], 1);
  EXPECT_EQ(info.data[3], sessions);
  size_t firstOfLast = 0;
  while (c.sessions[firstOfLast] != sessions) ++firstOfLast;
  // Format 1 names the first track of the last session. For the Enhanced CD the search stops at
  // index 2, so track 3 and its start of 13600 are expected.
  EXPECT_EQ(info.data[6], firstOfLast + 1);
  EXPECT_EQ(static_cast<int32_t>(Be32At(info.data, 8)), c.starts[firstOfLast]);

  const Answer full = ReadToc(*device, 2);
  ASSERT_TRUE(full.Good());
  const size_t end = Be16At(full.data, 0) + 2u;
  ASSERT_EQ(end, full.data.size());
  EXPECT_EQ(full.data[3], sessions);
  std::vector<int> seenTracks(c.starts.size(), 0);
  int a0 = 0, a2 = 0, b0 = 0;
  // Full TOC entries take 11 bytes: session, ADR and control, track number, point, a running time,
  // then the point's own time in bytes 8 to 10.
  for (size_t at = 4; at + 11 <= end; at += 11) {
    const uint8_t* d = full.data.data() + at;
    const int session = d[0];
    const uint8_t point = d[3];
    // This format gives times even without the MSF flag, so they are turned back into LBA:
    // 03:03:25 is 183 * 75 + 25 = 13750 frames, less 150 gives 13600.
    const int64_t p = (d[8] * 60 + d[9]) * 75 + d[10] - 150;
    // Points 1 to 99 are tracks. The bound is asserted before the point is used as an index, and
    // counting the hits lets the check after the loop find missing and repeated tracks alike.
    if (point >= 1 && point <= 99) {
      ASSERT_LE(point, c.starts.size());
      EXPECT_EQ(session, c.sessions[point - 1u]) << "track " << int{point};
      EXPECT_EQ(p, c.starts[point - 1u]);
      EXPECT_EQ(d[1] & 0x0F, c.controls[point - 1u]);
      ++seenTracks[point - 1u];
    } else if (point == 0xA0) {
      ++a0;
    } else if (point == 0xA2) {
      ++a2;
      // Each session has its own lead-out entry, but the case holds only the disc's final one, so
      // the others are merely counted.
      if (session == sessions) {
        EXPECT_EQ(p, c.leadOut);
      }
    } else if (point == 0xB0) {
      ++b0;
      EXPECT_EQ(d[1] >> 4, 5);
    }
  }
  EXPECT_EQ(seenTracks, std::vector<int>(c.starts.size(), 1));
  EXPECT_EQ(a0, sessions);
  EXPECT_EQ(a2, sessions);
  // A B0 entry points on to a following session, so every session but the last has one.
  EXPECT_EQ(b0, sessions - 1);
}

// The name given in each case becomes part of the test's name, so it may hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Discs, TocFormats,
    ::testing::Values(
        // Track 2's pregap belongs to track 1's range in the TOC: track 2 starts at 1000 + 150.
        TocCase{"OneSession", kOneSession, {0, 1150, 3150}, {0x01, 0x02, 0x00}, 3650, {1, 1, 1}},
        // The data session starts 11,400 frames after the audio session's lead-out (2200).
        TocCase{
            "EnhancedCd", kEnhancedCd, {0, 1000, 2200 + 11400}, {0x00, 0x00, 0x04}, 13600 + 3000, {1, 1, 2}},
        TocCase{"LateFirstTrack", kLateFirstTrack, {2250, 3250}, {0x00, 0x00}, 4050, {1, 1}}),
    [](const ::testing::TestParamInfo<TocCase>& param) { return param.param.name; });

TEST(Toc, RejectsATrackBeyondTheLastAndAnswersNotReadyWithoutDisc) {
  auto drive = LoadJson(kOneSession);
  auto device = drive->OpenDevice();
  const Answer beyond = ReadToc(*device, 0, 4, false, 804);
  EXPECT_EQ(beyond.Key(), 5);
  EXPECT_EQ(beyond.Asc(), 0x24);
  const Answer fromTwo = ReadToc(*device, 0, 2, false, 804);
  ASSERT_TRUE(fromTwo.Good());
  // Tracks 2 and 3 and the lead-out remain, which makes three descriptors.
  EXPECT_EQ(fromTwo.data.size(), 4u + 8 * 3);
  EXPECT_EQ(fromTwo.data[6], 2);
  // The allocation length cuts the answer; the length field still gives the whole.
  const Answer header = ReadToc(*device, 0, 0, false, 4);
  ASSERT_EQ(header.data.size(), 4u);
  EXPECT_EQ(Be16At(header.data, 0), 2 + 8 * 4);

  auto empty = LoadJson(R"({"disc": {"present": false}})");
  auto none = empty->OpenDevice();
  const Answer a = ReadToc(*none, 0, 0, false, 804);
  EXPECT_EQ(a.Key(), 2);
  EXPECT_EQ(a.Asc(), 0x3A);
  std::array<uint8_t, 804> toc{};
  EXPECT_FALSE(none->ReadOsToc(toc));
}

TEST(Toc, OsTocIsFormat0WithLbaAddresses) {
  auto drive = LoadJson(kEnhancedCd);
  auto device = drive->OpenDevice();
  std::array<uint8_t, 804> toc{};
  ASSERT_TRUE(device->ReadOsToc(toc));
  const Answer a = ReadToc(*device, 0, 0, false, 804);
  // Only the bytes of the READ TOC answer are compared; the rest of the fixed 804-byte buffer is
  // left unchecked.
  EXPECT_TRUE(std::equal(a.data.begin(), a.data.end(), toc.begin()));
}

// A pack as read back: its type, track, character position and 12 text bytes.
struct TextPack {
  uint8_t type;
  uint8_t track;
  // How many characters of the first string in the pack already stood in earlier packs.
  uint8_t position;
  std::string text;
};

// The packs of a format 5 answer, after checking each one's CRC and sequence number.
std::vector<TextPack> CheckedPacks(const std::vector<uint8_t>& d) {
  std::vector<TextPack> packs;
  uint8_t sequence = 0;
  for (size_t at = 4; at + 18 <= d.size(); at += 18, ++sequence) {
    // The checksum covers the first 16 bytes of the 18-byte pack and is stored inverted, high byte
    // first.
    EXPECT_EQ(static_cast<uint16_t>(~QCrc(d.data() + at, 16)), Be16At(d, at + 16)) << "pack at " << at;
    EXPECT_EQ(d[at + 2], sequence);
    // The explicit length of 12 keeps NUL characters, which end and pad the titles.
    packs.push_back({d[at], d[at + 1], d[at + 3], std::string(reinterpret_cast<const char*>(d.data() + at + 4), 12)});
  }
  return packs;
}

// Reads in two steps, as a host does: 4 bytes to learn the length, then exactly that much. The
// length leaves out its own two bytes but counts two more header bytes, so the packs take length -
// 2.
std::vector<uint8_t> CdTextOf(const std::string& json) {
  auto drive = LoadJson(json);
  auto device = drive->OpenDevice();
  const Answer header = ReadToc(*device, 5, 0, false, 4);
  EXPECT_TRUE(header.Good());
  const uint16_t length = Be16At(header.data, 0);
  EXPECT_EQ((length - 2) % 18, 0);
  const Answer a = ReadToc(*device, 5, 0, false, static_cast<uint16_t>(length + 2));
  EXPECT_EQ(a.data.size(), length + 2u);
  return a.data;
}

// %PACKS% stands where a further disc member may go. Its replacement is either empty or a whole
// member with its trailing comma; otherwise the JSON is invalid.
constexpr const char* kTitledDisc = R"({"disc": {"title": "Night Songs", "performer": "The Virtuals", %PACKS%
    "sessions": [{"tracks": [{"length": 300, "title": "Opening"}, {"length": 300, "title": "Exactly12chr"},
    {"length": 300, "title": "A much longer title than a pack"}]}]}})";

std::string TitledDisc(const std::string& packs) {
  std::string json = kTitledDisc;
  json.replace(json.find("%PACKS%"), 7, packs);
  return json;
}

// As pressed discs carry them: the titles back to back, each ended by a NUL, every pack naming the
// track of its first character and how many characters of that title came before (up to 15).
TEST(CdText, StandardPacksChainTheStringsBackToBack) {
  const std::vector<TextPack> packs = CheckedPacks(CdTextOf(TitledDisc("")));
  // Counted with their NULs the titles take 12 + 8 + 13 + 32 = 65 characters. The length must be
  // passed, since a plain C string would stop at the first NUL.
  const std::string titles = std::string("Night Songs\0Opening\0Exactly12chr\0A much longer title than a pack\0", 65);
  std::string stream;
  size_t at = 0;
  for (const TextPack& p : packs) {
    if (p.type != 0x80) continue;
    // The pack's first character belongs to the string that holds stream position `at`.
    const size_t stringStart = titles.rfind('\0', at == 0 ? 0 : at - 1);
    const size_t begin = at == 0 || stringStart == std::string::npos ? 0 : stringStart + 1;
    // The NULs before the string's start give its track number, because the album title comes
    // first as track 0.
    const int track = static_cast<int>(std::count(titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(begin), '\0'));
    EXPECT_EQ(p.track, track) << "pack at stream position " << at;
    EXPECT_EQ(p.position, std::min<size_t>(at - begin, 15)) << "pack at stream position " << at;
    stream += p.text;
    at += 12;
  }
  ASSERT_GE(stream.size(), titles.size());
  EXPECT_EQ(stream.substr(0, titles.size()), titles);
  EXPECT_EQ(stream.find_first_not_of('\0', titles.size()), std::string::npos) << "only the last pack is filled up";
  // 65 characters round up to 72, which is six packs with 7 NULs of filling.
  EXPECT_EQ(stream.size(), (titles.size() + 11) / 12 * 12) << "no pack of padding in between";
  // Performers: only the album has one, the tracks' are empty strings.
  std::string performers;
  for (const TextPack& p : packs) {
    if (p.type == 0x81) performers += p.text;
  }
  // "The Virtuals" has 12 characters. Four of the NULs end the album's string and the three empty
  // track strings; the fifth is already padding.
  EXPECT_EQ(performers.substr(0, 17), std::string("The Virtuals\0\0\0\0\0", 17));
}

// A disc file may ask for every string padded to packs of its own, as some writers made them.
TEST(CdText, PaddedPacksStartEveryStringInAPackOfItsOwn) {
  const std::vector<TextPack> packs = CheckedPacks(CdTextOf(TitledDisc(R"("cdTextPacks": "padded",)")));
  // Joining the text by track works only because no pack holds parts of two strings here.
  // "Exactly12chr" fills its pack and needs a second one for its NUL, and the 31-character title
  // takes three.
  std::map<int, std::string> titles;
  for (const TextPack& p : packs) {
    if (p.type == 0x80) titles[p.track] += p.text;
  }
  const std::map<int, std::string> expected = {{0, std::string("Night Songs\0", 12)},
                                               {1, std::string("Opening\0\0\0\0\0", 12)},
                                               {2, std::string("Exactly12chr") + std::string(12, '\0')},
                                               {3, std::string("A much longer title than a pack") + std::string(5, '\0')}};
  EXPECT_EQ(titles, expected);
  EXPECT_NE(emu::LoadVirtualDriveFromJson(R"({"disc": {"cdTextPacks": "chained"}})", "t", ".").error.find("cdTextPacks"),
            std::string::npos);
}

// The two cases must stay distinct: a drive unable to read CD-Text fails the command, while a disc
// without any gives a good answer whose length of 2 covers just the rest of the header.
TEST(CdText, DriveWithoutCdTextReadingRefusesFormat5AndADiscWithoutTextHasNoPacks) {
  auto noReading = LoadJson(R"({"drive": {"cdTextReading": false}, "disc": {"title": "X"}})");
  EXPECT_EQ(ReadToc(*noReading->OpenDevice(), 5, 0, false, 4).Key(), 5);
  auto noText = LoadJson("{}");
  const Answer a = ReadToc(*noText->OpenDevice(), 5, 0, false, 4);
  ASSERT_TRUE(a.Good());
  EXPECT_EQ(Be16At(a.data, 0), 2);
}

TEST(SubChannel, IsrcAndMcnFormats) {
  auto drive = LoadJson(R"({"disc": {"mcn": "0724384260910", "sessions": [{"tracks": [
      {"length": 300, "isrc": "USXYZ0100001"}, {"length": 300}]}]}})");
  auto device = drive->OpenDevice();
  // Byte 2 asks for Q sub-channel data, byte 3 picks the format (3 is ISRC, 2 is MCN) and byte 6
  // names the track.
  const Answer isrc = Send(*device, {0x42, 0x02, 0x40, 0x03, 0, 0, 1, 0, 0x18, 0}, 24);
  ASSERT_TRUE(isrc.Good());
  EXPECT_EQ(isrc.data[4], 0x03);
  EXPECT_EQ(isrc.data[6], 1);
  EXPECT_TRUE(isrc.data[8] & 0x80) << "TCVal";
  EXPECT_EQ(std::string(isrc.data.begin() + 9, isrc.data.begin() + 21), "USXYZ0100001");
  // Track 2 exists but has no ISRC, so the command succeeds with the valid bit clear. Track 7 is
  // not on the disc, so the request itself is refused.
  const Answer none = Send(*device, {0x42, 0x02, 0x40, 0x03, 0, 0, 2, 0, 0x18, 0}, 24);
  ASSERT_TRUE(none.Good());
  EXPECT_FALSE(none.data[8] & 0x80);
  const Answer missing = Send(*device, {0x42, 0x02, 0x40, 0x03, 0, 0, 7, 0, 0x18, 0}, 24);
  EXPECT_EQ(missing.Key(), 5);
  const Answer mcn = Send(*device, {0x42, 0x02, 0x40, 0x02, 0, 0, 0, 0, 0x18, 0}, 24);
  ASSERT_TRUE(mcn.Good());
  EXPECT_TRUE(mcn.data[8] & 0x80) << "MCVal";
  EXPECT_EQ(std::string(mcn.data.begin() + 9, mcn.data.begin() + 22), "0724384260910");
}

TEST(SubChannel, CurrentPositionFollowsTheLastRead) {
  auto drive = LoadJson(kOneSession);
  auto device = drive->OpenDevice();
  // The read comes first because the position reported is wherever the previous command left the
  // head.
  ASSERT_TRUE(ReadCd(*device, 1100, 1).Good());  // track 2's pregap, 50 frames before INDEX 01
  const Answer a = Send(*device, {0x42, 0x00, 0x40, 0x01, 0, 0, 0, 0, 0x10, 0}, 16);
  ASSERT_TRUE(a.Good());
  EXPECT_EQ(a.data[6], 2);
  // Index 0 marks the pregap, which already belongs to track 2 here although the TOC starts that
  // track at 1150.
  EXPECT_EQ(a.data[7], 0);
  EXPECT_EQ(Be32At(a.data, 8), 1101u) << "the head has moved past the sector read";
  // The relative address counts up to INDEX 01 and is negative before it: 1101 - 1150 = -49, hence
  // the signed cast.
  EXPECT_EQ(static_cast<int32_t>(Be32At(a.data, 12)), -49);
}

}  // namespace
}  // namespace kestrune::test
