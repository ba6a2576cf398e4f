/*
 * Checks the sampled waveform analysis of audio sectors, from the four tests on a single sector up
 * to the printed report and its JSON record. The first tests hand made-up sectors, ranges and
 * results straight to the functions. The later ones build a simulated disc from JSON, run the
 * analysis through Analyze or the program's entry, and then look at the result, the captured text
 * and the commands the drive received. Most of those share one disc whose four tracks each hold
 * one kind of content, so the expected counts can be worked out by hand.
 */
#include "diagnostics/audio_analysis.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "app/audio_analysis_report.hpp"
#include "diagnostics_setup.hpp"
#include "ui/prompts.hpp"

namespace kestrune::test {
namespace {

using diagnostics::AudioRange;
using diagnostics::ClassifySector;

using Sector = std::array<uint8_t, 2352>;

// A sector whose sample i (left first) is value(i).
Sector MakeSector(const std::function<int(size_t)>& value) {
  // 1176 samples of two bytes fill the 2352-byte sector, low byte first; even i is the left
  // channel, odd i the right. The cast by way of int16_t keeps the two's complement bits, so
  // -32768 becomes 0x8000 and is stored as 00 80.
  Sector s{};
  for (size_t i = 0; i < 1176; ++i) {
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(value(i)));
    s[2 * i] = static_cast<uint8_t>(v & 0xFF);
    s[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return s;
}

// n samples at full scale in a sector of level 300 (their energy lifts it above the low band).
Sector WithFullScale(int n, int fullValue) {
  // Eleven samples of 32767 alone give a mean square of about 10 million, far over the low band's
  // 1000000. The filler puts -300 on the left and 300 on the right, so even with 12 full-scale
  // samples, six on each side, no channel mean goes beyond about 631 and the DC test stays off.
  return MakeSector([=](size_t i) { return static_cast<int>(i) < n ? fullValue : ((i % 2) ? 300 : -300); });
}

TEST(AudioWaveform, FourTestsAtTheirThresholds) {
  struct Case {
    const char* name;
    Sector sector;
    bool silent, clipped, lowLevel, dc;
  };
  // i / 2 is the frame, so both channels share a sign that flips from one frame to the next. Over
  // 588 frames each channel's mean is 0 and the mean square is exactly v * v, which keeps the DC
  // test out of the level cases.
  const auto alternating = [](int v) { return MakeSector([v](size_t i) { return (i / 2) % 2 ? v : -v; }); };
  // Limits are tried on both sides: silence ends after level 10, clipping starts at 12 full-scale
  // samples, the low band lies strictly between mean squares 2500 and 1000000, and a channel mean
  // must exceed 1000. The last two rows use one channel only: 1000 on the left gives a mean square
  // of 500000, low but without an offset.
  const Case cases[] = {
      {"digital silence", MakeSector([](size_t) { return 0; }), true, false, false, false},
      {"level 10 is still silent", alternating(10), true, false, false, false},
      {"level 11 is neither silent nor low", alternating(11), false, false, false, false},
      {"11 full-scale samples", WithFullScale(11, 32767), false, false, false, false},
      {"12 full-scale samples", WithFullScale(12, 32767), false, true, false, false},
      {"12 at -32768", WithFullScale(12, -32768), false, true, false, false},
      {"12 at -32767 are not full scale", WithFullScale(12, -32767), false, false, false, false},
      {"mean square exactly 2500", alternating(50), false, false, false, false},
      {"mean square 2601", alternating(51), false, false, true, false},
      {"mean square 998001", alternating(999), false, false, true, false},
      {"mean square exactly 1000000", alternating(1000), false, false, false, false},
      {"constant 1200 both channels", MakeSector([](size_t) { return 1200; }), false, false, false, true},
      {"left mean exactly 1000", MakeSector([](size_t i) { return i % 2 ? 0 : 1000; }), false, false, true,
       false},
      {"right mean 1001", MakeSector([](size_t i) { return i % 2 ? 1001 : 0; }), false, false, true, true},
  };
  for (const Case& c : cases) {
    const diagnostics::SectorWaveform w = ClassifySector(c.sector);
    EXPECT_EQ(w.silent, c.silent) << c.name;
    EXPECT_EQ(w.clipped, c.clipped) << c.name;
    EXPECT_EQ(w.lowLevel, c.lowLevel) << c.name;
    EXPECT_EQ(w.dcOffset, c.dc) << c.name;
  }
  EXPECT_FALSE(ClassifySector(MakeSector([](size_t) { return 0; })).Suspicious());
}

TEST(AudioWaveform, SamplingStride) {
  struct Case {
    std::vector<uint32_t> lengths;
    uint32_t stride;
    int32_t planned;
  };
  // The stride is the total length over 100, rounded down and at least 1, so 199 sectors are all
  // sampled. Each range is sampled from its own first sector: at stride 10 the 25 sectors give 3
  // samples (0, 10, 20) and the 975 give 98.
  const Case cases[] = {
      {{1000}, 10, 100},       {{150}, 1, 150},   {{199}, 1, 199},
      {{25, 975}, 10, 3 + 98}, {{4000}, 40, 100}, {{1}, 1, 1},
  };
  for (const Case& c : cases) {
    std::vector<AudioRange> ranges;
    uint32_t at = 0;
    for (uint32_t length : c.lengths) {
      // The end is inclusive, hence the - 1; the next range starts right after it.
      ranges.push_back(
          AudioRange{ranges.size(), static_cast<uint32_t>(ranges.size() + 1), at, at + length - 1, at, at});
      at += length;
    }
    const diagnostics::AudioSamplePlan plan = diagnostics::PlanAudioSamples(ranges);
    EXPECT_EQ(plan.stride, c.stride) << c.lengths[0];
    EXPECT_EQ(plan.planned, c.planned) << c.lengths[0];
  }
}

TEST(AudioReport, MarksCountsAboveATenthAndListsTenSuspiciousSectors) {
  diagnostics::AudioAnalysisResult r;
  r.sampled = 100;
  // Of 100 samples, 11 are above a tenth and get the >> mark, while exactly 10 do not.
  r.clipped = 11;
  r.dcOffset = 10;
  // LBAs 1000 to 1024: the tenth and last one listed is 1009, so 1010 must be absent from the
  // text.
  for (uint32_t i = 0; i < 25; ++i) r.suspicious.push_back({1000 + i, 2});
  CaptureStdout out;
  app::PrintAudioAnalysisReport(r);
  const std::string text = out.Plain();
  EXPECT_NE(text.find("  Clipped sectors:   11 (11.0%)\n    >> Audio peaks hit max value."),
            std::string::npos);
  EXPECT_NE(text.find("  DC offset sectors: 10 (10.0%)\n       Waveform bias detected."), std::string::npos);
  EXPECT_NE(text.find("  Silent sectors:    0 (0.0%)\n    No silence anomalies detected."),
            std::string::npos);
  EXPECT_NE(text.find("--- Suspicious Sectors (10 of 25) ---"), std::string::npos);
  EXPECT_NE(text.find("  LBA     1009  (Track 2)\n"), std::string::npos);
  EXPECT_EQ(text.find("LBA     1010"), std::string::npos);
  EXPECT_NE(text.find("No read failures occurred"), std::string::npos);
}

// The tracks start at LBA 0, 1000, 2000 and 3000. The unreadable sector 1040 is a multiple of 40,
// so the 40-sector stride lands on it and costs the dc track one of its 25 samples.
constexpr const char* kContentDisc = R"({
  "disc": {"sessions": [{"tracks": [
    {"length": 1000, "audio": {"kind": "clipped", "frequency": 1000}},
    {"length": 1000, "audio": {"kind": "dc", "value": 1500}},
    {"length": 1000, "audio": {"kind": "silence"}},
    {"length": 1000, "audio": {"kind": "tone", "level": -40}}
  ]}]},
  "faults": [{"lba": 1040, "unreadable": true}]
})";

diagnostics::AudioAnalysisResult Analyze(DiagnosticsSetup& setup, int32_t speedX,
                                         const disc::CancelCheck& cancelled = {}) {
  return diagnostics::AnalyzeAudioContent(setup.drive, setup.toc, speedX, {}, cancelled);
}

TEST(AudioAnalysis, ClassifiesEachKindOfTrackWithThePlannedReads) {
  DiagnosticsSetup setup(kContentDisc);
  ASSERT_TRUE(setup.ok);
  const diagnostics::AudioAnalysisResult result = Analyze(setup, 8);
  ASSERT_EQ(result.outcome, disc::Outcome::Done);
  EXPECT_EQ(result.sampled, 100);  // 4000 sectors, every 40th
  EXPECT_EQ(result.readFailures, 1);
  EXPECT_EQ(result.clipped, 25);
  EXPECT_EQ(result.dcOffset, 24);  // the 25th is the unreadable one
  EXPECT_EQ(result.silent, 25);
  EXPECT_EQ(result.lowLevel, 25);
  // 25 clipped, 24 with an offset and 25 low-level; the 25 silent ones are not suspicious.
  EXPECT_EQ(result.suspicious.size(), 74u);
  EXPECT_EQ(setup.Count(0xBE), 100u);  // one read per planned sample, none more
  EXPECT_EQ(setup.ReadsOutsideAudio(), 0u);
  // The speed is set before anything else, 8x as 8 * 176 = 1408 kB/s, and set back with 0xFFFF at
  // the end.
  EXPECT_EQ(setup.Journal().front().requestedKBs, 8u * 176);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
}

// The screen report and audio_analysis.json come from one record and name the same figures.
TEST(AudioAnalysis, EntryPrintsAndRecordsTheSameFigures) {
  DiagnosticsSetup setup(kContentDisc);
  ASSERT_TRUE(setup.ok);
  ReportsFolder folder;
  app::AppContext context = setup.Context(8, folder.Path());
  CaptureStdout out;
  (void)app::RunAudioAnalysisEntry(context);
  const std::string text = out.Plain();
  EXPECT_NE(text.find("Sampling ~100 sectors (every 40)..."), std::string::npos);
  const nlohmann::json j = folder.Json(app::kAudioAnalysisJsonName);
  // Indexing a const json by a key it lacks is undefined, so a missing record has to stop the test
  // here.
  ASSERT_TRUE(j.is_object()) << text;
  EXPECT_EQ(j["diagnostic"], "audio_analysis");
  EXPECT_EQ(j["outcome"], "done");
  const nlohmann::json& f = j["figures"];
  // Rebuilds a report row from the recorded count and percentage, so a difference in either value
  // or in the rounding to one decimal makes the search fail.
  const auto line = [](const std::string& label, int count, double percent) {
    return label + std::to_string(count) + " (" + diagnostics::Fixed(percent, 1) + "%)";
  };
  EXPECT_NE(text.find("  Sectors sampled:   " + std::to_string(f["sampled"].get<int>())), std::string::npos);
  EXPECT_NE(text.find(line("  Read failures:     ", f["readFailures"], f["readFailuresPercent"])),
            std::string::npos);
  const std::pair<const char*, const char*> tests[] = {{"silent", "Silent sectors:    "},
                                                       {"clipped", "Clipped sectors:   "},
                                                       {"lowLevel", "Low-level sectors: "},
                                                       {"dcOffset", "DC offset sectors: "}};
  for (const auto& [key, label] : tests) {
    const nlohmann::json& t = f[key];
    EXPECT_NE(text.find(line(std::string("  ") + label, t["sectors"], t["percent"]) +
                        (t["marked"].get<bool>() ? "\n    >> " : "\n       ")),
              std::string::npos)
        << key << "\n"
        << text;
  }
  ASSERT_EQ(j["suspiciousSectors"].size(), 74u);
  EXPECT_NE(text.find("--- Suspicious Sectors (10 of 74) ---"), std::string::npos);
  const nlohmann::json& tenth = j["suspiciousSectors"][9];
  // The LBA is right-aligned in eight columns: 360, for one, gets five blanks before it.
  EXPECT_NE(text.find("  LBA " + std::string(8 - std::to_string(tenth["lba"].get<int>()).size(), ' ') +
                      std::to_string(tenth["lba"].get<int>()) + "  (Track " +
                      std::to_string(tenth["track"].get<int>()) + ")"),
            std::string::npos);
  EXPECT_EQ(j["verdict"], "read failures: flags may show damage");
  EXPECT_NE(text.find("Read failures were detected"), std::string::npos);
  EXPECT_NE(text.find("Audio analysis record saved to: "), std::string::npos);
}

TEST(AudioAnalysis, CancelMidScanRestoresTheSpeedAndPrintsNoReport) {
  DiagnosticsSetup setup(kContentDisc);
  ASSERT_TRUE(setup.ok);
  const diagnostics::AudioAnalysisResult result = Analyze(setup, 4, CancelAt(30));
  EXPECT_EQ(result.outcome, disc::Outcome::Cancelled);
  // Cancelling at 30 leaves 29 finished samples and as many reads, so no sector is read once the
  // cancel is seen.
  EXPECT_EQ(result.sampled, 29);
  EXPECT_EQ(setup.Count(0xBE), 29u);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
}

TEST(AudioAnalysis, EnhancedCdSamplesNoSectorBetweenTheSessions) {
  DiagnosticsSetup setup(R"({"disc": {"sessions": [
      {"tracks": [{"length": 3000}, {"length": 2000}]},
      {"tracks": [{"type": "data", "length": 3000}]}]}})");
  ASSERT_TRUE(setup.ok);
  const diagnostics::AudioAnalysisResult result = Analyze(setup, 0);
  EXPECT_EQ(result.readFailures, 0);
  EXPECT_EQ(setup.ReadsOutsideAudio(), 0u);
  // 5000 audio sectors give stride 50, and the two tracks 60 + 40 samples; the data session's 3000
  // sectors do not count towards the length.
  EXPECT_EQ(result.sampled, 100);
}

