// The disc fingerprint: MusicBrainz and CDDB identifiers, the audio hashes of a held rip, the
// report and the fingerprint file.
#include "identity/fingerprint.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "disc/rip_plan.hpp"
#include "identity_test_support.hpp"
#include "support/capture.hpp"

namespace kestrune::identity {
namespace {

using test::MakeAudioToc;
using test::MakeToc;

TEST(MusicBrainzDiscId, MatchesPublishedExamples) {
  // The example of MusicBrainz's disc ID documentation: 6 tracks, frame offsets 150 ... 80489,
  // lead-out 95462.
  const disc::DiscToc documented = MakeAudioToc({0, 15213, 32164, 46442, 63264, 80339}, 95312);
  EXPECT_EQ(MusicBrainzDiscId(MusicBrainzTocOf(documented)), "49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
  // The Enhanced CD: the data session is left out and the audio session ends 11,400 frames
  // before it.
  const MusicBrainzToc enhanced = MusicBrainzTocOf(test::EnhancedCdExample());
  EXPECT_EQ(enhanced.lastTrack, 10u);
  EXPECT_EQ(enhanced.leadOut, 281585u - 11400u + 150u);
  EXPECT_EQ(MusicBrainzDiscId(enhanced), "9AQWqQ0eCCwktwPPrIUIYkUw2Uo-");
}

TEST(MusicBrainzToc, PutsEachTrackInTheSlotOfItsNumber) {
  const MusicBrainzToc mb = MusicBrainzTocOf(MakeToc({{0}, {20000}}, 40000, 3));
  const std::string text = MusicBrainzTocText(mb);
  ASSERT_EQ(text.size(), 804u);
  EXPECT_EQ(text.substr(0, 12),
            "0304"
            "00009CD6");  // first 3, last 4, lead-out 40150
  EXPECT_EQ(text.substr(12, 16), std::string(16, '0')) << "slots 1 and 2 stay empty";
  EXPECT_EQ(text.substr(28, 16),
            "00000096"
            "00004EB6");
  EXPECT_EQ(text.substr(44), std::string(804 - 44, '0'));
}

TEST(MusicBrainzToc, KeepsADataTrackOfTheFirstSession) {
  const MusicBrainzToc mb = MusicBrainzTocOf(MakeToc({{0, false}, {30000}, {45000}}, 60000));
  EXPECT_EQ(mb.firstTrack, 1u);
  EXPECT_EQ(mb.lastTrack, 3u);
  EXPECT_EQ(mb.offsets[0], 150u);
  EXPECT_EQ(mb.leadOut, 60150u);
}

TEST(MusicBrainzDiscId, HasOnlyUrlSafeCharactersAndEndsInADash) {
  for (uint32_t leadOut = 20000; leadOut < 20400; ++leadOut) {
    const std::string id = MusicBrainzDiscId(MusicBrainzTocOf(MakeAudioToc({0, 9000}, leadOut)));
    ASSERT_EQ(id.size(), 28u);
    EXPECT_EQ(id.back(), '-');
    for (char c : id.substr(0, 27))
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_') << id;
  }
}

// A rip store: one sector per LBA of each track from its pregap start, every byte `fill`.
void FillStore(disc::DiscToc& toc, uint8_t fill) {
  toc.ripImage.sectors.clear();
  for (const disc::TrackEntry& t : toc.tracks) {
    for (uint32_t lba = t.pregapStart; lba <= t.end; ++lba) toc.ripImage.sectors.emplace_back(2352, fill);
  }
}

TEST(HashRippedAudio, SamplesEveryHundredthOfATrackAtLeastEverySecondSector) {
  const struct {
    uint32_t sectors;
    int32_t sampled;
  } cases[] = {{250, 125}, {150, 150}, {1000, 100}, {1, 1}, {199, 199}, {200, 100}};
  for (const auto& c : cases) {
    disc::DiscToc toc = MakeAudioToc({0}, c.sectors);
    FillStore(toc, 0x11);
    EXPECT_EQ(HashRippedAudio(toc).sectorsSampled, c.sampled) << c.sectors << " sectors";
  }
}

TEST(HashRippedAudio, PassesOverDataTracksAndProfilesSilenceByPosition) {
  disc::DiscToc toc = MakeToc({{0}, {10, false}, {20}}, 30);
  FillStore(toc, 0x22);
  const AudioHashes base = HashRippedAudio(toc);
  EXPECT_EQ(base.sectorsSampled, 20);
  EXPECT_EQ(base.silenceProfile, 0x811C9DC5u) << "no silent frames";

  // The data track's bytes never enter the hash.
  for (size_t g = 10; g < 20; ++g) toc.ripImage.sectors[g].assign(2352, 0x00);
  EXPECT_EQ(HashRippedAudio(toc).audioHash, base.audioHash);

  // One silent hashed frame in sector 25 (store position 25): it enters the silence profile
  // through that position.
  std::fill_n(toc.ripImage.sectors[25].begin(), 4, uint8_t{0});
  const AudioHashes silent = HashRippedAudio(toc);
  EXPECT_NE(silent.audioHash, base.audioHash);
  EXPECT_EQ(silent.silenceProfile, (0x811C9DC5u ^ 25u) * 16777619u);
}

TEST(HashRippedAudio, FollowsTheStoreLayoutOfTheRip) {
  // Track 2 has a 5-sector pregap. A rip without pregaps stores 5 sectors fewer; the hash of the
  // tracks' own sectors must not be shifted by that.
  disc::DiscToc with = MakeAudioToc({0, 300}, 600);
  with.tracks[1].pregapStart = 295;
  with.tracks[0].end = 294;
  disc::DiscToc without = with;
  without.ripOptions.pregapMode = disc::PregapMode::Skip;
  for (const disc::TrackEntry& t : with.tracks) {
    for (uint32_t lba = t.pregapStart; lba <= t.end; ++lba) {
      std::vector<uint8_t> sector(2352, static_cast<uint8_t>(lba));
      with.ripImage.sectors.push_back(sector);
      if (lba >= t.start) without.ripImage.sectors.push_back(sector);
    }
  }
  const AudioHashes a = HashRippedAudio(with);
  const AudioHashes b = HashRippedAudio(without);
  EXPECT_EQ(a.sectorsSampled, 295 / 2 + 1 + 305 / 3 + 1);
  EXPECT_EQ(b.sectorsSampled, 295 / 2 + 1 + 300 / 3);
}

TEST(HashRippedAudio, WalksTheStoreAsTheCopyLaidItOut) {
  // An Enhanced CD copied whole: the audio session's last track stops 11,400 frames before the
  // data track, so the data sectors follow right after those in the store and never enter the hash.
  {
    disc::DiscToc toc = MakeToc({{0}, {20000, false, 2}}, 21000);
    for (const disc::PlannedTrack& planned : disc::PlanRip(toc)) {
      for (uint32_t lba = planned.firstLba; lba <= planned.lastLba; ++lba)
        toc.ripImage.sectors.emplace_back(2352, planned.track->audio ? uint8_t{0x33} : uint8_t{0xAA});
    }
    ASSERT_EQ(toc.ripImage.sectors.size(), 8600u + 1000u);
    const AudioHashes base = HashRippedAudio(toc);
    EXPECT_EQ(base.sectorsSampled, 8600 / 86);
    for (size_t g = 8600; g < toc.ripImage.sectors.size(); ++g) toc.ripImage.sectors[g].assign(2352, 0x55);
    EXPECT_EQ(HashRippedAudio(toc).audioHash, base.audioHash) << "data sectors were hashed as audio";
  }
  // LBA 50 could not be read and was left out: track 2 still samples its own first sector (store
  // position 299), then every third one, all of them silent.
  {
    disc::DiscToc toc = MakeAudioToc({0, 300}, 600);
    for (uint32_t lba = 0; lba < 600; ++lba) {
      if (lba != 50) toc.ripImage.sectors.emplace_back(2352, lba < 300 ? uint8_t{0x44} : uint8_t{0});
    }
    toc.ripImage.skippedLbas = {50};
    uint32_t profile = 0x811C9DC5u;
    for (uint32_t g = 299; g < 599; g += 3) {
      for (int word = 0; word < 147; ++word) profile = (profile ^ g) * 16777619u;
    }
    const AudioHashes h = HashRippedAudio(toc);
    EXPECT_EQ(h.sectorsSampled, 299 / 2 + 1 + 100);
    EXPECT_EQ(h.silenceProfile, profile);
  }
}

TEST(GenerateDiscFingerprint, RefusesAnEmptyTrackList) {
  test::CaptureStdout capture;
  DiscFingerprint fp;
  EXPECT_FALSE(GenerateDiscFingerprint(disc::DiscToc{}, fp));
}

TEST(GenerateDiscFingerprint, PrintsAndReportsTheIdentifiers) {
  const disc::DiscToc toc = MakeAudioToc({0, 40000, 90000}, 150000);
  DiscFingerprint fp;
  std::string printed;
  {
    test::CaptureStdout capture;
    ASSERT_TRUE(GenerateDiscFingerprint(toc, fp));
    PrintFingerprintReport(fp);
    printed = capture.Plain();
  }
  EXPECT_EQ(fp.totalSeconds, 2000);
  EXPECT_EQ(fp.trackCount, 3);
  EXPECT_EQ(fp.cddbIdText.size(), 8u);
  EXPECT_EQ(fp.sectorsSampled, 0);
  const std::string expectedLines[] = {
      "=== Generating Disc Fingerprint ===\n",
      "  CDDB ID: " + fp.cddbIdText + "\n",
      "  MusicBrainz ID: " + fp.musicBrainzId + "\n",
      "         DISC FINGERPRINT REPORT\n",
      "  Total Length: 33:20\n",
      "  Lookup URL:   https://gnudb.org/cd/" + fp.cddbIdText + "\n",
      "  Tracks:       1-3\n",
      "  Lead-out:     150150 frames\n",
      "  Lookup URL:   https://musicbrainz.org/cdtoc/" + fp.musicBrainzId + "\n",
      "  Database URL: http",
      "  Tracks: 3 | 0 40000 90000 | Lead-out: 150000\n",
  };
  for (const std::string& line : expectedLines) EXPECT_NE(printed.find(line), std::string::npos) << line;
  EXPECT_EQ(printed.find("Audio"), std::string::npos) << "no audio block without a rip";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FingerprintFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrune_fp_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FingerprintFile, WritesTheSectionsAndReplacesAnEarlierFile) {
  DiscFingerprint fp;
  fp.generated = "2024-01-02T03:04:05";
  fp.cddbIdText = "0a0b0c03";
  fp.trackCount = 3;
  fp.totalSeconds = 2000;
  fp.musicBrainzId = "49HHV7Eb8UKF3aQiNmu1GR8vKTY-";
  fp.accurateRip = {3, 0x0001e240, 0xabc};
  fp.audioHash = 0x0000beef;
  fp.silenceProfile = 0x811c9dc5;
  fp.sectorsSampled = 12;
  const std::string path = (dir_ / "disc_fingerprint.txt").string();
  { std::ofstream(path) << "old contents that are longer than the new file would ever be ........\n"; }
  ASSERT_TRUE(WriteFingerprintFile(fp, path));
  EXPECT_EQ(ReadText(path),
            "# Disc Fingerprint\n# Generated: 2024-01-02T03:04:05\n\n"
            "[CDDB]\nDiscID=0a0b0c03\nTrackCount=3\nTotalSeconds=2000\n\n"
            "[MusicBrainz]\nDiscID=49HHV7Eb8UKF3aQiNmu1GR8vKTY-\n\n"
            "[AccurateRip]\nDiscID1=1e240\nDiscID2=abc\n\n"
            "[Audio]\nAudioHash=beef\nSilenceProfile=811c9dc5\nSamples=12\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST_F(FingerprintFile, LeavesOutTheAudioSectionWithoutARipAndFailsForAMissingFolder) {
  DiscFingerprint fp;
  const std::string path = (dir_ / "disc_fingerprint.txt").string();
  ASSERT_TRUE(WriteFingerprintFile(fp, path));
  EXPECT_EQ(ReadText(path).find("[Audio]"), std::string::npos);
  const std::string missing = (dir_ / "no-such-folder" / "disc_fingerprint.txt").string();
  EXPECT_FALSE(WriteFingerprintFile(fp, missing));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(FingerprintFile, FullDiskKeepsTheEarlierFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The finished file is moved over the target only when every byte was written; /dev/full
  // stands in for the partial file on a full disk.
  const std::string path = (dir_ / "disc_fingerprint.txt").string();
  { std::ofstream(path) << "earlier\n"; }
  std::filesystem::create_symlink("/dev/full", path + ".part");
  DiscFingerprint fp;
  EXPECT_FALSE(WriteFingerprintFile(fp, path));
  EXPECT_EQ(ReadText(path), "earlier\n");
}

}  // namespace
}  // namespace kestrune::identity
