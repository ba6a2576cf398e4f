// AccurateRip identifiers, identifier strings, dBAR paths and track checksums, against values
// published by the database's users (reference dBAR files named by their identifiers, checksums
// asserted by other projects' test suites) and the Enhanced CD example of the database's rules.
#include "identity/accuraterip.hpp"

#include <gtest/gtest.h>

#include "identity_test_support.hpp"
#include "support/paths.hpp"

namespace kestrune::identity {
namespace {

using test::MakeAudioToc;
using test::MakeToc;
using test::ReadFileBytes;

// Worked through for dBAR-002: id1 adds the starts and the lead-out, 0 + 22365 + 39615 = 61980 =
// 0xf21c. Id2 weighs each by its position, with a start of 0 taken as 1: 1 * 1 + 22365 * 2 + 39615
// * 3 = 163576 = 0x27ef8. The last field carries the disc's length in its middle bytes, 39615 / 75
// = 528 = 0x210 seconds, and the track count, 2, in its low byte.
TEST(AccurateRipDiscIds, MatchTheIdentifiersOfPublishedDiscs) {
  const struct {
    const char* source;
    std::vector<uint32_t> starts;
    uint32_t leadOut;
    const char* expected;
  } cases[] = {
      {"whipper dBAR-002", {0, 22365}, 39615, "002-0000f21c-00027ef8-05021002"},
      {"whipper kings-single.cue / dBAR-011",
       {0, 17811, 36292, 51543, 68850, 84167, 99297, 113200, 126763, 149822, 166858},
       191961,
       "011-0010e284-009228a3-9809ff0b"},
      {"ARver single-track disc / dBAR-001", {0}, 279037, "001-000441fd-000883fb-020e8801"},
      {"libarcstk test TOC / dBAR-015",
       {33, 5225, 7390, 23380, 35608, 49820, 69508, 87733, 106333, 139495, 157863, 198495, 213368, 225320,
        234103},
       253038,
       "015-001b9178-014be24e-b40d2d0f"},
  };
  for (const auto& c : cases) {
    // Comparing the formatted string checks the zero padding, the lower-case digits and the
    // decimal track count along with the numbers.
    EXPECT_EQ(AccurateRipIdString(AccurateRipDiscIdsOf(MakeAudioToc(c.starts, c.leadOut))), c.expected)
        << c.source;
  }
}

TEST(AccurateRipDiscIds, EnhancedCdCountsAudioTracksWithTheWholeDiscsLeadOut) {
  const disc::DiscToc toc = test::EnhancedCdExample();
  const AccurateRipDiscIds ids = AccurateRipDiscIdsOf(toc);
  // The leading count is decimal and covers the ten audio tracks. The length inside the last
  // field, 0x1160 = 4448 seconds, runs on to the lead-out behind the data track.
  EXPECT_EQ(AccurateRipIdString(ids), "010-00164419-00b9f6e2-9e11600b");
  EXPECT_EQ(ids.cddbId & 0xFF, 11u) << "the CDDB field counts the data track";
}

TEST(AccurateRipDiscIds, FirstDataTrackIsLeftOutAndAudioTracksAreRenumbered) {
  // Mixed mode: data track 1, audio tracks 2 and 3. The database sees a two-track disc whose
  // tracks are numbered 1 and 2.
  const disc::DiscToc mixed = MakeToc({{0, false}, {30000}, {45000}}, 60000);
  const AccurateRipDiscIds ids = AccurateRipDiscIdsOf(mixed);
  EXPECT_EQ(ids.trackCount, 2);
  EXPECT_EQ(ids.id1, 30000u + 45000u + 60000u);
  // Renumbered, id2 is 300,000. With the data track kept as number 1 it would be 1 * 1 + 30000 * 2
  // + 45000 * 3 + 60000 * 4 = 435,001. Id1 cannot tell the two apart, because a start of 0 adds
  // nothing to it.
  EXPECT_EQ(ids.id2, 30000u * 1 + 45000u * 2 + 60000u * 3);
  // The CDDB field keeps all three tracks, so its low byte differs from trackCount on such a disc.
  EXPECT_EQ(ids.cddbId & 0xFF, 3u);
}

// Id1 adds the start of 0 unchanged and gives 0 + 1000 + 2000 = 3000. Id2 lifts it to 1 before
// weighing, so the sum is 1 + 2000 + 6000 = 8001 and not 8000.
TEST(AccurateRipDiscIds, TrackAtLbaZeroCountsOneInId2) {
  const AccurateRipDiscIds ids = AccurateRipDiscIdsOf(MakeAudioToc({0, 1000}, 2000));
  EXPECT_EQ(ids.id1, 3000u);
  EXPECT_EQ(ids.id2, 1u * 1 + 1000u * 2 + 2000u * 3);
}

TEST(AccurateRipDiscIds, DiscWithoutAudioHasNoIdentifiers) {
  const AccurateRipDiscIds ids = AccurateRipDiscIdsOf(MakeToc({{0, false}}, 5000));
  EXPECT_EQ(ids.trackCount, 0);
  // The lead-out of 5000 must not be added when there is no audio track, or a data disc would get
  // an id1 that looks usable.
  EXPECT_EQ(ids.id1, 0u);
}

TEST(AccurateRipTracks, LastAudioTrackOfEnhancedCdEndsBeforeTheSessionGap) {
  const std::vector<AccurateRipTrack> tracks = AccurateRipTracks(test::EnhancedCdExample());
  // An assertion, because the checks below index up to tracks[9].
  ASSERT_EQ(tracks.size(), 10u);
  EXPECT_EQ(tracks[0].end, 12617u);
  EXPECT_EQ(tracks[9].start, 247305u);
  // Ends are exclusive sector numbers. The last audio track stops 11,400 sectors before 281585, at
  // 270185, and is therefore 22,880 sectors long. Taking 281585 itself would draw the gap into the
  // track and change its checksum.
  EXPECT_EQ(tracks[9].end, 281585u - 11400u);
  EXPECT_EQ(tracks[9].position, 10u);
}

// The accepted form is three decimal digits from 001 to 099 and three groups of eight hexadecimal
// digits, joined by hyphens: 3 + 8 + 8 + 8 + 3 = 30 characters. Either letter case is read, and
// nothing may follow the last digit.
TEST(AccurateRipIdString, ParsesOnlyTheExactPattern) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"011-0010e284-009228a3-9809ff0b", true},
      {"099-009fc8d0-224410e4-6308d763", true},
      {"011-0010E284-009228A3-9809FF0B", true},
      {"11-0010e284-009228a3-9809ff0b", false},    // shorter than 30 characters
      {"000-0010e284-009228a3-9809ff0b", false},   // no tracks
      {"100-0010e284-009228a3-9809ff0b", false},   // more than 99 tracks
      {"011-0010e284-009228a3-9809ff0", false},    // a field too short
      {"011-0010e284-009228a3-9809ff0bb", false},  // trailing text
      {"011-0010e28g-009228a3-9809ff0b", false},   // not hexadecimal
      {"011_0010e284-009228a3-9809ff0b", false},
      {"0x1-0010e284-009228a3-9809ff0b", false},
      {"011-0010e284-009228a3-9809ff0b/../x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAccurateRipIdString(c.text).has_value(), c.valid) << c.text;
  const auto ids = ParseAccurateRipIdString("011-0010e284-009228a3-9809ff0b");
  ASSERT_TRUE(ids);
  // The first field is read as decimal, so "011" is 11 and not 0x11 = 17, while the other three
  // are hexadecimal.
  EXPECT_EQ(*ids, (AccurateRipDiscIds{11, 0x0010e284, 0x009228a3, 0x9809ff0b}));
}

TEST(DbarPath, FilesUnderTheLowestThreeDigitsOfId1LeastSignificantFirst) {
  // Id1 ends in the digits 2, 8, 4, so the directories are 4, 8, 2. The path starts with a slash,
  // ready to follow a server's base address.
  EXPECT_EQ(DbarPath({11, 0x0010e284, 0x009228a3, 0x9809ff0b}),
            "/accuraterip/4/8/2/dBAR-011-0010e284-009228a3-9809ff0b.bin");
  // Small identifiers keep their leading zeros in the file name, and the directories still come
  // from the end of id1: b3c gives c, 3, b.
  EXPECT_EQ(DbarPath({3, 0x00000b3c, 0x1, 0x2}),
            "/accuraterip/c/3/b/dBAR-003-00000b3c-00000001-00000002.bin");
}

// ---- Track checksums ----

// Frames of value 1 at every position: the v1 checksum is the sum of the counted multipliers.
uint32_t SumOfPositions(uint64_t from, uint64_t to) {
  // A frame at 0-based position p has multiplier p + 1, so the range [from, to) covers multipliers
  // from + 1 to `to`. For [2939, 2940) this is (2940 * 2941 - 2939 * 2940) / 2 = 2940, the one
  // frame left when both ends are cut. The work is done in 64 bits and cut to 32 at the end, which
  // matches a checksum that wraps.
  return static_cast<uint32_t>((to * (to + 1) - from * (from + 1)) / 2);
}

TEST(AccurateRipTrackCrc, LeavesOutTheDatabasesFramesAtTheDiscsEnds) {
  const size_t frames = 10 * 588;
  std::vector<uint8_t> ones(frames * 4, 0);
  // Only the lowest byte of each little-endian 32-bit frame is set, which gives the frame the
  // value 1.
  for (size_t k = 0; k < frames; ++k) ones[4 * k] = 1;
  const struct {
    bool first, last;
    uint64_t from, to;  // counted 0-based positions [from, to)
  } cases[] = {
      {false, false, 0, frames},
      {true, false, 2939, frames},  // the first counted frame has multiplier 2,940
      {false, true, 0, frames - 2940},
      {true, true, 2939, frames - 2940},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccurateRipTrackCrc(ones, c.first, c.last), SumOfPositions(c.from, c.to))
        << "first " << c.first << " last " << c.last;
  }
  // A track shorter than the frames left out sums nothing.
  EXPECT_EQ(AccurateRipTrackCrc(std::span(ones).first(2000 * 4), true, true), 0u);
}

