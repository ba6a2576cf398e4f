// TOC answers: track entries and their ends, sessions from the full TOC, and rejected answers.
#include <gtest/gtest.h>

#include "disc/toc_reader.hpp"
#include "drive/bytes.hpp"

namespace kestrune::disc {
namespace {

// One entry as it goes into a TOC answer. The tests fill it by position, so the field order
// matters: {0x04, 3, 51400} is a data track numbered 3 that starts at LBA 51400. The lead-out is
// an entry too, with number 0xAA.
struct Descriptor {
  uint8_t control;
  uint8_t number;
  uint32_t start;
};

// A READ TOC format 0 answer (LBA): descriptors in order, lead-out last.
std::vector<uint8_t> TocAnswer(uint8_t first, uint8_t last, const std::vector<Descriptor>& descriptors) {
  std::vector<uint8_t> r(4 + 8 * descriptors.size(), 0);
  // The length does not count its own two bytes: three descriptors make 28 bytes and a length of
  // 26.
  drive::PutBe16(r, 0, static_cast<uint16_t>(r.size() - 2));
  r[2] = first;
  r[3] = last;
  for (size_t j = 0; j < descriptors.size(); ++j) {
    // The high nibble is the ADR value 1, the low nibble the control bits: 0x04 marks data, 0x01
    // pre-emphasis on an audio track.
    r[4 + 8 * j + 1] = static_cast<uint8_t>(0x10 | descriptors[j].control);
    r[4 + 8 * j + 2] = descriptors[j].number;
    drive::PutBe32(r, 4 + 8 * j + 4, descriptors[j].start);
  }
  return r;
}

// A full TOC answer reduced to what the session map needs: in each 11-byte descriptor the session
// sits at byte 0 and the point at byte 3. All else after the length stays zero, the first and last
// session numbers in the header included.
std::vector<uint8_t> FullTocAnswer(const std::vector<std::pair<uint8_t, uint8_t>>& sessionAndPoint) {
  std::vector<uint8_t> r(4 + 11 * sessionAndPoint.size(), 0);
  drive::PutBe16(r, 0, static_cast<uint16_t>(r.size() - 2));
  for (size_t k = 0; k < sessionAndPoint.size(); ++k) {
    r[4 + 11 * k] = sessionAndPoint[k].first;
    r[4 + 11 * k + 3] = sessionAndPoint[k].second;
  }
  return r;
}

TEST(ParseToc, TwelveTrackAudioCd) {
  std::vector<Descriptor> d;
  for (uint8_t n = 1; n <= 12; ++n) d.push_back({0x00, n, uint32_t{n - 1u} * 15000});
  d[4].control = 0x01;  // pre-emphasis
  d.push_back({0x00, 0xAA, 180000});
  const ParsedToc toc = ParseToc(TocAnswer(1, 12, d), DefaultSessionMap());
  ASSERT_TRUE(toc.ok()) << toc.error;
  // An assertion that ends the test, since the loop below indexes twelve entries.
  ASSERT_EQ(toc.tracks.size(), 12u);
  EXPECT_EQ(toc.leadOut, 180000u);
  for (size_t i = 0; i < 12; ++i) {
    const TrackEntry& t = toc.tracks[i];
    EXPECT_EQ(t.number, i + 1);
    EXPECT_TRUE(t.audio && !t.data);
    EXPECT_EQ(t.session, 1);
    EXPECT_EQ(t.pregapStart, t.start);
    // Ends are inclusive: track 1 ends at 14999, one before track 2 at 15000. The last track has
    // no successor to index, so the lead-out gives its end, 179999.
    EXPECT_EQ(t.end, (i == 11 ? 180000u : toc.tracks[i + 1].start) - 1);
    EXPECT_EQ(t.preEmphasis, i == 4);
  }
}

TEST(ParseToc, EnhancedCdPutsTheDataTrackInSessionTwo) {
  const std::vector<Descriptor> d = {{0x00, 1, 0}, {0x00, 2, 20000}, {0x04, 3, 51400}, {0x04, 0xAA, 60000}};
  // Points 0xA0 and up are not track numbers. They stand among the real ones here to show that
  // they leave the sessions of tracks 1 to 3 alone.
  const SessionMap sessions = ParseFullTocSessions(
      FullTocAnswer({{1, 0xA0}, {1, 0xA1}, {1, 0xA2}, {1, 1}, {1, 2}, {2, 0xA0}, {2, 3}, {2, 0xB0}}));
  const ParsedToc toc = ParseToc(TocAnswer(1, 3, d), sessions);
  ASSERT_TRUE(toc.ok()) << toc.error;
  ASSERT_EQ(toc.tracks.size(), 3u);
  EXPECT_TRUE(toc.tracks[2].data);
  EXPECT_FALSE(toc.tracks[2].audio);
  EXPECT_EQ(toc.tracks[2].session, 2);
  EXPECT_EQ(toc.tracks[1].session, 1);
  EXPECT_EQ(toc.tracks[1].end, 51399u);  // the gap between sessions counts to the last audio track
}

TEST(ParseToc, RejectsMalformedAnswers) {
  std::vector<Descriptor> hundred;
  for (uint32_t n = 1; n <= 99; ++n) hundred.push_back({0, static_cast<uint8_t>(n), n * 300});
  hundred.push_back({0, 100, 100 * 300});
  hundred.push_back({0, 0xAA, 101 * 300});
  // Takes tracks 1 to 99 without entry 100 and the lead-out, then gets its own lead-out at 30000,
  // so the accepted and the refused list differ at the track limit.
  std::vector<Descriptor> ninetyNine(hundred.begin(), hundred.begin() + 99);
  ninetyNine.push_back({0, 0xAA, 100 * 300});

  auto truncated = TocAnswer(1, 2, {{0, 1, 0}, {0, 2, 1000}, {0, 0xAA, 2000}});
  // Drops the start address of the lead-out, while the header still announces 26 bytes.
  truncated.resize(truncated.size() - 4);
  auto lengthTooShort = TocAnswer(1, 2, {{0, 1, 0}, {0, 2, 1000}, {0, 0xAA, 2000}});
  // A length of 10 covers the two track numbers and one descriptor, though all three are in the
  // buffer.
  drive::PutBe16(lengthTooShort, 0, 10);

  // The two accepted rows keep the checks from being too strict: 99 tracks are allowed, and a disc
  // may start at track 5. A lead-out equal to the last start (both 5000) is refused, as that track
  // would hold no sector.
  const struct {
    const char* name;
    std::vector<uint8_t> answer;
    bool ok;
  } cases[] = {
      {"99 tracks", TocAnswer(1, 99, ninetyNine), true},
      {"100 tracks", TocAnswer(1, 100, hundred), false},
      {"last below first", TocAnswer(3, 2, {{0, 1, 0}, {0, 0xAA, 2000}}), false},
      {"data length 1", {0x00, 0x01, 0x01, 0x01}, false},
      {"header only", {0x00, 0x02}, false},
      {"descriptors cut off", truncated, false},
      {"data length short of the descriptors", lengthTooShort, false},
      {"starts not ascending", TocAnswer(1, 2, {{0, 1, 5000}, {0, 2, 1000}, {0, 0xAA, 9000}}), false},
      {"lead-out before last track", TocAnswer(1, 1, {{0, 1, 5000}, {0, 0xAA, 5000}}), false},
      // The numbers are those of the header, in order: no lead-out number, gap or repeat inside.
      {"0xAA inside the list", TocAnswer(1, 3, {{0, 1, 0}, {0, 0xAA, 1000}, {0, 3, 2000}, {0, 0xAA, 3000}}),
       false},
      {"number skipped", TocAnswer(1, 2, {{0, 1, 0}, {0, 3, 1000}, {0, 0xAA, 2000}}), false},
      {"number repeated", TocAnswer(1, 2, {{0, 1, 0}, {0, 1, 1000}, {0, 0xAA, 2000}}), false},
      {"first track 0", TocAnswer(0, 1, {{0, 0, 0}, {0, 1, 1000}, {0, 0xAA, 2000}}), false},
      {"last track 100", TocAnswer(99, 100, {{0, 99, 0}, {0, 100, 1000}, {0, 0xAA, 2000}}), false},
      {"first track 5", TocAnswer(5, 6, {{0, 5, 0}, {0, 6, 1000}, {0, 0xAA, 2000}}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseToc(c.answer, DefaultSessionMap()).ok(), c.ok) << c.name;
}

TEST(ParseFullTocSessions, StaysInsideLengthAndBytes) {
  auto answer = FullTocAnswer({{2, 1}, {3, 2}, {4, 3}});
  // Track 3 is in the buffer but outside the length, so it must keep the default session 1.
  drive::PutBe16(answer, 0, 2 + 22);  // the length covers only two descriptors
  SessionMap m = ParseFullTocSessions(answer);
  EXPECT_EQ(m[1], 2);
  EXPECT_EQ(m[2], 3);
  EXPECT_EQ(m[3], 1);
  // The five bytes left of the second descriptor still include its session (byte 0) and point
  // (byte 3). Track 2 must stay in session 1 all the same: a descriptor counts whole or not at
  // all.
  answer.resize(4 + 11 + 5);  // the second descriptor cut off by the transfer
  // The length now claims far more than arrived, so only the buffer size can stop the parser.
  drive::PutBe16(answer, 0, 0xFFFF);
  m = ParseFullTocSessions(answer);
  EXPECT_EQ(m[1], 2);
  EXPECT_EQ(m[2], 1);
  EXPECT_EQ(ParseFullTocSessions({}).at(50), 1);
}

TEST(ParseToc, RefusalNamesTheWrongNumber) {
  const ParsedToc toc = ParseToc(TocAnswer(1, 3, {{0, 1, 0}, {0, 0xAA, 1000}, {0, 3, 2000}, {0, 0xAA, 3000}}),
                                 DefaultSessionMap());
  // 170 is 0xAA in decimal. Entries count from 1, and the expected number follows from the
  // header's first track.
  EXPECT_EQ(toc.error, "TOC entry 2 is numbered 170 instead of 2");
  EXPECT_TRUE(toc.tracks.empty());
}

// The limit is 99:59:74 as an LBA: (99 * 60 + 59) * 75 + 74 = 449999 frames, less the 150 before
// LBA 0, gives 449849. That address itself is accepted for the lead-out. Ordering faults name the
// earlier of the two entries, even when a track start is itself beyond the limit.
TEST(ParseToc, RefusesAddressesNoCdHoldsAndNamesThem) {
  const struct {
    const char* name;
    std::vector<uint8_t> answer;
    std::string error;  // empty: accepted
  } cases[] = {
      {"lead-out at 99:59:74", TocAnswer(1, 1, {{0, 1, 0}, {0, 0xAA, 449849}}), ""},
      {"lead-out one frame later", TocAnswer(1, 1, {{0, 1, 0}, {0, 0xAA, 449850}}),
       "the lead-out at LBA 449850 lies beyond what a CD can hold (the last address is LBA 449849, "
       "99:59:74)"},
      {"lead-out at 2^31 - 1", TocAnswer(1, 1, {{0, 1, 0}, {0, 0xAA, 0x7FFFFFFF}}),
       "the lead-out at LBA 2147483647 lies beyond what a CD can hold (the last address is LBA 449849, "
       "99:59:74)"},
      {"a track there, lead-out before it", TocAnswer(1, 2, {{0, 1, 0}, {0, 2, 0x7FFFFFFF}, {0, 0xAA, 9000}}),
       "track 2 starts at LBA 2147483647, not before the lead-out at LBA 9000"},
      {"tracks out of order", TocAnswer(1, 3, {{0, 1, 0}, {0, 2, 5000}, {0, 3, 1000}, {0, 0xAA, 9000}}),
       "track 2 starts at LBA 5000, not before track 3 at LBA 1000"},
  };
  for (const auto& c : cases) {
    const ParsedToc toc = ParseToc(c.answer, DefaultSessionMap());
    EXPECT_EQ(toc.error, c.error) << c.name;
    if (!c.error.empty()) {
      EXPECT_TRUE(toc.tracks.empty()) << c.name;
    }
  }
}

// Without a full TOC, the session information's last-session descriptor places the tracks.
TEST(ParseLastSession, FirstTrackOfTheLastSession) {
  // Twelve bytes, hence length 10: the session numbers at bytes 2 and 3, then one descriptor with
  // its track number at byte 6 and its start in the last four bytes.
  auto info = [](uint8_t first, uint8_t last, uint8_t track) {
    return std::vector<uint8_t>{0, 10, first, last, 0, 0x14, track, 0, 0, 0, 0x2F, 0x00};
  };
  const auto two = ParseLastSession(info(1, 2, 3));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->session, 2);
  EXPECT_EQ(two->firstTrack, 3u);
  // The first track of the last session is the boundary: tracks 1 and 2 map to session 1, track 3
  // and all later numbers to session 2.
  const SessionMap m = SessionMapFromLastSession(*two);
  EXPECT_EQ(m[1], 1);
  EXPECT_EQ(m[2], 1);
  EXPECT_EQ(m[3], 2);
  EXPECT_EQ(m[99], 2);
  EXPECT_TRUE(MapsSeveralSessions(m));
  EXPECT_FALSE(MapsSeveralSessions(DefaultSessionMap()));

  auto lengthShort = info(1, 2, 3);
  // Length 4 ends after byte 5, before the track number, although all twelve bytes are present.
  drive::PutBe16(lengthShort, 0, 4);
  const struct {
    const char* name;
    std::vector<uint8_t> answer;
  } refused[] = {
      {"header only", {0, 2, 1, 2}},
      {"length short of the descriptor", lengthShort},
      {"track 0", info(1, 2, 0)},
      {"lead-out number", info(1, 2, 0xAA)},
      {"last session below the first", info(2, 1, 3)},
      {"session 0", info(0, 0, 1)},
  };
  for (const auto& c : refused) EXPECT_FALSE(ParseLastSession(c.answer)) << c.name;
}

// The four header bytes are enough, even when the length announces more: sessions 1 to 2 give 2 -
// 1 + 1 = 2. Reversed numbers give no value rather than a count of 0.
TEST(ParseSessionCount, LastMinusFirstPlusOne) {
  EXPECT_EQ(ParseSessionCount(std::vector<uint8_t>{0, 10, 1, 2}), 2);
  EXPECT_FALSE(ParseSessionCount(std::vector<uint8_t>{0, 10, 2, 1}));
  EXPECT_FALSE(ParseSessionCount(std::vector<uint8_t>{0, 10}));
}

}  // namespace
}  // namespace kestrune::disc
