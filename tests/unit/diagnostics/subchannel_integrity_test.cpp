/*
 * Checks the subchannel verification: the bands that turn an error rate into a verdict, then whole
 * runs on virtual discs with chosen faults. Check runs the verification without a cancel function
 * and returns the error count, the detailed result and the printed report together. Expected
 * counts follow from the track lengths and fault ranges in the JSON. The setup stays with the
 * test, which can then ask it about reads and speed.
 */
#include "diagnostics/subchannel_integrity.hpp"

#include <gtest/gtest.h>

#include <string>

#include "diagnostics_setup.hpp"

namespace kestrune::test {
namespace {

using diagnostics::BandOf;
using diagnostics::ErrorBand;

TEST(SubchannelBands, ExactBoundsAreIntegerComparisons) {
  struct Case {
    uint32_t errors, verified;
    ErrorBand band;
  };
  // The bands in percent: none, under 1, 1 to 3, up to 5, up to 10, above. Upper bounds belong to
  // the lower band, so 30 of 1000 is Normal and 31 Elevated, but exactly 1 percent is already
  // Normal, whether as 10 of 1000 or 3 of 300.
  const Case cases[] = {
      {0, 1000, ErrorBand::Exceptional}, {9, 1000, ErrorBand::Excellent}, {10, 1000, ErrorBand::Normal},
      {3, 300, ErrorBand::Normal},       {30, 1000, ErrorBand::Normal},   {31, 1000, ErrorBand::Elevated},
      {50, 1000, ErrorBand::Elevated},   {51, 1000, ErrorBand::High},     {100, 1000, ErrorBand::High},
      {101, 1000, ErrorBand::Severe},    {1, 3, ErrorBand::Severe},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BandOf(c.errors, c.verified), c.band) << c.errors << "/" << c.verified;
}

struct CheckRun {
  bool ok = false;
  uint32_t errors = 0;
  diagnostics::SubchannelIntegrityResult result;
  std::string text;
};

CheckRun Check(DiagnosticsSetup& setup, int32_t speedX) {
  CheckRun run;
  CaptureStdout out;
  run.ok = diagnostics::CheckSubchannelIntegrity(setup.drive, setup.toc, speedX, run.errors, {}, &run.result);
  run.text = out.Plain();
  return run;
}

TEST(SubchannelIntegrity, EnhancedCdWithMcnAndIsrcsIsClean) {
  DiagnosticsSetup setup(R"({"disc": {"mcn": "0123456789012", "sessions": [
      {"tracks": [{"length": 1500, "isrc": "ZZKST2500001"}, {"length": 1200, "pregap": 150, "isrc": "ZZKST2500002"}]},
      {"tracks": [{"type": "data", "length": 3000}]}]}})");
  ASSERT_TRUE(setup.ok);
  const CheckRun run = Check(setup, 0);
  ASSERT_TRUE(run.ok);
  EXPECT_FALSE(run.result.aborted);
  EXPECT_EQ(run.errors, 0u);
  // 1500 + 1200 frames and the 150 of the pregap; the data track is not verified.
  EXPECT_EQ(run.result.verified, 2850u);
  // Frames with the catalogue number or an ISRC carry no track position, so they are counted apart
  // and not as errors.
  EXPECT_GT(run.result.modeFrames, 20u);  // one frame in a hundred
  EXPECT_NE(run.text.find("*** Subchannel data is CLEAN ***"), std::string::npos);
  EXPECT_NE(run.text.find("EXCEPTIONAL"), std::string::npos);
  EXPECT_EQ(setup.ReadsOutsideAudio(), 0u);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
}