// Frames written as (left, right) sample pairs.
std::vector<uint8_t> Frames(const std::vector<std::pair<int16_t, int16_t>>& pairs) {
  // The left sample is written first and so lands in the low half of the 32-bit frame: {7, 0}
  // becomes the bytes 07 00 00 00.
  std::vector<uint8_t> bytes;
  for (const auto& [left, right] : pairs) {
    for (const int16_t sample : {left, right}) {
      // The unsigned copy keeps the bit pattern of a negative sample, so -1 is written as FF FF
      // and the shift below brings in zeros.
      const auto u = static_cast<uint16_t>(sample);
      bytes.push_back(static_cast<uint8_t>(u & 0xFF));
      bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
  }
  return bytes;
}

TEST(AccurateRipTrackCrc, SumsSmallFrameSequencesByPosition) {
  // A middle track counts every frame: sum of (1-based position) × (right << 16 | left).
  const struct {
    const char* name;
    std::vector<uint8_t> frames;
    uint32_t crc;
  } cases[] = {
      {"no frames", {}, 0},
      {"one left sample", Frames({{7, 0}}), 7},
      {"one right sample is the high half", Frames({{0, 1}}), 0x10000},
      {"positions weigh the frames", Frames({{1, 0}, {2, 0}, {3, 0}}), 1 * 1 + 2 * 2 + 3 * 3},
      {"a negative sample is its 16-bit pattern", Frames({{-1, 0}}), 0xFFFF},
      {"both halves negative", Frames({{0, 0}, {-1, -1}}), 2 * 0xFFFFFFFFu},  // wraps to 0xFFFFFFFE
      {"products wrap modulo 2^32", Frames({{0, 0}, {0, 0}, {0, -32768}}), 3u * 0x80000000u},
      {"an incomplete last frame is ignored", {5, 0, 0, 0, 9, 9}, 5},
  };
  for (const auto& c : cases) {
    // Both flags are false because a sequence this short would otherwise fall wholly within the
    // frames left out and sum to 0.
    EXPECT_EQ(AccurateRipTrackCrc(c.frames, false, false), c.crc) << c.name;
  }
}

TEST(AccurateRipTrackCrc, SingleTrackDiscCountsFromMultiplier2940) {
  // 5,881 frames: the first 2,939 and the last 2,940 are left out, leaving positions 2,940 and
  // 2,941 (0-based 2,939 and 2,940).
  std::vector<std::pair<int16_t, int16_t>> pairs(5881, {0, 0});
  // The two frames just outside the counted range hold large values, so a limit that is off by one
  // frame in either direction changes the sum.
  pairs[2938] = {100, 100};  // the last frame left out at the start
  pairs[2939] = {1, 0};
  pairs[2940] = {2, 0};
  pairs[2941] = {100, 100};  // the first frame left out at the end
  const std::vector<uint8_t> frames = Frames(pairs);
  EXPECT_EQ(AccurateRipTrackCrc(frames, true, true), 2940u * 1 + 2941u * 2);
  // V2 also adds the high 32 bits of each 64-bit product. These products are far below 2^32, so
  // nothing is added and both versions give 2940 + 5882 = 8822.
  EXPECT_EQ(AccurateRipTrackCrcV2(frames, true, true), 2940u * 1 + 2941u * 2);
}

std::vector<uint8_t> WavSamples(const std::string& relative) {
  std::vector<uint8_t> bytes = ReadFileBytes(test::ReferenceDataPath(relative));
  // Drops a 44-byte WAV header so that frame 0 is the first audio frame. Any other header length
  // would shift every multiplier, which is why the callers check the size that remains.
  if (bytes.size() > 44) bytes.erase(bytes.begin(), bytes.begin() + 44);
  return bytes;
}

TEST(AccurateRipTrackCrc, MatchesArverSampleInEveryPosition) {
  KESTRUNE_REQUIRE_REFERENCE_DATA();
  const std::vector<uint8_t> audio = WavSamples("audio/arver/sample.wav");
  // One second of audio, which is exactly 75 sectors of 588 frames.
  ASSERT_EQ(audio.size(), 44100u * 4);
  // ARver tests/checksums_test.py: as track 1 of 1, 1 of 99, 10 of 99, 99 of 99.
  const struct {
    bool first, last;
    uint32_t v1, v2;
  } cases[] = {
      {true, true, 0xf43f9174, 0x0ae7c6f9},
      {true, false, 0x9d6c90ec, 0xb775893e},
      {false, false, 0x3c8dd1d2, 0x56bba272},
      {false, true, 0x9360d25a, 0xaa2de02d},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccurateRipTrackCrc(audio, c.first, c.last), c.v1) << "first " << c.first << " last " << c.last;
    EXPECT_EQ(AccurateRipTrackCrcV2(audio, c.first, c.last), c.v2)
        << "first " << c.first << " last " << c.last;
  }
  const std::vector<uint8_t> silence = WavSamples("audio/arver/silence.wav");
  EXPECT_EQ(AccurateRipTrackCrc(silence, true, true), 0u);
  EXPECT_EQ(AccurateRipTrackCrcV2(silence, false, false), 0u);
}

