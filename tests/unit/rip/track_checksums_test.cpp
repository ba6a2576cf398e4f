// The AccurateRip track checksums of a rip: equal to the database's rule (identity's checksum over
// the whole track), to published values of another tool, and printed as the database lists them.
#include "rip/track_checksums.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string_view>

#include "identity/accuraterip.hpp"
#include "identity/accuraterip_verify.hpp"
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
        identity::AccurateRipAccumulator whole(uint64_t{sectors} * disc::kFramesPerSector, first, last);
        whole.Add(frames);
        EXPECT_EQ(crc.CrcV2(), whole.V2()) << sectors << " sectors, first " << first << ", last " << last;
      }
    }
  }
}

TEST(Crc32, MatchesTheCheckValuesOfTheIeeeCrc) {
  const struct {
    std::string_view input;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xe8b7be43u},
      {"123456789", 0xcbf43926u},  // the catalogue's check value of CRC-32/ISO-HDLC
      {"The quick brown fox jumps over the lazy dog", 0x414fa339u},
  };
  auto bytes = [](std::string_view text) {
    return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  for (const auto& c : cases) {
    Crc32 whole;
    whole.Add(bytes(c.input));
    EXPECT_EQ(whole.Value(), c.crc) << c.input;
    // In pieces, as the image is read in windows: the same value.
    for (size_t split = 0; split <= c.input.size(); ++split) {
      Crc32 pieces;
      pieces.Add(bytes(c.input.substr(0, split)));
      pieces.Add(bytes(c.input.substr(split)));
      EXPECT_EQ(pieces.Value(), c.crc) << c.input << " split at " << split;
    }
  }
  // All 256 single bytes against the bit-by-bit definition.
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = 0xFFFFFFFFu ^ b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    const uint8_t byte = static_cast<uint8_t>(b);
    Crc32 crc;
    crc.Add(std::span(&byte, 1));
    EXPECT_EQ(crc.Value(), ~c) << b;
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
    const disc::DiscToc toc = test::MakeToc({{13, 67, 0}, {68, 98, 68}, {99, 135, 99}});
    disc::RipOptions options;
    options.pregapMode = mode;
    options.includeSubchannel = false;
    test::TestImage image(toc, options);
    const std::vector<disc::PlannedTrack>& plan = image.store.Plan();
    for (size_t p = 0; p < plan.size(); ++p) {
      for (uint32_t s = plan[p].firstLba; s <= plan[p].lastLba; ++s) {
        ASSERT_TRUE(image.store.Append(
            p, s, std::span<const uint8_t>(raw).subspan(size_t{s} * disc::kSectorBytes, disc::kSectorBytes)));
      }
    }
    const std::vector<TrackChecksum> crcs = ComputeImageSums(toc, image.store)->checksums;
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
  const disc::DiscToc toc = test::MakeToc(layout);
  disc::RipOptions options;
  options.includeSubchannel = false;
  test::TestImage image(toc, options);
  test::FillStoreFromPlan(image.store);

  test::CaptureStdout out;
  PrintTrackChecksums(ComputeImageSums(toc, image.store)->checksums);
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

// The audio of the stored sectors [firstIndex, firstIndex + count).
std::vector<uint8_t> AudioOf(const std::vector<std::vector<uint8_t>>& sectors, size_t firstIndex,
                             size_t count) {
  std::vector<uint8_t> audio;
  for (size_t i = firstIndex; i < firstIndex + count; ++i) {
    audio.insert(audio.end(), sectors[i].begin(), sectors[i].begin() + disc::kSectorBytes);
  }
  return audio;
}

TEST(TrackChecksums, ASectorLeftOutShortensOnlyItsOwnTrack) {
  const disc::DiscToc toc = test::MakeToc({{0, 19, 0}, {20, 39, 20}});
  disc::RipOptions options;
  options.includeSubchannel = false;
  test::TestImage full(toc, options);
  test::FillStoreFromPlan(full.store);
  test::TestImage image(toc, options);
  test::FillStoreFromPlan(image.store, {3});  // LBA 3 could not be read
  const std::vector<TrackChecksum> crcs = ComputeImageSums(toc, image.store)->checksums;
  ASSERT_EQ(crcs.size(), 2u);
  EXPECT_EQ(crcs[0].crc,
            identity::AccurateRipTrackCrc(AudioOf(test::StoredSectors(image.store), 0, 19), true, false));
  // The CRC32 is that of the track's bytes as saved: the 19 sectors the image holds of it.
  for (size_t t = 0; t < 2; ++t) {
    Crc32 expected;
    expected.Add(AudioOf(test::StoredSectors(image.store), t == 0 ? 0 : 19, t == 0 ? 19 : 20));
    EXPECT_EQ(crcs[t].crc32, expected.Value()) << "track " << t + 1;
  }
  EXPECT_NE(crcs[0].crc32, ComputeImageSums(toc, full.store)->checksums[0].crc32);
  // Track 2 was read whole: its checksum is that of the full disc.
  EXPECT_EQ(crcs[1].crc, ComputeImageSums(toc, full.store)->checksums[1].crc);
}

TEST(TrackChecksums, AListThatEndsEarlyShortensTheLastTracks) {
  const disc::DiscToc toc = test::MakeToc({{0, 19, 0}, {20, 39, 20}});
  disc::RipOptions options;
  options.includeSubchannel = false;
  test::TestImage image(toc, options);
  for (uint32_t lba = 0; lba < 39; ++lba)
    ASSERT_TRUE(image.store.Append(lba < 20 ? 0 : 1, lba, test::PatternSector(lba)));
  const std::vector<TrackChecksum> crcs = ComputeImageSums(toc, image.store)->checksums;
  ASSERT_EQ(crcs.size(), 2u);
  EXPECT_EQ(crcs[1].crc,
            identity::AccurateRipTrackCrc(AudioOf(test::StoredSectors(image.store), 20, 19), false, true));
}

// The fingerprint's audio hash is taken in the same pass, over the image as the copy laid it out.
TEST(ImageSums, AudioHashFollowsTheStoredLayout) {
  // Track 2 has a 5-sector pregap. A rip without pregaps stores 5 sectors fewer; each track is
  // sampled by its own stored length.
  const disc::DiscToc toc = test::MakeToc({{0, 294, 0}, {300, 599, 295}});
  for (const disc::PregapMode mode : {disc::PregapMode::Include, disc::PregapMode::Skip}) {
    disc::RipOptions options;
    options.includeSubchannel = false;
    options.pregapMode = mode;
    test::TestImage image(toc, options);
    test::FillStoreFromPlan(image.store);
    const identity::AudioHashes hashes = ComputeImageSums(toc, image.store)->audio;
    EXPECT_EQ(hashes.sectorsSampled,
              mode == disc::PregapMode::Include ? 295 / 2 + 1 + 305 / 3 + 1 : 295 / 2 + 1 + 300 / 3);
  }
  // An Enhanced CD copied whole: the data track's sectors count in the positions but are never hashed.
  const disc::DiscToc enhanced = test::MakeToc({{0, 8599, 0}, {20000, 20999, 20000, false, 2}});
  disc::RipOptions options;
  options.includeSubchannel = false;
  test::TestImage a(enhanced, options);
  test::FillStoreFromPlan(a.store);
  test::TestImage b(enhanced, options);
  const std::vector<disc::PlannedTrack>& plan = b.store.Plan();
  for (size_t p = 0; p < plan.size(); ++p) {
    for (uint32_t lba = plan[p].firstLba; lba <= plan[p].lastLba; ++lba) {
      ASSERT_TRUE(b.store.Append(
          p, lba, plan[p].track->audio ? test::PatternSector(lba) : std::vector<uint8_t>(2352, 0)));
    }
  }
  const identity::AudioHashes ha = ComputeImageSums(enhanced, a.store)->audio;
  EXPECT_EQ(ha.sectorsSampled, 8600 / 86);
  EXPECT_EQ(ComputeImageSums(enhanced, b.store)->audio.audioHash, ha.audioHash) << "data sectors were hashed";
}

}  // namespace
}  // namespace kestrune::rip
