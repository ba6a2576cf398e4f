#include "ui/progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "support/capture.hpp"

namespace kestrune::ui {
namespace {

using test::CaptureStdout;

TEST(FormatDuration, MinutesAndSecondsAsTrackLengthsRead) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0:00"}, {59, "0:59"}, {60, "1:00"}, {61, "1:01"}, {3599, "59:59"}, {3725, "62:05"}, {-3, "0:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

// A bar of `full` filled and `empty` open cells.
std::string Bar(int full, int empty) {
  std::string bar;
  for (int i = 0; i < full; ++i) bar += "█";
  for (int i = 0; i < empty; ++i) bar += "░";
  return bar;
}

// One call on the indicator, `afterMs` after the previous one (or after the start).
struct Step {
  enum class Call { Update, Callback, Finish } call;
  uint64_t afterMs;
  int32_t current = 0;  // Update and Callback
  int32_t total = -1;
  Ending ending = Ending::Failed;  // Finish
};
Step Update(uint64_t afterMs, int32_t current, int32_t total) {
  return {Step::Call::Update, afterMs, current, total};
}
Step Callback(uint64_t afterMs, int32_t current, int32_t total) {
  return {Step::Call::Callback, afterMs, current, total};
}
Step Finish(uint64_t afterMs, Ending ending, int32_t total = -1) {
  return {Step::Call::Finish, afterMs, 0, total, ending};
}
Step Finish(uint64_t afterMs, bool success, int32_t total = -1) {
  return Finish(afterMs, success ? Ending::Done : Ending::Failed, total);
}

// Everything the indicator writes for a sequence of calls on the program's clock (a simulated
// one, so every gap, rate and estimate is exact). Each draw starts with "\r"; a draw the
// throttle skips leaves no trace; a shorter line is blank-padded over the longer one before it.
TEST(ProgressLine, WhatTheLineShows) {
  const struct {
    const char* what;
    const char* label;
    int32_t width;
    std::vector<Step> steps;
    std::string text;
    int32_t slowReads;
  } cases[] = {
      {"a total of 0 draws nothing", "Reading", 35, {Update(100, 5, 0)}, "", 0},
      {"current above total shows the total and 100 %",
       "Reading",
       35,
       {Update(100, 250, 200)},
       "\rReading [" + Bar(35, 0) + "] 100% 200/200 4593KB/s",
       0},
      {"50 % of 35 cells fills 17 of them",
       "  Scanning",
       35,
       {Update(100, 50, 100)},
       "\r  Scanning [" + Bar(17, 18) + "]  50% 50/100 1148KB/s ETA 0:00",
       0},
      {"the callback updates its indicator",
       "Reading",
       4,
       {Callback(100, 1, 4)},
       "\rReading [" + Bar(1, 3) + "]  25% 1/4   22KB/s ETA 0:00",
       0},
      // 1,176 bytes/s over the last two seconds against an average near 166,000: it shows at once.
      {"the rate is smoothed, but a sudden slow-down shows at once",
       "Reading",
       10,
       {Update(1000, 75, 150), Update(10, 80, 150), Update(2000, 81, 150)},
       "\rReading [" + Bar(5, 5) + "]  50% 75/150  172KB/s ETA 0:01" +  //
           "\rReading [" + Bar(5, 5) + "]  53% 80/150  173KB/s ETA 0:00" + "\rReading [" + Bar(5, 5) +
           "]  54% 81/150    1KB/s ETA 0:00",
       0},
      // Below 512,000 bytes/s an unchanged percentage is redrawn after 50 ms, not sooner.
      {"an unchanged percentage waits for the throttle interval",
       "Reading",
       10,
       {Update(10, 1, 1000), Update(10, 2, 1000), Update(50, 3, 1000), Update(1, 10, 1000)},
       "\rReading [" + Bar(0, 10) + "]   0% 1/1000  229KB/s ETA 0:09" +  //
           "\rReading [" + Bar(0, 10) + "]   0% 3/1000   45KB/s ETA 0:10" + "\rReading [" + Bar(0, 10) +
           "]   1% 10/1000  227KB/s ETA 0:10",
       0},
      {"an update 2.5 s after the last is drawn, counted and marked",
       "Reading",
       10,
       {Update(100, 10, 100), Update(2500, 10, 100)},
       "\rReading [" + Bar(1, 9) + "]  10% 10/100  229KB/s ETA 0:00" + "\rReading [" + Bar(1, 9) +
           "]  10% 10/100    0KB/s ETA 0:00 [S:1] <SLOW>",
       1},
      {"a line shorter than the one before is padded with blanks",
       "Reading",
       10,
       {Update(2500, 10, 100), Update(100, 20, 100)},
       "\rReading [" + Bar(1, 9) + "]  10% 10/100    9KB/s ETA 0:22 [S:1] <SLOW>" + "\rReading [" +
           Bar(2, 8) + "]  20% 20/100   10KB/s ETA 0:18 [S:1]       ",
       1},
      {"failure before any update, within the first second",
       "Reading",
       10,
       {Finish(400, false)},
       "\n  Failed\n",
       0},
      {"success shows the full bar and the time taken",
       "Reading",
       10,
       {Update(100, 3, 50), Finish(65'000, true)},
       "\rReading [" + Bar(0, 10) + "]   6% 3/50   68KB/s ETA 0:01" + "\rReading [" + Bar(10, 0) +
           "] 100% 50/50   68KB/s        " + "\n  Done in 1:05\n",
       0},
      // The last line keeps the last real rate: the wait before the ending is not a slow read.
      {"failure shows where it stopped, not a full bar",
       "Reading",
       10,
       {Update(100, 3, 50), Finish(3'000, false)},
       "\rReading [" + Bar(0, 10) + "]   6% 3/50   68KB/s ETA 0:01" + "\rReading [" + Bar(0, 10) +
           "]   6% 3/50   68KB/s         " + "\n  Failed in 0:03\n",
       0},
      {"a cancel says so",
       "Reading",
       10,
       {Update(100, 3, 50), Finish(5'000, Ending::Cancelled)},
       "\rReading [" + Bar(0, 10) + "]   6% 3/50   68KB/s ETA 0:01" + "\rReading [" + Bar(0, 10) +
           "]   6% 3/50   68KB/s         " + "\n  Cancelled in 0:05\n",
       0},
      {"failure draws the last position even when the throttle skipped it",
       "Reading",
       10,
       {Update(100, 100, 10000), Update(10, 150, 10000), Finish(10, false)},
       "\rReading [" + Bar(0, 10) + "]   1% 100/10000 2296KB/s ETA 0:09" + "\rReading [" + Bar(0, 10) +
           "]   1% 150/10000 2380KB/s         " + "\n  Failed\n",
       0},
  };
  for (const auto& c : cases) {
    platform::SimulatedClock clock;
    platform::InstallClock(&clock);
    {
      CaptureStdout out;
      ProgressIndicator progress(
          c.label, c.width, [] { return 0; }, [] { return true; });
      const auto callback = MakeProgressCallback(&progress);
      for (const Step& step : c.steps) {
        clock.AdvanceNs(step.afterMs * 1'000'000);
        switch (step.call) {
          case Step::Call::Update:
            progress.Update(step.current, step.total);
            break;
          case Step::Call::Callback:
            callback(step.current, step.total);
            break;
          case Step::Call::Finish:
            progress.Finish(step.ending, step.total);
            break;
        }
      }
      EXPECT_EQ(out.Text(), c.text) << c.what;
      EXPECT_EQ(progress.SlowReads(), c.slowReads) << c.what;
    }
    platform::InstallClock(nullptr);
  }
}

// At every terminal width the line stays on one line (its last column free): first a shorter bar
// (down to 10 cells), then without the counts, the rate, the estimate, and last the bar.
TEST(ProgressLine, FitsTheTerminal) {
  const struct {
    int columns;
    int cells;  // of the bar; 0: no bar
    bool counts, rate, estimate;
  } cases[] = {
      {0, 35, true, true, true},    {120, 35, true, true, true},   {80, 32, true, true, true},
      {64, 16, true, true, true},   {60, 12, true, true, true},    {50, 10, false, true, true},
      {40, 10, false, false, true}, {30, 10, false, false, false}, {20, 0, false, false, false},
  };
  for (const auto& c : cases) {
    platform::SimulatedClock clock;
    platform::InstallClock(&clock);
    {
      CaptureStdout out;
      const int columns = c.columns;
      ProgressIndicator progress(
          "Reading", 35, [columns] { return columns; }, [] { return true; });
      // Half of a 74-minute disc in 72 s, in steps as an engine reports them.
      for (int32_t step = 1; step <= 100; ++step) {
        clock.AdvanceNs(725'000'000);
        progress.Update(step * 1665, 333'000);
      }
      const std::string text = out.Text();
      const std::string line = text.substr(text.rfind('\r') + 1);
      if (c.columns > 0) {
        EXPECT_LT(DisplayColumns(line), c.columns) << c.columns << " columns: " << line;
      }
      const std::string bar = c.cells > 0 ? " [" + Bar(c.cells / 2, c.cells - c.cells / 2) + "]" : "";
      EXPECT_EQ(line.rfind("Reading" + bar + "  50%", 0), 0u) << c.columns << " columns: " << line;
      EXPECT_EQ(line.find(" 166500/333000") != std::string::npos, c.counts) << c.columns << ": " << line;
      EXPECT_EQ(line.find("KB/s") != std::string::npos, c.rate) << c.columns << ": " << line;
      EXPECT_EQ(line.find(" ETA ") != std::string::npos, c.estimate) << c.columns << ": " << line;
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    platform::InstallClock(nullptr);
  }
}

// Output to a file or pipe gets no redraws: a line of its own at each tenth of the work, then the
// last line and the ending, so a log of a long copy holds a dozen lines, not hundreds of redraws.
TEST(ProgressLine, OutputThatCannotRedrawGetsALinePerTenth) {
  const struct {
    Ending ending;
    int32_t steps;  // of 100, before the end
    std::string last;
  } cases[] = {
      {Ending::Done, 100, "  Done in 1:12\n"},
      {Ending::Cancelled, 37, "  Cancelled in 0:26\n"},
  };
  for (const auto& c : cases) {
    platform::SimulatedClock clock;
    platform::InstallClock(&clock);
    {
      CaptureStdout out;
      ProgressIndicator progress(
          "Reading", 35, [] { return 0; }, [] { return false; });
      for (int32_t step = 1; step <= c.steps; ++step) {
        clock.AdvanceNs(725'000'000);
        progress.Update(step * 3330, 333'000);
      }
      progress.Finish(c.ending);
      const std::string text = out.Text();
      EXPECT_EQ(text.find('\r'), std::string::npos) << text;
      std::vector<std::string> lines;
      for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
      }
      // The start, 10 %, 20 %, ... as far as the work went, where it stopped (unless a tenth
      // showed it already), and the ending.
      const size_t tenths = static_cast<size_t>(c.steps / 10);
      const bool stoppedBetween = c.steps % 10 != 0;
      ASSERT_EQ(lines.size(), 1 + tenths + (stoppedBetween ? 1 : 0) + 1) << text;
      EXPECT_NE(lines[0].find("  1% 3330/333000"), std::string::npos) << lines[0];
      for (size_t i = 1; i <= tenths; ++i)
        EXPECT_NE(lines[i].find(" " + std::to_string(i * 10) + "% "), std::string::npos) << lines[i];
      if (stoppedBetween) {
        EXPECT_NE(lines[tenths + 1].find(" " + std::to_string(c.steps) + "% "), std::string::npos) << text;
      }
      EXPECT_TRUE(text.ends_with(c.last)) << text;
    }
    platform::InstallClock(nullptr);
  }
}

// Engines that report every sector at high speed update far more often than once a millisecond:
// after a slow first sector the line shows the audio read over the time it took, not the rate of
// that one slow read.
TEST(ProgressLine, UpdatesUnderAMillisecondApartStillMeasureTheRate) {
  platform::SimulatedClock clock;
  platform::InstallClock(&clock);
  {
    CaptureStdout out;
    ProgressIndicator progress(
        "Reading", 10, [] { return 0; }, [] { return false; });
    clock.AdvanceNs(1'000'000'000);
    progress.Update(1, 4000);
    for (int32_t sector = 2; sector <= 4000; ++sector) {
      clock.AdvanceNs(250'000);
      progress.Update(sector, 4000);
    }
    const std::string text = out.Text();
    const size_t last = text.rfind("100% 4000/4000 ");
    ASSERT_NE(last, std::string::npos) << text;
    const int64_t shown = std::stoll(text.substr(last + 15));
    const double real = 4000.0 * 2352.0 / (1.0 + 3999 * 0.00025) / 1024.0;
    EXPECT_NEAR(static_cast<double>(shown), real, real * 0.05) << text;
  }
  platform::InstallClock(nullptr);
}

}  // namespace
}  // namespace kestrune::ui