TEST(AccurateRipTrackCrc, MatchesLibarcstkMiddleTrack) {
  KESTRUNE_REQUIRE_REFERENCE_DATA();
  const std::vector<uint8_t> audio =
      ReadFileBytes(test::ReferenceDataPath("audio/libarcstk/calculation-test-01.bin"));
  // These are 196,608 frames, no whole number of sectors, so the checksum must not depend on
  // sector-sized input.
  ASSERT_EQ(audio.size(), 786432u);
  EXPECT_EQ(AccurateRipTrackCrc(audio, false, false), 0x8fe8d29bu);
  EXPECT_EQ(AccurateRipTrackCrcV2(audio, false, false), 0xd15bb487u);
}

TEST(AccurateRipTrackCrc, MatchesMorituriTrackLayouts) {
  KESTRUNE_REQUIRE_REFERENCE_DATA();
  const std::vector<uint8_t> audio = WavSamples("audio/morituri/track.wav");
  ASSERT_EQ(audio.size(), 10u * 2352);
  // track-single.cue: 4 tracks of 2, 2, 2 and 4 sectors in one file.
  const uint32_t sectors[] = {2, 2, 2, 4};
  // Track 1 has 2 * 588 = 1,176 frames and track 4 has 2,352. Both are shorter than what is left
  // out at their end of the disc, so they sum to 0. The middle tracks count in full.
  const uint32_t single[] = {0x00000000, 0x793fa868, 0x8dd37c26, 0x00000000};
  size_t at = 0;
  for (int t = 0; t < 4; ++t) {
    // A view into the file without a copy; `at` is a byte offset and takes the values 0, 4704,
    // 9408 and 14112.
    const auto track = std::span(audio).subspan(at, sectors[t] * 2352);
    EXPECT_EQ(AccurateRipTrackCrc(track, t == 0, t == 3), single[t]) << "track " << t + 1;
    at += sectors[t] * 2352;
  }
  // track-separate.cue: the whole file is each of the 4 tracks.
  const uint32_t separate[] = {0xd60e55e1, 0xd63dc2d2, 0xd63dc2d2, 0x7271db39};
  // Tracks 2 and 3 share one value because a middle track's number does not enter the checksum,
  // only whether it is first or last.
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(AccurateRipTrackCrc(audio, t == 0, t == 3), separate[t]) << "track " << t + 1;
}

