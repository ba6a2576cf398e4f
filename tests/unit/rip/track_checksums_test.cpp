// The AccurateRip track checksums of a rip: equal to the database's rule (identity's checksum over
// the whole track), to published values of another tool, and printed as the database lists them.
#include "rip/track_checksums.hpp"

#include <gtest/gtest.h>

#include <random>

#include "identity/accuraterip.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "support/paths.hpp"

namespace kestrune::rip {
namespace {

TEST(TrackCrcAccumulator, SectorBySectorEqualsTheWholeTrackChecksum) {
  std::mt19937 random(7);
  for (const uint32_t sectors : {1u, 4u, 5u, 6u, 10u, 11u, 40u}) {
    std::vector<uint8_t> frames(size_t{sectors} * disc::kSectorBytes);
    for (uint8_t& b : frames) b = static_cast<uint8_t>(random());
    for (const bool first : {false, true}) {
      for (const bool last : {false, true}) {
        TrackCrcAccumulator crc(uint64_t{sectors} * disc::kFramesPerSector, first, last);
        for (uint32_t s = 0; s < sectors; ++s) {
          crc.Add(
              std::span<const uint8_t>(frames).subspan(size_t{s} * disc::kSectorBytes, disc::kSectorBytes));
        }
        EXPECT_EQ(crc.Crc(), identity::AccurateRipTrackCrc(frames, first, last))
            << sectors << " sectors, first " << first << ", last " << last;
      }
    }
  }
}

TEST(TrackChecksums, MatchThePublishedValuesOfAnotherTool) {
  KESTRUNE_REQUIRE_REFERENCE_DATA();
  // CUETools' AccurateRipVerifyTest image: TOC "13 68 99 136", sectors 0-12 are track 1's pregap.
  const std::vector<uint8_t> raw =
      test::ReadBytes(test::ReferenceDataPath("audio/cuetools/seed2314_136sectors.raw"));
  ASSERT_EQ(raw.size(), 136u * disc::kSectorBytes);
  for (const disc::PregapMode mode :
       {disc::PregapMode::Include, disc::PregapMode::Skip, disc::PregapMode::Separate}) {
    disc::DiscToc toc = test::MakeToc({{13, 67, 0}, {68, 98, 68}, {99, 135, 99}});
    toc.ripOptions.pregapMode = mode;
    const uint32_t first = mode == disc::PregapMode::Skip ? 13 : 0;
    for (uint32_t s = first; s < 136; ++s) {
      toc.ripImage.sectors.emplace_back(raw.begin() + s * disc::kSectorBytes,
                                        raw.begin() + (s + 1) * disc::kSectorBytes);
    }
    const std::vector<TrackChecksum> crcs = ComputeTrackChecksums(toc);
    ASSERT_EQ(crcs.size(), 3u);
    EXPECT_EQ(crcs[0].crc, 0xde27c0eeu) << static_cast<int>(mode);
    EXPECT_EQ(crcs[1].crc, 0x83437168u) << static_cast<int>(mode);
    EXPECT_EQ(crcs[2].crc, 0xdfac96eeu) << static_cast<int>(mode);
  }
}

TEST(TrackChecksums, LinesForAudioTracksOnlyWithTheDiscEdgesOfTheAudio) {
  // Twelve audio tracks of 10 sectors, then a data track in a second session (an enhanced CD): the
  // last audio track is the one whose end the database leaves out.
  std::vector<test::TrackLayout> layout;
  for (uint32_t t = 0; t < 12; ++t) layout.push_back({t * 10, t * 10 + 9, t * 10});
  layout.push_back({11520, 11529, 11520, false, 2});
  disc::DiscToc toc = test::MakeToc(layout);
  toc.ripOptions.includeSubchannel = false;
  test::FillImageFromPlan(toc);

  test::CaptureStdout out;
  PrintTrackChecksums(toc);
  const std::string printed = out.Plain();
  EXPECT_EQ(printed.rfind("\n=== AccurateRip CRC Verification ===\n", 0), 0u);
  for (uint32_t t = 1; t <= 12; ++t) {
    std::vector<uint8_t> frames;
    for (uint32_t lba = (t - 1) * 10; lba < t * 10; ++lba) {
      const std::vector<uint8_t> sector = test::PatternSector(lba);
      frames.insert(frames.end(), sector.begin(), sector.end());
    }
    char line[64];
    std::snprintf(line, sizeof line, "Track %2u: CRC = %08x\n", t,
                  identity::AccurateRipTrackCrc(frames, t == 1, t == 12));
    EXPECT_NE(printed.find(line), std::string::npos) << line;
  }
  EXPECT_NE(printed.find("Track  1: CRC = "), std::string::npos);
  EXPECT_NE(printed.find("Track 12: CRC = "), std::string::npos);
  EXPECT_EQ(printed.find("Track 13"), std::string::npos);
}

// Sectors of the image for a run of LBAs, as FillImageFromPlan stored them.
std::vector<uint8_t> AudioOf(const disc::DiscToc& toc, size_t firstIndex, size_t count) {
  std::vector<uint8_t> audio;
  for (size_t i = firstIndex; i < firstIndex + count; ++i) {
    audio.insert(audio.end(), toc.ripImage.sectors[i].begin(), toc.ripImage.sectors[i].end());
  }
  return audio;
}

TEST(TrackChecksums, ASectorLeftOutShortensOnlyItsOwnTrack) {
  disc::DiscToc toc = test::MakeToc({{0, 19, 0}, {20, 39, 20}});
  toc.ripOptions.includeSubchannel = false;
  test::FillImageFromPlan(toc);
  const disc::DiscToc full = toc;
  toc.ripImage.sectors.erase(toc.ripImage.sectors.begin() + 3);  // LBA 3 could not be read
  toc.ripImage.skippedLbas = {3};
  const std::vector<TrackChecksum> crcs = ComputeTrackChecksums(toc);
  ASSERT_EQ(crcs.size(), 2u);
  EXPECT_EQ(crcs[0].crc, identity::AccurateRipTrackCrc(AudioOf(toc, 0, 19), true, false));
  // Track 2 was read whole: its checksum is that of the full disc.
  EXPECT_EQ(crcs[1].crc, ComputeTrackChecksums(full)[1].crc);
}

TEST(TrackChecksums, AListThatEndsEarlyShortensTheLastTracks) {
  disc::DiscToc toc = test::MakeToc({{0, 19, 0}, {20, 39, 20}});
  toc.ripOptions.includeSubchannel = false;
  test::FillImageFromPlan(toc);
  toc.ripImage.sectors.pop_back();
  const std::vector<TrackChecksum> crcs = ComputeTrackChecksums(toc);
  ASSERT_EQ(crcs.size(), 2u);
  EXPECT_EQ(crcs[1].crc, identity::AccurateRipTrackCrc(AudioOf(toc, 20, 19), false, true));
}

}  // namespace
}  // namespace kestrune::rip
