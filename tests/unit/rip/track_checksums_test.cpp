// The AccurateRip track checksums of a rip: equal to the database's rule (identity's checksum over
// the whole track), to published values of another tool, and printed as the database lists them.
#include "rip/track_checksums.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>

#include "identity/accuraterip.hpp"
#include "identity/accuraterip_verify.hpp"
#include "platform/number_text.hpp"
#include "rip/accuraterip_check.hpp"
#include "rip/offset_correction.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "support/paths.hpp"

namespace kestrune::rip {
namespace {

TEST(AccurateRipAccumulator, PieceByPieceEqualsTheWholeTrackChecksum) {
  std::mt19937 random(7);
  for (const uint32_t sectors : {1u, 4u, 5u, 6u, 10u, 11u, 40u}) {
    std::vector<uint8_t> frames(size_t{sectors} * disc::kSectorBytes);
    for (uint8_t& b : frames) b = static_cast<uint8_t>(random());
    for (const bool first : {false, true}) {
      for (const bool last : {false, true}) {
        SCOPED_TRACE(std::to_string(sectors) + " sectors, first " + std::to_string(first) + ", last " +
                     std::to_string(last));
        const uint64_t total = uint64_t{sectors} * disc::kFramesPerSector;
        identity::AccurateRipAccumulator pieces(total, first, last);
        for (uint32_t s = 0; s < sectors; ++s) {
          pieces.Add(
              std::span<const uint8_t>(frames).subspan(size_t{s} * disc::kSectorBytes, disc::kSectorBytes));
        }
        EXPECT_EQ(pieces.V1(), identity::AccurateRipTrackCrc(frames, first, last));
        EXPECT_EQ(pieces.V2(), identity::AccurateRipTrackCrcV2(frames, first, last));
        // Every other sector placed by its position, the rest never fed: the checksums of the
        // track with those sectors silent.
        identity::AccurateRipAccumulator holes(total, first, last);
        std::vector<uint8_t> silenced = frames;
        for (uint32_t s = 0; s < sectors; ++s) {
          const auto sector =
              std::span<const uint8_t>(frames).subspan(size_t{s} * disc::kSectorBytes, disc::kSectorBytes);
          if (s % 2 == 0) {
            holes.AddAt(uint64_t{s} * disc::kFramesPerSector, sector);
          } else {
            std::fill_n(silenced.begin() + static_cast<std::ptrdiff_t>(s) * disc::kSectorBytes,
                        disc::kSectorBytes, uint8_t{0});
          }
        }
        EXPECT_EQ(holes.V1(), identity::AccurateRipTrackCrc(silenced, first, last));
        EXPECT_EQ(holes.V2(), identity::AccurateRipTrackCrcV2(silenced, first, last));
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
  // Longer runs (the fast path folds 64 bytes at a time, then 16, then the rest byte by byte), whole
  // and in two pieces, against the bit-by-bit definition.
  std::mt19937 random(11);
  std::vector<uint8_t> data(2352 * 2 + 7);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  auto bitwise = [](std::span<const uint8_t> run) {
    uint32_t c = 0xFFFFFFFFu;
    for (const uint8_t byte : run) {
      c ^= byte;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
  };
  for (const size_t length : {63u, 64u, 65u, 79u, 80u, 127u, 128u, 200u, 2352u, 4711u}) {
    const auto run = std::span<const uint8_t>(data).first(length);
    Crc32 whole;
    whole.Add(run);
    EXPECT_EQ(whole.Value(), bitwise(run)) << length << " bytes";
    for (const size_t split : {size_t{1}, size_t{17}, length / 2, length - 64}) {
      if (split > length) continue;
      Crc32 pieces;
      pieces.Add(run.first(split));
      pieces.Add(run.subspan(split));
      EXPECT_EQ(pieces.Value(), bitwise(run)) << length << " bytes split at " << split;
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
  const std::vector<TrackChecksum> crcs = ComputeImageSums(toc, image.store)->checksums;
  PrintTrackChecksums(crcs);
  const std::string printed = out.Plain();
  EXPECT_EQ(printed.rfind("\n=== Track Checksums ===\n", 0), 0u);
  ASSERT_EQ(crcs.size(), 12u);
  for (uint32_t t = 1; t <= 12; ++t) {
    std::vector<uint8_t> frames;
    for (uint32_t lba = (t - 1) * 10; lba < t * 10; ++lba) {
      const std::vector<uint8_t> sector = test::PatternSector(lba);
      frames.insert(frames.end(), sector.begin(), sector.end());
    }
    // Each figure under its own name, the CRC32 a different number from the AccurateRip sums.
    Crc32 crc32;
    crc32.Add(frames);
    char line[128];
    std::snprintf(line, sizeof line, "Track %2u: AccurateRip v1 %08x, v2 %08x, CRC32 %08x\n", t,
                  identity::AccurateRipTrackCrc(frames, t == 1, t == 12),
                  identity::AccurateRipTrackCrcV2(frames, t == 1, t == 12), crc32.Value());
    EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
  }
  EXPECT_NE(printed.find("Track  1: AccurateRip v1 "), std::string::npos);
  EXPECT_NE(printed.find("Track 12: AccurateRip v1 "), std::string::npos);
  EXPECT_EQ(printed.find("Track 13"), std::string::npos);
  EXPECT_EQ(printed.find("CRC ="), std::string::npos);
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

// The audio of the LBAs [first, end) with the LBAs in `silent` zeroed.
std::vector<uint8_t> PatternAudio(uint32_t first, uint32_t end, const std::vector<uint32_t>& silent = {}) {
  std::vector<uint8_t> audio;
  for (uint32_t lba = first; lba < end; ++lba) {
    const bool zero = std::find(silent.begin(), silent.end(), lba) != silent.end();
    const std::vector<uint8_t> sector =
        zero ? std::vector<uint8_t>(disc::kSectorBytes, 0) : test::PatternSector(lba);
    audio.insert(audio.end(), sector.begin(), sector.begin() + disc::kSectorBytes);
  }
  return audio;
}

TEST(TrackChecksums, SectorsTheImageLacksCountAsSilenceInTheirPlace) {
  const disc::DiscToc toc = test::MakeToc({{0, 19, 0}, {20, 39, 20}});
  disc::RipOptions options;
  options.includeSubchannel = false;
  test::TestImage full(toc, options);
  test::FillStoreFromPlan(full.store);
  test::TestImage image(toc, options);
  test::FillStoreFromPlan(image.store, {3});  // LBA 3 could not be read
  const std::vector<TrackChecksum> crcs = ComputeImageSums(toc, image.store)->checksums;
  ASSERT_EQ(crcs.size(), 2u);
  EXPECT_EQ(crcs[0].crc, identity::AccurateRipTrackCrc(PatternAudio(0, 20, {3}), true, false));
  EXPECT_EQ(crcs[0].crcV2, identity::AccurateRipTrackCrcV2(PatternAudio(0, 20, {3}), true, false));
  EXPECT_EQ(crcs[0].missingSectors, 1u);
  // The CRC32 is that of the track's bytes as saved: the 19 sectors the image holds of it.
  for (size_t t = 0; t < 2; ++t) {
    Crc32 expected;
    expected.Add(AudioOf(test::StoredSectors(image.store), t == 0 ? 0 : 19, t == 0 ? 19 : 20));
    EXPECT_EQ(crcs[t].crc32, expected.Value()) << "track " << t + 1;
  }
  EXPECT_NE(crcs[0].crc32, ComputeImageSums(toc, full.store)->checksums[0].crc32);
  // Track 2 was read whole: its checksums are those of the full disc.
  EXPECT_EQ(crcs[1].crc, ComputeImageSums(toc, full.store)->checksums[1].crc);
  EXPECT_EQ(crcs[1].missingSectors, 0u);

  // A list that ends early (a run that did not finish): the last sector is silence.
  test::TestImage early(toc, options);
  for (uint32_t lba = 0; lba < 39; ++lba)
    ASSERT_TRUE(early.store.Append(lba < 20 ? 0 : 1, lba, test::PatternSector(lba)));
  const std::vector<TrackChecksum> cut = ComputeImageSums(toc, early.store)->checksums;
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[1].crc, identity::AccurateRipTrackCrc(PatternAudio(20, 40, {39}), false, true));
  EXPECT_EQ(cut[1].missingSectors, 1u);
}

// The database's sum of a track runs from its INDEX 01 to the next track's INDEX 01: an audible
// pregap belongs to the sum of the track before it, in whatever file the copy puts it.
TEST(TrackChecksums, ATracksRangeEndsAtTheNextTracksIndex01) {
  // Track 1 0-29, track 2's pregap 30-34 and INDEX 01 at 35, track 3's pregap 60-64 and INDEX 01 at 65.
  const disc::DiscToc toc = test::MakeToc({{0, 29, 0}, {35, 59, 30}, {65, 99, 60}});
  const struct {
    disc::PregapMode mode;
    uint32_t missing;  // pregap sectors not in the image (skipped)
  } cases[] = {{disc::PregapMode::Include, 0}, {disc::PregapMode::Separate, 0}, {disc::PregapMode::Skip, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    disc::RipOptions options;
    options.includeSubchannel = false;
    options.pregapMode = c.mode;
    test::TestImage image(toc, options);
    test::FillStoreFromPlan(image.store);
    const std::vector<TrackChecksum> crcs = ComputeImageSums(toc, image.store)->checksums;
    ASSERT_EQ(crcs.size(), 3u);
    const bool skip = c.mode == disc::PregapMode::Skip;
    const std::vector<uint32_t> skipped =
        skip ? std::vector<uint32_t>{30, 31, 32, 33, 34, 60, 61, 62, 63, 64} : std::vector<uint32_t>{};
    const struct {
      uint32_t start, end;
      bool first, last;
    } ranges[] = {{0, 35, true, false}, {35, 65, false, false}, {65, 100, false, true}};
    for (size_t t = 0; t < 3; ++t) {
      const std::vector<uint8_t> audio = PatternAudio(ranges[t].start, ranges[t].end, skipped);
      EXPECT_EQ(crcs[t].crc, identity::AccurateRipTrackCrc(audio, ranges[t].first, ranges[t].last)) << t + 1;
      EXPECT_EQ(crcs[t].crcV2, identity::AccurateRipTrackCrcV2(audio, ranges[t].first, ranges[t].last))
          << t + 1;
      EXPECT_EQ(crcs[t].accurateRip.start, ranges[t].start);
      EXPECT_EQ(crcs[t].accurateRip.end, ranges[t].end);
      EXPECT_EQ(crcs[t].missingSectors, t < 2 ? c.missing : 0u) << t + 1;
      // The CRC32 stays over the track's own sectors in the image, its pregap with it.
      const uint32_t first = t == 0 ? 0 : (skip ? ranges[t].start : ranges[t].start - 5);
      const uint32_t last = t == 0 ? 29 : t == 1 ? 59 : 99;
      Crc32 crc32;
      crc32.Add(PatternAudio(first, last + 1));
      EXPECT_EQ(crcs[t].crc32, crc32.Value()) << t + 1;
      EXPECT_EQ(crcs[t].firstLba, first);
      EXPECT_EQ(crcs[t].lastLba, last);
    }
    EXPECT_EQ(ChecksumText(crcs[0], true),
              "AccurateRip v1 " + platform::Hex8(crcs[0].crc) + ", v2 " + platform::Hex8(crcs[0].crcV2) +
                  " over LBA 0-34" + (skip ? " (5 sectors of it not in the image, counted as silence)" : "") +
                  "; CRC32 " + platform::Hex8(crcs[0].crc32) + " over LBA 0-29");
  }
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

// The sums taken as the sectors are stored equal those read back from the image: at offset 0 every
// figure of the image (the copy then never reads it back), at another offset the AccurateRip sums
// of the corrected image (as the accurate mode takes them while it reads). A change of the image
// after a sector was stored, or a sector left out, makes the streamed sums give way.
TEST(StreamedImageSums, EqualTheSumsReadBackFromTheImage) {
  // Pregaps before tracks 2 and 3, and a data track in a second session.
  const disc::DiscToc toc =
      test::MakeToc({{13, 67, 0}, {72, 98, 68}, {103, 135, 99}, {11520, 11529, 11520, false, 2}});
  auto same = [](const TrackChecksum& a, const TrackChecksum& b) {
    return a.trackNumber == b.trackNumber && a.crc == b.crc && a.crcV2 == b.crcV2 && a.crc32 == b.crc32 &&
           a.firstLba == b.firstLba && a.lastLba == b.lastLba && a.accurateRip.start == b.accurateRip.start &&
           a.accurateRip.end == b.accurateRip.end && a.missingSectors == b.missingSectors;
  };
  const struct {
    disc::PregapMode pregaps;
    bool subchannel;
    int32_t offset;
  } cases[] = {
      {disc::PregapMode::Include, false, 0},     {disc::PregapMode::Separate, true, 0},
      {disc::PregapMode::Skip, false, 0},        {disc::PregapMode::Include, true, 667},
      {disc::PregapMode::Include, false, -1183},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pregaps " + std::to_string(static_cast<int>(c.pregaps)) + ", offset " +
                 std::to_string(c.offset));
    disc::RipOptions options;
    options.pregapMode = c.pregaps;
    options.includeSubchannel = c.subchannel;
    test::TestImage image(toc, options);
    StreamedImageSums streamed(toc, image.store.Plan());
    image.store.SetObserver(
        {[&](size_t p, uint32_t lba, std::span<const uint8_t> audio) { streamed.Stored(p, lba, audio); },
         [&] { streamed.Changed(); }});
    StreamingSums atOffset(identity::AccurateRipTracks(toc), c.offset);
    const std::vector<disc::PlannedTrack>& plan = image.store.Plan();
    for (size_t p = 0; p < plan.size(); ++p) {
      for (uint32_t lba = plan[p].firstLba; lba <= plan[p].lastLba; ++lba) {
        const std::vector<uint8_t> sector =
            test::PatternSector(lba, c.subchannel ? disc::kSectorWithSubBytes : disc::kSectorBytes);
        ASSERT_TRUE(image.store.Append(p, lba, sector));
        if (plan[p].track->audio) atOffset.AddSector(lba, std::span(sector).first(disc::kSectorBytes));
      }
    }
    // Without the database's answer the verification states each track's sums as it reads them from
    // the image: the track checksums stand for them.
    auto statedWithoutAnswer = [&](const ImageSums& sums) {
      std::vector<uint32_t> numbers;
      for (const TrackChecksum& checksum : sums.checksums) numbers.push_back(checksum.trackNumber);
      const identity::DiscVerification stated = identity::VerifyWithAccurateRip(
          ImageAudioReader(image.store), toc, numbers, identity::DbarAnswer{});
      ASSERT_EQ(stated.tracks.size(), sums.checksums.size());
      for (size_t t = 0; t < stated.tracks.size(); ++t) {
        EXPECT_EQ(stated.tracks[t].crcs.v1, sums.checksums[t].crc) << "track " << t + 1;
        EXPECT_EQ(stated.tracks[t].crcs.v2, sums.checksums[t].crcV2) << "track " << t + 1;
      }
    };
    if (c.offset == 0) {
      const std::optional<ImageSums> fromStream = streamed.Result(image.store);
      const std::optional<ImageSums> readBack = ComputeImageSums(toc, image.store);
      ASSERT_TRUE(fromStream && readBack);
      statedWithoutAnswer(*fromStream);
      ASSERT_EQ(fromStream->checksums.size(), 3u);
      ASSERT_EQ(fromStream->checksums.size(), readBack->checksums.size());
      for (size_t t = 0; t < readBack->checksums.size(); ++t)
        EXPECT_TRUE(same(fromStream->checksums[t], readBack->checksums[t])) << "track " << t + 1;
      EXPECT_EQ(fromStream->audio.audioHash, readBack->audio.audioHash);
      EXPECT_EQ(fromStream->audio.silenceProfile, readBack->audio.silenceProfile);
      EXPECT_EQ(fromStream->audio.sectorsSampled, readBack->audio.sectorsSampled);
      // A sector stored again with other audio: the streamed sums give way to the image's.
      ASSERT_TRUE(image.store.Rewrite(40, test::PatternSector(7, disc::kSectorBytes)));
      EXPECT_FALSE(streamed.Result(image.store));
      EXPECT_NE(ImageSumsOf(toc, image.store, &streamed)->checksums[0].crc32, readBack->checksums[0].crc32);
      continue;
    }
    ASSERT_TRUE(ApplyReadOffset(image.store, c.offset));
    EXPECT_FALSE(streamed.Result(image.store)) << "the correction changed the image";
    const std::optional<ImageSums> readBack = ComputeImageSums(toc, image.store);
    ASSERT_TRUE(readBack);
    statedWithoutAnswer(*readBack);
    const std::vector<identity::AccurateRipTrack> ranges = identity::AccurateRipTracks(toc);
    ASSERT_EQ(ranges.size(), readBack->checksums.size());
    for (size_t t = 0; t < ranges.size(); ++t) {
      EXPECT_EQ(atOffset.Of(t).v1, readBack->checksums[t].crc) << "track " << t + 1;
      EXPECT_EQ(atOffset.Of(t).v2, readBack->checksums[t].crcV2) << "track " << t + 1;
    }
  }
  // A planned sector left out of the image.
  disc::RipOptions options;
  options.includeSubchannel = false;
  test::TestImage image(toc, options);
  StreamedImageSums streamed(toc, image.store.Plan());
  image.store.SetObserver(
      {[&](size_t p, uint32_t lba, std::span<const uint8_t> audio) { streamed.Stored(p, lba, audio); },
       [&] { streamed.Changed(); }});
  test::FillStoreFromPlan(image.store, {50});
  EXPECT_FALSE(streamed.Result(image.store));
}

}  // namespace
}  // namespace kestrune::rip