// The CUETools test image: tracks at sectors 13, 68 and 99, end at 136.
struct CueToolsImage {
  std::vector<uint8_t> audio;
  // The fourth entry is the end of the image and not a track. TrackAt reads entry t + 1 for the
  // length, so t may run from 0 to 2.
  static constexpr uint32_t kStarts[4] = {13, 68, 99, 136};

  // Track t's frames under a read offset, silence outside the image.
  std::vector<uint8_t> TrackAt(int t, int32_t offset) const {
    // Signed 64-bit arithmetic, since a negative offset moves the window back: track 1 starts at
    // frame 13 * 588 = 7644, and offset -1 starts it at 7643.
    const int64_t first = int64_t{kStarts[t]} * 588 + offset;
    const int64_t frames = int64_t{kStarts[t + 1] - kStarts[t]} * 588;
    std::vector<uint8_t> out(static_cast<size_t>(frames) * 4, 0);
    for (int64_t k = 0; k < frames; ++k) {
      const int64_t p = first + k;
      // The test for a negative position must come before the cast to size_t, which would turn it
      // into a huge number. Skipped frames keep the zeros `out` was filled with.
      if (p < 0 || static_cast<size_t>(p) * 4 + 4 > audio.size()) continue;
      std::copy_n(audio.begin() + p * 4, 4, out.begin() + k * 4);
    }
    return out;
  }
};

