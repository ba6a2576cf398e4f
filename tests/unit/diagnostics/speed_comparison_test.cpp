/*
 * Checks the comparison of C2 errors at 4x and 24x and the rip speed recommended from it. The
 * rules for inconsistent readings, the totals and the recommendation are first tried on plain
 * numbers. Complete runs on a disc of 20000 sectors then show that planted faults reach the
 * summary and the printed report. The journal separates the single-sector samples from the
 * multi-sector timed reads, and shows that both came from the disc at the intended speed.
 */
#include "diagnostics/speed_comparison.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/speed_comparison_report.hpp"
#include "diagnostics_setup.hpp"

namespace kestrune::test {
namespace {

using diagnostics::SpeedComparisonSummary;
using diagnostics::SpeedSampleResult;

TEST(SpeedComparison, ConsistencyOfTwoReadings) {
  struct Case {
    int32_t h, l;
    bool inconsistent;
  };
  // A pair is inconsistent when the larger count is more than twice the smaller, in either order:
  // 3 and 6 pass, 3 and 7 do not. Any error against 0 therefore counts. A reading of -1 is a
  // failed read and makes the pair inconsistent, even when both failed.
  const Case cases[] = {{3, 6, false}, {3, 7, true},   {6, 3, false},    {7, 3, true},
                        {0, 1, true},  {1, 0, true},   {0, 0, false},    {-1, 5, true},
                        {5, -1, true}, {-1, -1, true}, {100, 100, false}};
  for (const Case& c : cases)
    EXPECT_EQ(diagnostics::ReadingsInconsistent(c.h, c.l), c.inconsistent) << c.h << " / " << c.l;
}

TEST(SpeedComparison, RecommendationTable) {
  const auto summary = [](int64_t low, int64_t high, int32_t inconsistent, int32_t failures = 0) {
    SpeedComparisonSummary s;
    // With 100 sectors tested, the inconsistent count can be read directly as a percentage.
    s.tested = 100;
    s.total4x = low;
    s.total24x = high;
    s.inconsistent = inconsistent;
    s.failures24x = failures;
    s.emptyList = low == 0 && high == 0 && failures == 0;
    return s;
  };
  struct Case {
    SpeedComparisonSummary s;
    std::string speed;
    std::string explanation;
  };
  // More than double the errors (21 against 10) calls for 4x, a smaller rise (15) for 8-12x. Equal
  // totals still give 4x when more than 10 of the 100 sectors are inconsistent; exactly 10 do not.
  // A read failure outranks all of this, as the last row shows with the same totals as the first.
  const Case cases[] = {
      {summary(10, 21, 0), "4x", "Significant error increase"},
      {summary(10, 15, 0), "8-12x", "Moderate error increase"},
      {summary(10, 10, 0), "Any (24x safe)", "No significant benefit from slower speeds."},
      {summary(10, 10, 11), "4x", "Significant error increase"},
      {summary(10, 10, 10), "Any (24x safe)", "No significant benefit"},
      {summary(0, 0, 0), "Any (24x safe)", "Disc reads cleanly at all speeds."},
      {summary(10, 21, 0, 1), "2-4x", "Read failures detected."},
  };
  for (const Case& c : cases) {
    const auto r = diagnostics::RecommendRipSpeed(c.s);
    EXPECT_EQ(r.speed, c.speed) << c.s.total4x << "/" << c.s.total24x << "/" << c.s.inconsistent;
    EXPECT_NE(std::string(r.explanation).find(c.explanation), std::string::npos) << r.explanation;
  }

  // Each entry holds the LBA, the count at 4x, the count at 24x and the inconsistent flag. A -1
  // goes into the failures and not into the sum, so the totals are 4 + 2 = 6 and 9 + 3 = 12.
  const std::vector<SpeedSampleResult> list = {{10, 4, 9, true}, {20, -1, 3, true}, {30, 2, -1, true}};
  const SpeedComparisonSummary s = diagnostics::SummarizeSpeedSamples(list, 100);
  EXPECT_EQ(s.total4x, 6);
  EXPECT_EQ(s.failures4x, 1);
  EXPECT_EQ(s.total24x, 12);
  EXPECT_EQ(s.failures24x, 1);
  EXPECT_EQ(s.inconsistent, 3);
}

struct SpeedRun {
  bool ok = false;
  diagnostics::SpeedComparisonResult result;
  std::vector<SpeedSampleResult> samples;
  SpeedComparisonSummary summary;
  std::string text;  // the screen report rendered from the record
};

SpeedRun Compare(DiagnosticsSetup& setup, const disc::CancelCheck& cancelled = {}) {
  SpeedRun run;
  run.result = diagnostics::CompareReadSpeeds(setup.drive, setup.toc, {}, cancelled);
  // A cancelled run leaves ok false although samples and summary are still copied, so a test can
  // look at the part that was done.
  run.ok = run.result.outcome == disc::Outcome::Done;
  run.samples = run.result.samples;
  run.summary = run.result.summary;
  CaptureStdout out;
  app::PrintSpeedComparisonReport(run.result);
  run.text = out.Plain();
  return run;
}

// Takes JSON fragments without their outer brackets; empty strings mean a default drive and an
// undamaged disc.
std::string DiscOf20000(const std::string& drive, const std::string& faults) {
  return R"({"drive": {)" + drive +
         R"(}, "disc": {"sessions": [{"tracks": [{"length": 20000}]}]}, "faults": [)" + faults + "]}";
}

TEST(SpeedComparison, ErrorsOnlyAboveTenXRecommendFourX) {
  DiagnosticsSetup setup(DiscOf20000("", R"({"lba": "0-19999", "c2": 8, "aboveSpeed": 10})"));
  ASSERT_TRUE(setup.ok);
  const SpeedRun run = Compare(setup);
  ASSERT_TRUE(run.ok) << run.text;
  EXPECT_EQ(run.result.planned, 101);
  EXPECT_EQ(run.summary.tested, 100);  // stride 200: 0, 200 ... 19800
  EXPECT_EQ(run.summary.total4x, 0);
  // 100 samples with 8 pointers each. At 4x the fault stays silent, so each sample is also 8
  // against 0 and thus inconsistent.
  EXPECT_EQ(run.summary.total24x, 800);
  EXPECT_EQ(run.summary.inconsistent, 100);
  // With no errors at 4x there is nothing to divide by, so the report gives a phrase in place of a
  // number.
  EXPECT_NE(run.text.find("  Error ratio (24x/4x): HIGH (errors only at high speed)\n"), std::string::npos);
  EXPECT_NE(run.text.find("  Optimal rip speed: 4x\n"), std::string::npos);
  EXPECT_EQ(run.text.find("ignoring speed limit"), std::string::npos);
  EXPECT_NE(run.text.find("  Measured speed at 4x:  4.0x\n"), std::string::npos);

  // Per sample: a cache-defeating read before each of the two reads, and both reads from the disc.
  size_t sampleReads = 0;
  for (const emu::JournalEntry& e : setup.Journal()) {
    // Keeps single-sector reads at multiples of the stride, which leaves out the timed runs. The
    // speeds below are 4 * 176 = 704 and 24 * 176 = 4224 KB/s.
    if (e.opcode != 0xBE || e.count != 1 || e.lba % 200 != 0) continue;
    if (e.speedKBs == 704 || e.speedKBs == 4224) {
      ++sampleReads;
      EXPECT_TRUE(e.physical) << e.lba;
    }
  }
  // A lower bound of two reads for each of 100 samples, since another single-sector read may
  // happen to pass the same filter.
  EXPECT_GE(sampleReads, 200u);
  EXPECT_EQ(setup.ReadsOutsideAudio(), 0u);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
}

TEST(SpeedComparison, CleanDiscAndReadFailures) {
  DiagnosticsSetup clean(DiscOf20000("", ""));
  ASSERT_TRUE(clean.ok);
  const SpeedRun a = Compare(clean);
  ASSERT_TRUE(a.ok);
  // Samples without errors or failures are not listed, so an empty list means a clean disc and not
  // an untested one.
  EXPECT_TRUE(a.samples.empty());
  EXPECT_EQ(a.text.find("Error ratio"), std::string::npos);
  EXPECT_NE(a.text.find("  Optimal rip speed: Any (24x safe)\n  Disc reads cleanly"), std::string::npos);

  // Both LBAs are multiples of 200, so the sampling is certain to hit them.
  DiagnosticsSetup broken(
      DiscOf20000("", R"({"lba": "6000", "unreadable": true}, {"lba": "10000", "c2": 5})"));
  ASSERT_TRUE(broken.ok);
  const SpeedRun b = Compare(broken);
  ASSERT_TRUE(b.ok);
  ASSERT_EQ(b.samples.size(), 2u);
  EXPECT_EQ(b.samples[0].c2At4x, -1);
  EXPECT_EQ(b.samples[1].c2At4x, 5);  // one pointer bit per damaged byte
  // The failed sector shows up only in the brackets; counted as -1 it would have turned the 5 into
  // a 4.
  EXPECT_NE(b.text.find("  Low speed  (4x)  C2:  5 (+1 read failures)\n"), std::string::npos);
  // Only LBA 6000 counts, as it failed at both speeds. LBA 10000 gives 5 both times, and 1 of 100
  // is 1.0%.
  EXPECT_NE(b.text.find("  Inconsistent sectors: 1 (1.0%)\n"), std::string::npos);
  EXPECT_NE(b.text.find("  Optimal rip speed: 2-4x\n"), std::string::npos);
}

// The timed runs read the disc at each speed: never sectors an earlier read left in the drive's
// buffer, so no drive measures faster than it can read.
TEST(SpeedComparison, TimedRunsReadTheDiscAndNeverBeatTheDrive) {
  struct Case {
    const char* drive;
    double at4x, at24x;  // what the drive really reads at
  };
  // The second drive tops out at 10x, so a request for 24x must be measured as 10x.
  const Case cases[] = {{"", 4, 24}, {R"("maxReadSpeed": 10, "readSpeeds": [4, 8, 10])", 4, 10}};
  for (const Case& c : cases) {
    DiagnosticsSetup setup(DiscOf20000(c.drive, ""));
    ASSERT_TRUE(setup.ok);
    const SpeedRun run = Compare(setup);
    ASSERT_TRUE(run.summary.throughputKnown) << c.drive;
    EXPECT_LE(run.summary.measured4x, c.at4x) << c.drive;
    // The lower limit of 90% leaves room for overhead but still catches a timing that includes
    // more than the reads.
    EXPECT_GT(run.summary.measured4x, 0.9 * c.at4x) << c.drive;
    EXPECT_LE(run.summary.measured24x, c.at24x) << c.drive;
    EXPECT_GT(run.summary.measured24x, 0.9 * c.at24x) << c.drive;
    // The timed commands (the only multi-sector reads): every one a read of the disc, at the speed
    // the drive settled on.
    size_t timed[2] = {};
    for (const emu::JournalEntry& e : setup.Journal()) {
      if (e.opcode != 0xBE || e.count < 2) continue;
      EXPECT_TRUE(e.physical) << c.drive << ": LBA " << e.lba << " came from the cache";
      EXPECT_LT(e.lba, run.summary.throughputFirst + run.summary.throughputSectors);
      // Slot 0 takes the reads at 4x, slot 1 those at any other speed; the check below pins that
      // speed to 24x or, on the slower drive, to 10 * 176 = 1760 KB/s.
      ++timed[e.speedKBs == 4 * 176 ? 0 : 1];
      if (e.speedKBs != 4 * 176) {
        EXPECT_EQ(e.speedKBs, static_cast<uint32_t>(c.at24x * 176)) << c.drive;
      }
    }
    EXPECT_EQ(timed[0], 6u) << c.drive;  // 150 sectors in commands of 25
    EXPECT_EQ(timed[1], 6u) << c.drive;
  }
}

TEST(SpeedComparison, DriveThatReadsFasterThanItWasSetTo) {
  // Two ways to outrun the limit: a drive that does not honour the setting, and one whose actual
  // speed is fixed at 24x. Both must bring up the warning, with the same text in two separate
  // runs.
  const char* drives[] = {R"("honoursSpeed": false)", R"("actualReadSpeed": 24)"};
  for (const char* drive : drives) {
    std::string texts[2];
    for (std::string& text : texts) {
      DiagnosticsSetup setup(DiscOf20000(drive, ""));
      ASSERT_TRUE(setup.ok);
      text = Compare(setup).text;
    }
    EXPECT_EQ(texts[0], texts[1]) << drive;
    EXPECT_NE(texts[0].find("** Warning: Drive may be ignoring speed limit **"), std::string::npos) << drive;
  }
}

TEST(SpeedComparison, WithoutC2CancelledAndNoAudio) {
  DiagnosticsSetup noC2(DiscOf20000(R"("c2": [])", ""));
  ASSERT_TRUE(noC2.ok);
  const SpeedRun a = Compare(noC2);
  EXPECT_EQ(a.result.outcome, disc::Outcome::Failed);
  EXPECT_NE(a.text.find("ERROR: C2 support required."), std::string::npos);

  DiagnosticsSetup setup(DiscOf20000("", ""));
  ASSERT_TRUE(setup.ok);
  const SpeedRun b = Compare(setup, CancelAt(30));
  EXPECT_EQ(b.result.outcome, disc::Outcome::Cancelled);
  // The 30th question stops the run before its sample is read, so the summary covers the 29 before
  // it.
  EXPECT_EQ(b.summary.tested, 29);
  EXPECT_NE(b.text.find("\n\n*** Test cancelled by user ***\n"), std::string::npos);
  EXPECT_EQ(b.text.find("SPEED COMPARISON REPORT"), std::string::npos);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);

  DiagnosticsSetup data(R"({"disc": {"sessions": [{"tracks": [{"type": "data", "length": 3000}]}]}})");
  ASSERT_TRUE(data.ok);
  const SpeedRun c = Compare(data);
  EXPECT_EQ(c.result.outcome, disc::Outcome::Failed);
  // The whole output is compared, so the message about missing C2 support must not appear as well.
  EXPECT_EQ(c.text, "No audio tracks to test.\n") << "not a drive without C2";
}

}  // namespace
}  // namespace kestrune::test
