// Read-offset correction against a model drive: a drive with read offset o delivers the disc's
// sample p at position p + o. After the correction with o, every audio sector of the image must
// hold the disc's true samples, wherever they can be read at all.
#include "rip/offset_correction.hpp"

#include <gtest/gtest.h>

#include <set>

#include "disc/rip_plan.hpp"
#include "drive/bytes.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"

namespace kestrune::rip {
namespace {

constexpr int64_t kFrames = disc::kFramesPerSector;

// Track 1: hidden audio in a 20-sector pregap; track 2: a 10-sector pregap; then a data track.
disc::DiscToc ModelDisc() {
  return test::MakeToc({{20, 59, 0}, {70, 119, 60}, {120, 139, 120, false}});
}

disc::RipOptions ModelOptions(disc::PregapMode mode) {
  disc::RipOptions options;
  options.pregapMode = mode;
  options.includeSubchannel = true;
  return options;
}

bool IsAudioLba(const disc::DiscToc& toc, int64_t lba) {
  for (const disc::TrackEntry& t : toc.tracks) {
    if (lba >= t.pregapStart && lba <= t.end) return t.audio;
  }
  return false;
}

// The disc's true stereo frame at position p: silence in the lead-in and lead-out.
uint32_t TrueFrame(const disc::DiscToc& toc, int64_t p) {
  if (p < 0 || p >= int64_t{toc.leadOut} * kFrames) return 0;
  return static_cast<uint32_t>((p + 1) * 2654435761u) | 1u;
}

// What the drive delivers for one sector: the disc's audio shifted by the read offset.
std::vector<uint8_t> Delivered(const disc::DiscToc& toc, int64_t lba, int32_t offset) {
  std::vector<uint8_t> audio(disc::kSectorBytes);
  for (int64_t j = 0; j < kFrames; ++j)
    drive::PutLe32(audio, static_cast<size_t>(4 * j), TrueFrame(toc, lba * kFrames + j - offset));
  return audio;
}

// A drive that reads audio sectors (pregaps too) and the lead-out, but not the lead-in nor data.
bool EdgeReadable(const disc::DiscToc& toc, int64_t lba) {
  return IsAudioLba(toc, lba) || (lba >= toc.leadOut && lba < toc.leadOut + 10);
}

struct Stored {
  uint32_t lba;
  bool audio;
};

// The copy as the standard engine stores it; the sectors in `unreadable` are left out.
std::vector<Stored> RipAsTheDriveDelivers(const disc::DiscToc& toc, ImageStore& store, int32_t offset,
                                          const std::set<int64_t>& unreadable) {
  std::vector<Stored> layout;
  const std::vector<disc::PlannedTrack>& plan = store.Plan();
  for (size_t p = 0; p < plan.size(); ++p) {
    const disc::PlannedTrack& planned = plan[p];
    for (uint32_t lba = planned.firstLba; lba <= planned.lastLba; ++lba) {
      if (unreadable.count(lba)) {
        store.NoteLeftOut(lba);
        continue;
      }
      std::vector<uint8_t> sector = test::PatternSector(lba + 7000, disc::kSectorWithSubBytes);
      if (planned.track->audio) {
        const std::vector<uint8_t> audio = Delivered(toc, lba, offset);
        std::copy(audio.begin(), audio.end(), sector.begin());
      } else {
        sector.resize(disc::kSectorBytes);
      }
      EXPECT_TRUE(store.Append(p, lba, sector));
      layout.push_back({lba, planned.track->audio});
    }
  }
  return layout;
}

TEST(ReadOffsetCorrection, ImageHoldsTheTrueAudioForEveryOffsetAndPregapMode) {
  // Sectors no read could deliver, left out of the image: one in track 1, one in track 2's pregap,
  // one in track 2. Their samples are silence wherever they belong, and nothing else moves.
  const std::set<int64_t> unreadableSets[] = {{}, {30, 65, 100}};
  for (const std::set<int64_t>& unreadable : unreadableSets)
    for (const disc::PregapMode mode :
         {disc::PregapMode::Include, disc::PregapMode::Skip, disc::PregapMode::Separate}) {
      for (const int32_t offset : {30, 667, -472, 6, -30, 1, -1, 588, -588, 1175, -1200}) {
        const disc::DiscToc toc = ModelDisc();
        test::TestImage image(toc, ModelOptions(mode));
        const std::vector<Stored> layout = RipAsTheDriveDelivers(toc, image.store, offset, unreadable);
        auto readable = [&](int64_t lba) { return EdgeReadable(toc, lba) && !unreadable.count(lba); };
        const std::vector<std::vector<uint8_t>> asRead = test::StoredSectors(image.store);
        std::set<int64_t> edgeReads;
        test::CaptureStdout out;
        (void)ApplyReadOffset(image.store, offset, [&](int32_t lba, std::span<uint8_t> audio) {
          edgeReads.insert(lba);
          if (!readable(lba)) return false;
          const std::vector<uint8_t> delivered = Delivered(toc, lba, offset);
          std::copy(delivered.begin(), delivered.end(), audio.begin());
          return true;
        });
        EXPECT_NE(out.Plain().find("\nApplying offset correction: " + std::to_string(offset) + " samples\n"),
                  std::string::npos);

        const std::vector<std::vector<uint8_t>> corrected = test::StoredSectors(image.store);
        ASSERT_EQ(corrected.size(), layout.size());
        for (size_t i = 0; i < layout.size(); ++i) {
          const std::vector<uint8_t>& sector = corrected[i];
          const std::vector<uint8_t>& before = asRead[i];
          ASSERT_EQ(sector.size(), before.size());
          if (!layout[i].audio) {
            EXPECT_EQ(sector, before) << "data sector " << layout[i].lba << " moved";
            continue;
          }
          EXPECT_TRUE(std::equal(sector.begin() + disc::kSectorBytes, sector.end(),
                                 before.begin() + disc::kSectorBytes))
              << "subchannel of " << layout[i].lba << " moved";
          for (int64_t j = 0; j < kFrames; ++j) {
            const int64_t p = int64_t{layout[i].lba} * kFrames + j;
            const int64_t deliveredAt = p + offset;
            const int64_t sourceLba =
                deliveredAt >= 0 ? deliveredAt / kFrames : (deliveredAt - kFrames + 1) / kFrames;
            const uint32_t expected = readable(sourceLba) ? TrueFrame(toc, p) : 0;
            ASSERT_EQ(drive::GetLe32(sector, static_cast<size_t>(4 * j)), expected)
                << unreadable.size() << " left out, mode " << static_cast<int>(mode) << ", offset " << offset
                << ", LBA " << layout[i].lba << ", frame " << j;
          }
        }
        // Only the sectors next to a stretch of audio are read, never one inside the image (but for
        // the sectors just past a left-out one, which are read again from the drive).
        if (!unreadable.empty()) continue;
        for (const int64_t lba : edgeReads) {
          for (const Stored& s : layout) EXPECT_FALSE(s.audio && s.lba == lba) << lba;
        }
      }
    }
}

TEST(ReadOffsetCorrection, WithoutEdgeReadsTheMissingSamplesAreSilence) {
  // 300 sectors: the shifted bytes cross several of the correction's windows.
  const disc::DiscToc toc = test::MakeToc({{0, 299, 0}});
  disc::RipOptions options;
  options.includeSubchannel = false;
  for (const int32_t offset : {6, -30, 20000, -20000}) {
    test::TestImage image(toc, options);
    test::FillStoreFromPlan(image.store);
    std::vector<uint8_t> before, after;
    for (const auto& s : test::StoredSectors(image.store)) before.insert(before.end(), s.begin(), s.end());
    test::CaptureStdout out;
    ASSERT_TRUE(ApplyReadOffset(image.store, offset));
    for (const auto& s : test::StoredSectors(image.store)) after.insert(after.end(), s.begin(), s.end());
    const size_t shift = static_cast<size_t>(std::abs(offset) * 4);
    std::vector<uint8_t> expected(before.size(), 0);
    if (offset > 0) {
      std::copy(before.begin() + static_cast<std::ptrdiff_t>(shift), before.end(), expected.begin());
    } else {
      std::copy(before.begin(), before.end() - static_cast<std::ptrdiff_t>(shift),
                expected.begin() + static_cast<std::ptrdiff_t>(shift));
    }
    EXPECT_TRUE(after == expected) << offset;
  }
}

TEST(ReadOffsetCorrection, OffsetAsLargeAsTheImageIsRefused) {
  const disc::DiscToc toc = test::MakeToc({{0, 1, 0}});
  disc::RipOptions options;
  options.includeSubchannel = false;
  test::TestImage image(toc, options);
  test::FillStoreFromPlan(image.store);
  const std::vector<std::vector<uint8_t>> read = test::StoredSectors(image.store);
  for (const int32_t offset : {2 * 588, -2 * 588, 5000}) {
    test::CaptureStdout out;
    test::CaptureStderr err;
    EXPECT_TRUE(ApplyReadOffset(image.store, offset));
    EXPECT_NE(err.Text().find("Warning: Offset too large, skipping correction\n"), std::string::npos);
    EXPECT_EQ(test::StoredSectors(image.store), read);
  }
}

}  // namespace
}  // namespace kestrune::rip