TEST(AccurateRipTrackCrc, MatchesCueToolsImageAtOffsetZeroAndShifted) {
  KESTRUNE_REQUIRE_REFERENCE_DATA();
  CueToolsImage image{ReadFileBytes(test::ReferenceDataPath("audio/cuetools/seed2314_136sectors.raw"))};
  ASSERT_EQ(image.audio.size(), 136u * 2352);
  // CUETools AccurateRipVerifyTest.cs.
  const uint32_t v1[] = {0xde27c0ee, 0x83437168, 0xdfac96ee};
  const uint32_t v2[] = {0xedba04d2, 0x882ff830, 0xe4f488b3};
  for (int t = 0; t < 3; ++t) {
    const auto track = image.TrackAt(t, 0);
    EXPECT_EQ(AccurateRipTrackCrc(track, t == 0, t == 2), v1[t]) << "track " << t + 1;
    EXPECT_EQ(AccurateRipTrackCrcV2(track, t == 0, t == 2), v2[t]) << "track " << t + 1;
  }
  const struct {
    int track;
    int32_t offset;
    uint32_t v1;
  } shifted[] = {
      {0, -1, 0x075fdb5b}, {0, 99, 0x75bb77e4}, {1, -3, 0x5a98449a},
      {1, 11, 0x7e06f48c}, {2, -4, 0x5aab2d70}, {2, 55, 0x11f7893d},
  };
  for (const auto& s : shifted) {
    // The first and last flags belong to the track and stay the same under an offset; the frames
    // left out are counted from the start and end of the shifted window.
    EXPECT_EQ(AccurateRipTrackCrc(image.TrackAt(s.track, s.offset), s.track == 0, s.track == 2), s.v1)
        << "track " << s.track + 1 << " offset " << s.offset;
  }
}

}  // namespace
}  // namespace kestrune::identity