TEST(SubchannelIntegrity, BrokenCrcsAreCountedAndALongRunAborts) {
  DiagnosticsSetup counted(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]},
                               "faults": [{"lba": "1000-1119", "subchannel": "bad-crc"}]})");
  ASSERT_TRUE(counted.ok);
  const CheckRun a = Check(counted, 8);
  // The range is inclusive, 1000 to 1119, and stays below the 200 in a row that end a run. 120 of
  // 3000 is 4 percent, between 3 and 5. A bad CRC alone adds no track mismatch.
  EXPECT_EQ(a.result.crcErrors, 120u);
  EXPECT_EQ(a.result.trackMismatches, 0u);
  EXPECT_EQ(a.result.peakBurst, 120u);
  EXPECT_NE(a.text.find("Peak error burst: 120 sectors starting at LBA 1000"), std::string::npos);
  EXPECT_NE(a.text.find("Your disc: 4.00% -> ELEVATED"), std::string::npos);

  DiagnosticsSetup aborted(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]},
                               "faults": [{"lba": "1000-1249", "subchannel": "bad-crc"}]})");
  ASSERT_TRUE(aborted.ok);
  const CheckRun b = Check(aborted, 8);
  // Giving up early still counts as a completed check: ok is true, and aborted tells the
  // difference. Sectors 0 to 999 are sound, and 1000 to 1199 make up the 200.
  EXPECT_TRUE(b.ok);
  EXPECT_TRUE(b.result.aborted);
  EXPECT_EQ(b.result.verified, 1200u);  // 200 bad sectors, and not one read more
  EXPECT_NE(b.text.find("200 consecutive errors starting at LBA 1000 - disc may be severely damaged."),
            std::string::npos);
  EXPECT_NE(b.text.find("Sectors verified: 1200 (aborted early)"), std::string::npos);
}

TEST(SubchannelIntegrity, WrongTrackInAPregapAndOutsideIt) {
  // bad-q gives another track and index: a mismatch wherever it lies.
  DiagnosticsSetup setup(
      R"({"disc": {"sessions": [{"tracks": [{"length": 1500}, {"length": 1500, "pregap": 150}]}]},
                             "faults": [{"lba": "1520-1529", "subchannel": "bad-q"}, {"lba": 2000, "subchannel": "bad-q"}]})");
  ASSERT_TRUE(setup.ok);
  const CheckRun run = Check(setup, 0);
  EXPECT_EQ(run.result.crcErrors, 0u);  // the frames are sound, they say the wrong thing
  // The pregap of track 2 covers 1500 to 1649, so ten bad frames lie inside it and one beyond: 10
  // + 1. None is counted a second time as an index error.
  EXPECT_EQ(run.result.trackMismatches, 11u);
  EXPECT_EQ(run.result.indexErrors, 0u);
}

TEST(SubchannelIntegrity, DriveWithoutRawSubchannelUsesFormattedQ) {
  DiagnosticsSetup setup(
      R"({"drive": {"rawSubchannel": false}, "disc": {"sessions": [{"tracks": [{"length": 2000}]}]}})");
  ASSERT_TRUE(setup.ok);
  const CheckRun run = Check(setup, 0);
  EXPECT_EQ(run.errors, 0u);
  EXPECT_EQ(run.result.verified, 2000u);
}

TEST(SubchannelIntegrity, SpeedWarningAndTimingsAreDeterministic) {
  const char* json =
      R"({"drive": {"honoursSpeed": false}, "disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})";
  std::string texts[2];
  for (std::string& text : texts) {
    DiagnosticsSetup setup(json);
    ASSERT_TRUE(setup.ok);
    text = Check(setup, 4).text;
  }
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_NE(texts[0].find("** Warning: Drive may be ignoring speed limit **"), std::string::npos);

  DiagnosticsSetup honest(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})");
  ASSERT_TRUE(honest.ok);
  EXPECT_EQ(Check(honest, 4).text.find("ignoring speed limit"), std::string::npos);
}

TEST(SubchannelIntegrity, CancelAndNoAudio) {
  DiagnosticsSetup setup(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})");
  ASSERT_TRUE(setup.ok);
  // A nonzero start shows that the call resets the count even when cancelled.
  uint32_t errors = 7;
  {
    // In its own block so that this capture ends before the next one begins.
    CaptureStdout out;
    EXPECT_FALSE(diagnostics::CheckSubchannelIntegrity(setup.drive, setup.toc, 4, errors, CancelAt(100)));
    EXPECT_EQ(out.Plain().find("=== Speed Verification ==="), std::string::npos);
  }
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);

  DiagnosticsSetup data(R"({"disc": {"sessions": [{"tracks": [{"type": "data", "length": 3000}]}]}})");
  ASSERT_TRUE(data.ok);
  CaptureStdout out;
  EXPECT_FALSE(diagnostics::CheckSubchannelIntegrity(data.drive, data.toc, 4, errors, {}));
  EXPECT_NE(out.Plain().find("No audio tracks to verify."), std::string::npos);
  // 0xBB is SET CD SPEED: without audio the check stops before it touches the speed.
  EXPECT_EQ(data.Count(0xBB), 0u);
}

}  // namespace
}  // namespace kestrune::test
