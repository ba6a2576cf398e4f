/*
 * Checks the seek test from its arithmetic up to complete runs on a virtual disc. The first tests
 * cover the choice of positions and the statistics without a drive; the others time seeks between
 * those positions on simulated time. The journal shows that the timed reads reached the disc and
 * stayed within the audio. Each run is also rendered to text, which must come out the same when
 * the run is repeated.
 */
#include "diagnostics/seek_times.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/seek_time_report.hpp"
#include "diagnostics_setup.hpp"

namespace kestrune::test {
namespace {

using diagnostics::AudioRange;
using diagnostics::SeekSample;

// Makes a range without a pregap: all three starting fields hold the same sector, and last is
// inclusive.
AudioRange Range(uint32_t first, uint32_t last) {
  AudioRange r;
  r.first = r.pregapStart = r.start = first;
  r.last = last;
  return r;
}

TEST(SeekPositions, TenthsOfTheAudioSectors) {
  struct Case {
    const char* name;
    std::vector<AudioRange> ranges;
    std::vector<uint32_t> positions;
  };
  // Positions are counted in audio sectors, not in LBAs: with two ranges of 500, the fifth tenth
  // is audio sector 500, which is LBA 1000 and not a sector in the gap. The last sector is added
  // as an eleventh position. With five sectors the tenths fall on 0, 0, 1, 1 and so on, and each
  // repeat is dropped.
  const Case cases[] = {
      {"one range of 1000", {Range(0, 999)}, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 999}},
      {"two ranges with a gap between them",
       {Range(0, 499), Range(1000, 1499)},
       {0, 100, 200, 300, 400, 1000, 1100, 1200, 1300, 1400, 1499}},
      {"five sectors: repeats left out", {Range(50, 54)}, {50, 51, 52, 53, 54}},
      {"one sector collapses", {Range(7, 7)}, {7}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnostics::SeekPositions(c.ranges), c.positions) << c.name;
}

TEST(SeekStatistics, MedianCutoffAndEqualSamples) {
  // The outlier is tried in last, first and middle place, since the median must not depend on
  // which trial was disturbed.
  EXPECT_EQ(diagnostics::MedianOfThree(10, 11, 500), 11);
  EXPECT_EQ(diagnostics::MedianOfThree(500, 10, 11), 11);
  EXPECT_EQ(diagnostics::MedianOfThree(11, 500, 10), 11);

  // Twenty ordinary seeks and one far beyond them.
  std::vector<SeekSample> samples(20, SeekSample{0, 1, 10.0, false});
  samples.push_back({0, 2, 100.0, false});
  // Besides returning the figures, the call marks the samples beyond the cutoff, which is why the
  // vector itself is inspected below.
  const auto spread = diagnostics::SeekStatisticsOf(samples);
  // Twenty times 10 plus 100 is 300, spread over 21 samples: about 14.3.
  EXPECT_NEAR(spread.mean, 300.0 / 21, 1e-9);
  EXPECT_EQ(spread.maximum, 100.0);
  EXPECT_EQ(spread.abnormal, 1u);
  EXPECT_TRUE(samples.back().abnormal);
  EXPECT_FALSE(samples.front().abnormal);

  // Equal times: no spread, the cutoff is the mean, only the failed read is abnormal.
  std::vector<SeekSample> equal(110, SeekSample{0, 1, 0.7, false});
  // Marks a failed read before the statistics run; the flag must survive although the time is
  // ordinary. As 0.7 has no exact binary form, the computed mean can differ from it in the last
  // digits, and that alone must not flag the other 109 samples.
  equal[42].abnormal = true;
  const auto flat = diagnostics::SeekStatisticsOf(equal);
  EXPECT_NEAR(flat.stdDev, 0.0, 1e-12);
  EXPECT_NEAR(flat.cutoff, flat.mean, 1e-12);
  EXPECT_EQ(flat.abnormal, 1u);
  EXPECT_TRUE(equal[42].abnormal);
}

struct SeekRun {
  bool ok = false;
  diagnostics::SeekTimeResult result;
  std::vector<SeekSample> samples;
  std::string text;  // the screen report rendered from the record
};

SeekRun Analyze(DiagnosticsSetup& setup, const disc::CancelCheck& cancelled = {}) {
  SeekRun run;
  run.result = diagnostics::AnalyzeSeekTimes(setup.drive, setup.toc, {}, cancelled);
  run.ok = run.result.outcome == disc::Outcome::Done;
  run.samples = run.result.samples;
  CaptureStdout out;
  app::PrintSeekTimeReport(run.result);
  run.text = out.Plain();
  return run;
}

// Three 20-minute tracks: the positions lie far beyond the drive's read-ahead.
constexpr const char* kLongDisc = R"({"drive": {"seekJitterMs": 3},
    "disc": {"sessions": [{"tracks": [{"length": "20:00:00"}, {"length": "20:00:00", "pregap": 150},
                                      {"length": "20:00:00"}]}]}})";

