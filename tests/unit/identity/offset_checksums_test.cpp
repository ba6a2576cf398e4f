// The per-offset checksum fast path against the checksum taken literally at each offset, and the
// choice of the calibrated offset among the per-offset match counts.
#include "identity/offset_checksums.hpp"

#include <gtest/gtest.h>

#include <random>

#include "identity/accuraterip.hpp"
#include "identity/offset_detection.hpp"

namespace kestrune::identity {
namespace {

// Random frames at positions [-margin, frames + margin) relative to the track start.
struct Stream {
  // Frames held on each side of the track, so that a window shifted by up to this many frames
  // still lies inside `bytes`.
  int64_t margin;
  std::vector<uint8_t> bytes;
  // A frame is 4 bytes and position -margin is byte 0: with a margin of 1200, position 0 is byte
  // 4800. There is no range check, so the caller keeps the whole window within the margins.
  uint8_t* At(int64_t position) { return bytes.data() + (position + margin) * 4; }
};

Stream RandomStream(uint64_t frames, int64_t margin, uint32_t seed) {
  Stream s{margin, std::vector<uint8_t>(static_cast<size_t>((frames + 2 * margin) * 4))};
  // A fixed seed gives the same bytes on every run, so a failing offset can be reproduced.
  std::mt19937 random(seed);
  for (uint8_t& b : s.bytes) b = static_cast<uint8_t>(random());
  return s;
}

TEST(OffsetChecksums, EqualTheLiteralChecksumAtEveryOffset) {
  const struct {
    const char* name;
    uint64_t frames;
    bool first, last;
    int32_t maxOffset;
  } cases[] = {
      {"middle track", 12 * 588, false, false, 1200},
      {"first track", 12 * 588, true, false, 1200},
      {"last track", 12 * 588, false, true, 1200},
      {"only track", 12 * 588, true, true, 1200},
      {"only track shorter than both skipped ends", 9 * 588, true, true, 1200},
      {"track shorter than the trial range", 588, false, false, 1200},
      {"no trials but offset 0", 3 * 588, true, false, 0},
  };
  for (const auto& c : cases) {
    // The seed mixes in the two flags, so the four cases of 12 * 588 frames get different audio:
    // seeds 7056 to 7059.
    Stream stream =
        RandomStream(c.frames, c.maxOffset, static_cast<uint32_t>(c.frames) + c.first * 2 + c.last);
    OffsetChecksums fast(c.frames, c.first, c.last, c.maxOffset);
    // Fed in uneven pieces, as sector batches arrive.
    size_t at = 0;
    // The piece sizes run 1, 4, 13, 40, 121, 364, 1093, 1503 and so on. The + 1 keeps them above
    // zero, so the loop always advances, and the remainder keeps them at 1777 or less.
    for (size_t piece = 1; at < stream.bytes.size() / 4; piece = piece * 3 % 1777 + 1) {
      const size_t n = std::min(piece, stream.bytes.size() / 4 - at);
      // Positions count from the track start, so the first piece begins at -maxOffset.
      fast.Add(static_cast<int64_t>(at) - c.maxOffset, std::span(stream.bytes).subspan(at * 4, n * 4));
      at += n;
    }
    const std::vector<uint32_t> crcs = fast.Finish();
    // One checksum for each offset from -maxOffset to +maxOffset: 2401 for 1200, and a single one
    // for 0. Offset o is at index o + maxOffset.
    ASSERT_EQ(crcs.size(), 2 * static_cast<size_t>(c.maxOffset) + 1) << c.name;
    for (int32_t o = -c.maxOffset; o <= c.maxOffset; ++o) {
      // Reading at offset o means the track's window starts o frames later in the stream, with its
      // length unchanged.
      const auto track = std::span<const uint8_t>(stream.At(o), c.frames * 4);
      ASSERT_EQ(crcs[static_cast<size_t>(o + c.maxOffset)], AccurateRipTrackCrc(track, c.first, c.last))
          << c.name << " at offset " << o;
    }
  }
}

TEST(OffsetChecksums, FramesNeverFedCountAsSilence) {
  const uint64_t frames = 8 * 588;
  const int32_t r = 600;
  Stream stream = RandomStream(frames, r, 7);
  // Silence before position 100 (as before LBA 0) and in a hole in the middle.
  std::fill(stream.bytes.begin(), stream.bytes.begin() + (r + 100) * 4, uint8_t{0});
  // Positions 2000 to 2499 become the hole. The literal checksum reads these zeros, while the fast
  // path is never given them.
  std::fill(stream.bytes.begin() + (r + 2000) * 4, stream.bytes.begin() + (r + 2500) * 4, uint8_t{0});

  OffsetChecksums fast(frames, true, false, r);
  // 1900 frames cover positions 100 to 1999. The next call starts at 2500 and runs to the end of
  // the margin, so the gap shows only in the positions passed to Add.
  fast.Add(100, std::span(stream.bytes).subspan((r + 100) * 4, 1900 * 4));
  fast.Add(2500, std::span(stream.bytes).subspan((r + 2500) * 4, (frames + r - 2500) * 4));
  const std::vector<uint32_t> crcs = fast.Finish();
  // Steps of 37 try 33 offsets, from -600 to 584, enough to shift the window across the edges of
  // both silent stretches.
  for (int32_t o = -r; o <= r; o += 37) {
    EXPECT_EQ(crcs[static_cast<size_t>(o + r)],
              AccurateRipTrackCrc(std::span(stream.At(o), frames * 4), true, false))
        << "offset " << o;
  }
}

// Builds the full array of counts from the few that matter, with zero for the others. Offsets must
// lie within kMaxTrialOffset of zero, as the index is not checked.
std::vector<int32_t> Counts(std::initializer_list<std::pair<int32_t, int32_t>> offsetCounts) {
  std::vector<int32_t> counts(kTrialCount, 0);
  for (const auto& [offset, count] : offsetCounts)
    counts[static_cast<size_t>(offset + kMaxTrialOffset)] = count;
  return counts;
}

TEST(ChooseCalibratedOffset, KeepsTheBestCountNearestZeroNegativeFirst) {
  const struct {
    const char* name;
    std::vector<int32_t> counts;
    int32_t total;
    int32_t offset, matched, confidence;
    bool found;
  } cases[] = {
      {"one clear best", Counts({{667, 10}, {6, 2}}), 10, 667, 10, 100, true},
      {"-6 and +6 tie", Counts({{-6, 5}, {6, 5}}), 5, -6, 5, 100, true},
      {"0 and +6 tie", Counts({{0, 3}, {6, 3}}), 4, 0, 3, 75, true},
      {"nearest zero wins among ties", Counts({{-1200, 4}, {-472, 4}, {900, 4}}), 4, -472, 4, 100, true},
      {"6 of 10 is found at 60%", Counts({{30, 6}}), 10, 30, 6, 60, true},
      {"under half is not found", Counts({{30, 4}}), 10, 30, 4, 40, false},
      {"nothing matched", Counts({}), 10, 0, 0, 0, false},
      {"no checksums", Counts({}), 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    // Confidence is the matched share in whole percent: 3 of 4 gives 75. At 40% the best offset
    // and its count are still returned, with `found` false. A total of 0 must give 0 and not a
    // division by zero.
    const OffsetCalibrationResult r = ChooseCalibratedOffset(c.counts, c.total);
    EXPECT_EQ(r.offset, c.offset) << c.name;
    EXPECT_EQ(r.matched, c.matched) << c.name;
    EXPECT_EQ(r.confidence, c.confidence) << c.name;
    EXPECT_EQ(r.found, c.found) << c.name;
    EXPECT_EQ(r.total, c.total) << c.name;
  }
}

}  // namespace
}  // namespace kestrune::identity