TEST(AudioAnalysis, NoAudioTracksIsAFailureWithoutARecord) {
  DiagnosticsSetup setup(R"({"disc": {"sessions": [{"tracks": [{"type": "data", "length": 3000}]}]}})");
  ASSERT_TRUE(setup.ok);
  ReportsFolder folder;
  app::AppContext context = setup.Context(4, folder.Path());
  CaptureStdout out;
  (void)app::RunAudioAnalysisEntry(context);
  EXPECT_NE(out.Plain().find("No audio tracks to analyze."), std::string::npos);
  EXPECT_TRUE(folder.Json(app::kAudioAnalysisJsonName).is_null());
  EXPECT_EQ(setup.Count(0xBE), 0u);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
}

TEST(AudioAnalysis, TwoRunsPrintTheSameReport) {
  std::string texts[2];
  for (std::string& text : texts) {
    // A new setup for each pass keeps drive state from carrying over, so only the analysis and its
    // report can make the texts differ.
    DiagnosticsSetup setup(kContentDisc);
    ASSERT_TRUE(setup.ok);
    const diagnostics::AudioAnalysisResult result = Analyze(setup, 16);
    ASSERT_EQ(result.outcome, disc::Outcome::Done);
    CaptureStdout out;
    app::PrintAudioAnalysisReport(result);
    text = out.Plain();
  }
  EXPECT_EQ(texts[0], texts[1]);
}

}  // namespace
}  // namespace kestrune::test
