// Generated audio: the kinds and their levels, segments in order, music that never falls silent,
// and sample values pinned so that every platform generates the same disc.
#include "emu/model/audio_synth.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "emu_test_support.hpp"

namespace kestrune::test {
namespace {

// Builds discs of one audio track from JSON and checks the 16-bit samples that the generator puts
// in their sectors. OneTrack loads the drive, TrueSector gives a sector's bytes, and Samples joins
// each byte pair, low byte first, into values that alternate between the left and right channel;
// Peak reduces them to the loudest one. The tests share no state, since each loads its own drives,
// and they compare either sample values, whole sectors or a hash over several sectors.
std::vector<int16_t> Samples(const std::vector<uint8_t>& sector) {
  std::vector<int16_t> s(sector.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(sector[2 * i] | (sector[2 * i + 1] << 8));
  return s;
}

// Widening to int before abs lets -32768 count as 32768, which does not fit in int16_t. An empty
// sector gives 0.
int Peak(const std::vector<uint8_t>& sector) {
  int peak = 0;
  for (int16_t v : Samples(sector)) peak = std::max(peak, std::abs(int{v}));
  return peak;
}

// The audio text is pasted in as raw JSON, so it may be one object or an array of segments. The
// default of 750 sectors is ten seconds at 75 sectors a second.
std::shared_ptr<emu::VirtualDrive> OneTrack(const std::string& audio, int length = 750) {
  return LoadJson(R"({"disc": {"sessions": [{"tracks": [{"length": )" + std::to_string(length) +
                  R"(, "audio": )" + audio + "}]}]}}");
}

TEST(AudioSynth, KindsAndLevels) {
  auto tone = OneTrack(R"({"kind": "tone", "frequency": 1000, "level": -12})");
  int crossings = 0;
  int peak = 0;
  // Kept across sectors, so that a sign change falling on a sector border is counted too.
  int16_t last = 0;
  for (int64_t lba = 0; lba < 75; ++lba) {
    const auto s = Samples(tone->TrueSector(lba));
    // Steps by two because a left and a right value make up one moment. A sine crosses zero twice
    // a cycle, so 1000 Hz gives about 2000 changes in 75 sectors.
    for (size_t i = 0; i < s.size(); i += 2) {
      EXPECT_EQ(s[i], s[i + 1]) << "both channels";
      if ((last < 0) != (s[i] < 0)) ++crossings;
      last = s[i];
      peak = std::max(peak, std::abs(int{s[i]}));
    }
  }
  EXPECT_NEAR(crossings, 2000, 2) << "1000 Hz over one second";
  EXPECT_NEAR(peak, emu::AmplitudeForDbfs(-12.0), 1);
  EXPECT_EQ(emu::AmplitudeForDbfs(-12.0), 8231);  // 32767 x 10^(-12/20)
  EXPECT_EQ(emu::AmplitudeForDbfs(0.0), 32767);

  for (int16_t v : Samples(OneTrack(R"({"kind": "clipped", "frequency": 441})")->TrueSector(7)))
    ASSERT_TRUE(v == 32767 || v == -32768);
  for (int16_t v : Samples(OneTrack(R"({"kind": "dc", "value": -1234})")->TrueSector(7))) ASSERT_EQ(v, -1234);
  EXPECT_EQ(Peak(OneTrack(R"({"kind": "silence"})")->TrueSector(7)), 0);

  auto noise = OneTrack(R"({"kind": "noise", "level": -6, "seed": 4})");
  // The level is an upper bound for noise, about 16422 at -6 dB. The next check wants more than
  // half of that, so noise that is far too quiet fails as well.
  EXPECT_LE(Peak(noise->TrueSector(3)), emu::AmplitudeForDbfs(-6.0));
  EXPECT_GT(Peak(noise->TrueSector(3)), emu::AmplitudeForDbfs(-6.0) / 2);
  EXPECT_EQ(noise->TrueSector(3), OneTrack(R"({"kind": "noise", "level": -6, "seed": 4})")->TrueSector(3));
  EXPECT_NE(noise->TrueSector(3), OneTrack(R"({"kind": "noise", "level": -6, "seed": 5})")->TrueSector(3));
}

TEST(AudioSynth, SegmentsPlayInOrderAndTheLastRunsToTheEnd) {
  // Lengths are in sectors: silence fills 0 to 39, the constant 7 fills 40 to 49, and the music,
  // which has no length, takes 50 to 749.
  auto drive = OneTrack(R"([{"kind": "silence", "length": 40}, {"kind": "dc", "value": 7, "length": 10},
      {"kind": "music", "seed": 1}])");
  EXPECT_EQ(Peak(drive->TrueSector(39)), 0);
  EXPECT_EQ(Samples(drive->TrueSector(40))[0], 7);
  EXPECT_EQ(Samples(drive->TrueSector(49)).back(), 7);
  EXPECT_GT(Peak(drive->TrueSector(50)), 0);
  EXPECT_GT(Peak(drive->TrueSector(749)), 0);
  // Each segment starts from its own beginning: the music here equals a track's music at its start.
  auto plain = OneTrack(R"({"kind": "music", "seed": 1})");
  EXPECT_EQ(drive->TrueSector(50), plain->TrueSector(0));
}

TEST(AudioSynth, MusicChangesAndNeverFallsSilent) {
  // 9000 sectors are two minutes of music.
  auto drive = OneTrack(R"({"kind": "music", "seed": 8})", 9000);
  int minPeak = 32767;
  int maxPeak = 0;
  for (int64_t lba = 0; lba < 9000; ++lba) {
    const int peak = Peak(drive->TrueSector(lba));
    minPeak = std::min(minPeak, peak);
    maxPeak = std::max(maxPeak, peak);
  }
  EXPECT_GT(minPeak, 100) << "every sector is audible (above the hidden-track threshold)";
  EXPECT_LT(maxPeak, 32767) << "no clipping";
  EXPECT_GT(maxPeak, 12000);
  EXPECT_NE(drive->TrueSector(100), drive->TrueSector(4000));
  EXPECT_NE(drive->TrueSector(100), OneTrack(R"({"kind": "music", "seed": 9})", 9000)->TrueSector(100));
}

// FNV-1a over sectors of each kind. The values were computed by this generator when it was
// written; a platform or compiler that computes any sample differently fails here.
TEST(AudioSynth, SamplesArePinnedAcrossPlatforms) {
  auto hash = [](const std::shared_ptr<emu::VirtualDrive>& d) {
    uint64_t h = 1469598103934665603ull;
    for (int64_t lba : {0, 1, 333, 749}) {
      // The product wraps modulo 2^64, as unsigned arithmetic defines. The hash runs on from
      // sector to sector, so their order counts too.
      for (uint8_t b : d->TrueSector(lba)) h = (h ^ b) * 1099511628211ull;
    }
    return h;
  };
  EXPECT_EQ(hash(OneTrack(R"({"kind": "music", "seed": 1})")), 13227488098079107318ull);
  EXPECT_EQ(hash(OneTrack(R"({"kind": "tone", "frequency": 440, "level": -3.5})")), 1882119907927612079ull);
  EXPECT_EQ(hash(OneTrack(R"({"kind": "noise", "seed": 77})")), 10752689108771154403ull);
}

}  // namespace
}  // namespace kestrune::test