TEST(SeekTimes, EveryPairTimedOnTheDiscAndNotInTheCache) {
  DiagnosticsSetup setup(kLongDisc);
  ASSERT_TRUE(setup.ok);
  const SeekRun run = Analyze(setup);
  ASSERT_TRUE(run.ok) << run.text;
  // Eleven positions, each paired with the ten others in both directions, give 11 * 10 = 110
  // seeks.
  ASSERT_EQ(run.samples.size(), 110u);
  EXPECT_NE(run.text.find("  Tests performed:  110\n"), std::string::npos);
  // Warm-up, then per pair three trials of a cache-defeating read and the two reads.
  EXPECT_EQ(setup.Count(0xBE), 2u + 110u * 3u * 3u);
  for (const emu::JournalEntry& e : setup.Journal()) {
    if (e.opcode == 0xBE) {
      EXPECT_TRUE(e.physical) << "a cached read at LBA " << e.lba;
    }
  }
  EXPECT_EQ(setup.ReadsOutsideAudio(), 0u);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
  // A far seek takes longer than a near one; the times come from the drive's simulated clock.
  double near = 0, far = 0;
  for (const SeekSample& s : run.samples) {
    if (s.from == run.samples.front().from && s.to == run.samples.front().to) near = s.time;
    // The order is tested first because the addresses are unsigned, and a backward seek would wrap
    // to a huge distance. 200000 sectors are about 44 minutes of audio, well within this one-hour
    // disc.
    if (s.to > s.from && s.to - s.from > 200000) far = std::max(far, s.time);
  }
  EXPECT_GT(near, 1.0);
  EXPECT_GT(far, near);
}

TEST(SeekTimes, TwoRunsPrintTheSameReport) {
  std::string texts[2];
  for (std::string& text : texts) {
    // A fresh setup for each pass gives both runs a new drive and a new clock, so the jitter of
    // the drive has to repeat as well.
    DiagnosticsSetup setup(kLongDisc);
    ASSERT_TRUE(setup.ok);
    text = Analyze(setup).text;
  }
  EXPECT_EQ(texts[0], texts[1]);
}

TEST(SeekTimes, EnhancedCdPositionsStayInTheAudioSession) {
  DiagnosticsSetup setup(R"({"disc": {"sessions": [{"tracks": [{"length": 20000}, {"length": 20000}]},
                                                   {"tracks": [{"type": "data", "length": 6000}]}]}})");
  ASSERT_TRUE(setup.ok);
  const SeekRun run = Analyze(setup);
  ASSERT_TRUE(run.ok);
  uint32_t highest = 0;
  for (const SeekSample& s : run.samples) highest = std::max({highest, s.from, s.to});
  // Two tracks of 20000 sectors end at 39999. A higher position would lie beyond the audio
  // session.
  EXPECT_EQ(highest, 39999u);
  EXPECT_EQ(setup.ReadsOutsideAudio(), 0u);
}

TEST(SeekTimes, UnreadablePositionIsAbnormal) {
  DiagnosticsSetup setup(R"({"disc": {"sessions": [{"tracks": [{"length": 40000}]}]},
                             "faults": [{"lba": 20000, "unreadable": true}]})");
  ASSERT_TRUE(setup.ok);
  const SeekRun run = Analyze(setup);
  ASSERT_TRUE(run.ok);
  size_t toBad = 0;
  for (const SeekSample& s : run.samples) {
    // The tenths of 40000 sectors are 4000 apart, so the fifth falls exactly on the unreadable
    // sector. Each of the ten other positions seeks to it once.
    if (s.to == 20000) {
      ++toBad;
      EXPECT_TRUE(s.abnormal);
    }
  }
  EXPECT_EQ(toBad, 10u);
  EXPECT_NE(run.text.find("** regions where head struggled to read **"), std::string::npos);
}

TEST(SeekTimes, CancelTinyDiscAndNoAudio) {
  DiagnosticsSetup setup(kLongDisc);
  ASSERT_TRUE(setup.ok);
  const SeekRun cancelled = Analyze(setup, CancelAt(5));
  EXPECT_EQ(cancelled.result.outcome, disc::Outcome::Cancelled);
  // The fifth question stops the run, so the four pairs already timed are kept, yet no report is
  // made from them.
  EXPECT_EQ(cancelled.samples.size(), 4u);
  EXPECT_NE(cancelled.text.find("\n\n*** Test cancelled by user ***\n"), std::string::npos);
  EXPECT_EQ(cancelled.text.find("SEEK TIME ANALYSIS REPORT"), std::string::npos);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);

  DiagnosticsSetup data(R"({"disc": {"sessions": [{"tracks": [{"type": "data", "length": 3000}]}]}})");
  ASSERT_TRUE(data.ok);
  const SeekRun none = Analyze(data);
  EXPECT_FALSE(none.ok);
  EXPECT_NE(none.text.find("No audio tracks to analyze."), std::string::npos);
  // A disc without audio is turned away before any speed is set.
  EXPECT_EQ(data.Count(0xBB), 0u);
}

}  // namespace
}  // namespace kestrune::test
