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
#include "support/file_faults.hpp"

namespace kestrune::identity {
namespace {

using test::MakeAudioToc;
using test::MakeToc;

// The starts are passed as LBAs, 150 below the frame offsets of the published example: 80339 + 150
// = 80489 and 95312 + 150 = 95462. Comparing whole identifiers pins the offsets, the text that is
// hashed and the final encoding together, so a slip in any of them shows here.
TEST(MusicBrainzDiscId, MatchesPublishedExamples) {
  // The example of MusicBrainz's disc ID documentation: 6 tracks, frame offsets 150 ... 80489,
  // lead-out 95462.
  const disc::DiscToc documented = MakeAudioToc({0, 15213, 32164, 46442, 63264, 80339}, 95312);
  EXPECT_EQ(MusicBrainzDiscId(MusicBrainzTocOf(documented)), "49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
  // The Enhanced CD: the data session is left out and the audio session ends 11,400 frames
  // before it.
  const MusicBrainzToc enhanced = MusicBrainzTocOf(test::EnhancedCdExample());
  // The disc has eleven tracks; the eleventh is the data track of session 2, so the audio session
  // ends with track 10.
  EXPECT_EQ(enhanced.lastTrack, 10u);
  // Counted from the data track's start at 281585, not from the disc's own lead-out at 333651:
  // 281585 - 11400 + 150 = 270335.
  EXPECT_EQ(enhanced.leadOut, 281585u - 11400u + 150u);
  EXPECT_EQ(MusicBrainzDiscId(enhanced), "9AQWqQ0eCCwktwPPrIUIYkUw2Uo-");
}

// The text has a fixed length whatever the number of tracks: two hex digits each for the first and
// last track, eight for the lead-out and eight for each of 99 slots, 2 + 2 + 8 + 792 = 804. Slot n
// therefore starts at 12 + (n - 1) * 8, which puts track 3 at position 28.
TEST(MusicBrainzToc, PutsEachTrackInTheSlotOfItsNumber) {
  const MusicBrainzToc mb = MusicBrainzTocOf(MakeToc({{0}, {20000}}, 40000, 3));
  const std::string text = MusicBrainzTocText(mb);
  ASSERT_EQ(text.size(), 804u);
  EXPECT_EQ(text.substr(0, 12),
            "0304"
            "00009CD6");  // first 3, last 4, lead-out 40150
  EXPECT_EQ(text.substr(12, 16), std::string(16, '0')) << "slots 1 and 2 stay empty";
  // 0 + 150 = 0x96 and 20000 + 150 = 0x4EB6, in slots 3 and 4.
  EXPECT_EQ(text.substr(28, 16),
            "00000096"
            "00004EB6");
  EXPECT_EQ(text.substr(44), std::string(804 - 44, '0'));
}

// Only a data track in a later session shortens the disc. One in the first session counts like an
// audio track, and the lead-out stays the disc's own, 60000 + 150.
TEST(MusicBrainzToc, KeepsADataTrackOfTheFirstSession) {
  const MusicBrainzToc mb = MusicBrainzTocOf(MakeToc({{0, false}, {30000}, {45000}}, 60000));
  EXPECT_EQ(mb.firstTrack, 1u);
  EXPECT_EQ(mb.lastTrack, 3u);
  EXPECT_EQ(mb.offsets[0], 150u);
  EXPECT_EQ(mb.leadOut, 60150u);
}

// A SHA-1 digest of 20 bytes is 27 Base64 characters and one padding character. The identifier
// writes '.', '_' and '-' where Base64 has '+', '/' and '='. Four hundred lead-outs vary the
// digest, so that both substituted characters get many chances to appear.
TEST(MusicBrainzDiscId, HasOnlyUrlSafeCharactersAndEndsInADash) {
  for (uint32_t leadOut = 20000; leadOut < 20400; ++leadOut) {
    const std::string id = MusicBrainzDiscId(MusicBrainzTocOf(MakeAudioToc({0, 9000}, leadOut)));
    ASSERT_EQ(id.size(), 28u);
    EXPECT_EQ(id.back(), '-');
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (char c : id.substr(0, 27))
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_') << id;
  }
}

// A track of `sectors` sectors handed to the hasher, every byte `fill`, from image position `first`.
void HashTrack(AudioHasher& hasher, size_t sectors, size_t first, uint8_t fill) {
  const std::vector<uint8_t> sector(2352, fill);
  // The track's length is announced before its first sector because the sampling step depends on
  // it.
  hasher.BeginTrack(sectors);
  for (size_t k = 0; k < sectors; ++k) hasher.AddSector(sector, first + k);
}

// The expected counts fit a step of sectors / 100, rounded down but at least 1: 250 gives step 2
// and 125 samples, 199 gives step 1 and 199 samples, 1000 gives step 10 and 100 samples.
TEST(AudioHasher, SamplesEveryHundredthOfATrackAtLeastEverySecondSector) {
  const struct {
    uint32_t sectors;
    int32_t sampled;
  } cases[] = {{250, 125}, {150, 150}, {1000, 100}, {1, 1}, {199, 199}, {200, 100}};
  for (const auto& c : cases) {
    AudioHasher hasher;
    HashTrack(hasher, c.sectors, 0, 0x11);
    EXPECT_EQ(hasher.Hashes().sectorsSampled, c.sampled) << c.sectors << " sectors";
  }
}

// The profile is an FNV-1a hash that takes in positions of silence, so without any silence it
// keeps its starting value, 0x811C9DC5.
TEST(AudioHasher, ProfilesSilenceByImagePosition) {
  AudioHasher hasher;
  HashTrack(hasher, 10, 0, 0x22);
  EXPECT_EQ(hasher.Hashes().silenceProfile, 0x811C9DC5u) << "no silent frames";
  // One silent hashed frame in the sector at image position 25: it enters the silence profile
  // through that position.
  AudioHasher silent;
  std::vector<uint8_t> sector(2352, 0x22);
  // Four zero bytes are one stereo frame of 16-bit samples; the rest of the sector stays loud.
  std::fill_n(sector.begin(), 4, uint8_t{0});
  silent.BeginTrack(1);
  silent.AddSector(sector, 25);
  // One FNV-1a step, XOR first and then multiply, in 32-bit unsigned arithmetic that wraps.
  EXPECT_EQ(silent.Hashes().silenceProfile, (0x811C9DC5u ^ 25u) * 16777619u);
  AudioHasher loud;
  loud.BeginTrack(1);
  loud.AddSector(std::vector<uint8_t>(2352, 0x22), 25);
  EXPECT_NE(silent.Hashes().audioHash, loud.Hashes().audioHash);
}

TEST(GenerateDiscFingerprint, RefusesAnEmptyTrackList) {
  test::CaptureStdout capture;
  DiscFingerprint fp;
  EXPECT_FALSE(GenerateDiscFingerprint(disc::DiscToc{}, std::nullopt, fp));
}

TEST(GenerateDiscFingerprint, IdentifiersAndTheAudioOfTheLastCopy) {
  const disc::DiscToc toc = MakeAudioToc({0, 40000, 90000}, 150000);
  DiscFingerprint fp;
  ASSERT_TRUE(GenerateDiscFingerprint(toc, std::nullopt, fp));
  // 150000 sectors at 75 a second.
  EXPECT_EQ(fp.totalSeconds, 2000);
  EXPECT_EQ(fp.trackCount, 3);
  EXPECT_EQ(fp.cddbIdText.size(), 8u);
  EXPECT_FALSE(fp.audioHeld);
  EXPECT_EQ(fp.sectorsSampled, 0);
  EXPECT_EQ(fp.tocSummary, "Tracks: 3 | 0 40000 90000 | Lead-out: 150000");
  // The same object is filled a second time, now with hashes, and must change from "no audio held"
  // to holding them.
  ASSERT_TRUE(GenerateDiscFingerprint(toc, AudioHashes{0xabc, 0xdef, 12}, fp));
  EXPECT_TRUE(fp.audioHeld);
  EXPECT_EQ(fp.audioHash, 0xabcu);
  EXPECT_EQ(fp.silenceProfile, 0xdefu);
  EXPECT_EQ(fp.sectorsSampled, 12);
}

// A file that cannot be opened reads as an empty string, so callers check the write or the
// expected text as well.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a folder of its own, so that counting its entries shows whether a write left a
// temporary file beside the target.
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

// The time a fingerprint was made says its zone: Z for UTC, else the offset as ISO 8601 writes it.
TEST(FingerprintTime, CarriesItsTimeZone) {
  std::tm local{};
  local.tm_year = 2027 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 4;
  local.tm_hour = 9;
  local.tm_min = 49;
  local.tm_sec = 40;
  // Minutes are east of UTC and only label the time, which is not shifted. The sign covers hours
  // and minutes together: -210 is -(3 * 60 + 30), written -03:30.
  const struct {
    int minutes;
    const char* text;
  } cases[] = {
      {0, "2027-01-04T09:49:40Z"},
      {60, "2027-01-04T09:49:40+01:00"},
      {-210, "2027-01-04T09:49:40-03:30"},
      {765, "2027-01-04T09:49:40+12:45"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeWithZone(local, c.minutes), c.text) << c.minutes;
}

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
  // audioHeld is left at its default, as in the test without a rip below, so it is not that flag
  // that brings in the [Audio] section.
  fp.sectorsSampled = 12;
  const std::string path = (dir_ / "disc_fingerprint.txt").string();
  { std::ofstream(path) << "old contents that are longer than the new file would ever be ........\n"; }
  ASSERT_TRUE(WriteFingerprintFile(fp, path));
  EXPECT_EQ(ReadText(path),
            "# Disc Fingerprint\n# Generated: 2024-01-02T03:04:05\n\n"
            "[CDDB]\nDiscID=0a0b0c03\nTrackCount=3\nTotalSeconds=2000\n\n"
            "[MusicBrainz]\nDiscID=49HHV7Eb8UKF3aQiNmu1GR8vKTY-\n\n"
            "[AccurateRip]\nDiscID1=0001e240\nDiscID2=00000abc\n\n"
            "[Audio]\nAudioHash=0000beef\nSilenceProfile=811c9dc5\nSamples=12\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
            1)
      << "a partial file was left";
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
  // The finished file is moved over the target only when every byte was written.
  const std::string path = (dir_ / "disc_fingerprint.txt").string();
  { std::ofstream(path) << "earlier\n"; }
  DiscFingerprint fp;
  {
    // The trailing dot aims the fault at a name that extends the target's, not at the target
    // itself. The scope ends the fault before the folder is checked.
    const test::FileFaults full("", "disc_fingerprint.txt.");
    EXPECT_FALSE(WriteFingerprintFile(fp, path));
  }
  EXPECT_EQ(ReadText(path), "earlier\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
            1)
      << "a partial file was left";
}

}  // namespace
}  // namespace kestrune::identity
