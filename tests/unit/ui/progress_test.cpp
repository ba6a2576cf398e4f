#include "ui/progress.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.hpp"
#include "support/capture.hpp"

namespace kestrune::ui {
namespace {

using test::CaptureStdout;

TEST(FormatDuration, SecondsMinutesAndHours) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0s"},         {59, "59s"},          {60, "1m 00s"},       {61, "1m 01s"},
      {3599, "59m 59s"}, {3600, "1h 00m 00s"}, {3725, "1h 02m 05s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

// The indicator reads the program's clock; a simulated one makes every gap exact.
class ProgressLine : public ::testing::Test {
 protected:
  void SetUp() override { platform::InstallClock(&clock_); }
  void TearDown() override { platform::InstallClock(nullptr); }
  void AdvanceMs(uint64_t ms) { clock_.AdvanceNs(ms * 1'000'000); }

  // The pieces written, one per draw (each draw starts with a carriage return).
  static std::vector<std::string> Draws(const std::string& text) {
    std::vector<std::string> draws;
    for (size_t at = text.find('\r'); at != std::string::npos;) {
      const size_t next = text.find('\r', at + 1);
      draws.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next;
    }
    return draws;
  }

  static size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
  }

  platform::SimulatedClock clock_;
};

TEST_F(ProgressLine, ZeroTotalDrawsNothing) {
  CaptureStdout out;
  ProgressIndicator progress("Reading", 35);
  AdvanceMs(100);
  progress.Update(5, 0);
  EXPECT_EQ(out.Text(), "");
}

TEST_F(ProgressLine, CurrentIsClampedToTotal) {
  CaptureStdout out;
  ProgressIndicator progress("Reading", 35);
  AdvanceMs(100);
  progress.Update(250, 200);
  EXPECT_NE(out.Text().find("] 100% 200/200"), std::string::npos) << out.Text();
}

TEST_F(ProgressLine, BarCellsFollowThePercentage) {
  CaptureStdout out;
  ProgressIndicator progress("  Scanning", 35);
  AdvanceMs(100);
  progress.Update(50, 100);
  const std::string line = out.Text();
  EXPECT_EQ(line.rfind("\r  Scanning [", 0), 0u) << line;
  EXPECT_EQ(Count(line, "█"), 17u);
  EXPECT_EQ(Count(line, "░"), 18u);
  EXPECT_NE(line.find("]  50% 50/100"), std::string::npos) << line;
}

TEST_F(ProgressLine, RateIsSmoothedButASuddenSlowDownShowsAtOnce) {
  CaptureStdout out;
  ProgressIndicator progress("Reading", 10);
  AdvanceMs(1000);
  // 75 sectors reported at once after one second: 176,400 bytes/s (172 KB/s), whether the engine
  // reports every sector or every 64; 75 sectors left take one more second.
  progress.Update(75, 150);
  AdvanceMs(10);
  // 80 sectors after 1.01 s: 186,297 bytes/s, smoothed with the previous average to 177,390
  // (173 KB/s); 70 sectors left take 0.93 s.
  progress.Update(80, 150);
  AdvanceMs(2000);
  // One sector in two seconds (1,176 bytes/s) is far below the smoothed 165,980: it shows at once.
  progress.Update(81, 150);
  const auto draws = Draws(out.Text());
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_TRUE(draws[0].ends_with("75/150  172KB/s ETA:1s")) << draws[0];
  EXPECT_TRUE(draws[1].ends_with("80/150  173KB/s ETA:0s")) << draws[1];
  EXPECT_TRUE(draws[2].ends_with("81/150    1KB/s ETA:0s")) << draws[2];
}

TEST_F(ProgressLine, UnchangedPercentageRedrawsOnlyAfterTheThrottleInterval) {
  CaptureStdout out;
  ProgressIndicator progress("Reading", 10);
  AdvanceMs(10);
  progress.Update(1, 1000);
  AdvanceMs(10);
  progress.Update(2, 1000);  // same percentage 10 ms later: skipped
  EXPECT_EQ(Draws(out.Text()).size(), 1u);
  AdvanceMs(50);
  progress.Update(3, 1000);
  EXPECT_EQ(Draws(out.Text()).size(), 2u);
  AdvanceMs(1);
  progress.Update(10, 1000);  // a new percentage draws at once
  EXPECT_EQ(Draws(out.Text()).size(), 3u);
}

TEST_F(ProgressLine, SlowUpdateIsDrawnCountedAndMarked) {
  CaptureStdout out;
  ProgressIndicator progress("Reading", 10);
  AdvanceMs(100);
  progress.Update(10, 100);
  AdvanceMs(2500);
  progress.Update(10, 100);  // same percentage, but 2.5 s after the previous update
  const auto draws = Draws(out.Text());
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_NE(draws[1].find(" [S:1]"), std::string::npos) << draws[1];
  EXPECT_TRUE(draws[1].ends_with(" <SLOW>")) << draws[1];
  EXPECT_EQ(progress.SlowReads(), 1);
}

TEST_F(ProgressLine, ShorterLineIsPaddedToTheLengthOfTheLongerOne) {
  CaptureStdout out;
  ProgressIndicator progress("Reading", 10);
  AdvanceMs(2500);
  progress.Update(10, 100);  // slow: carries the " <SLOW>" mark
  AdvanceMs(100);
  progress.Update(20, 100);
  const auto draws = Draws(out.Text());
  ASSERT_EQ(draws.size(), 2u);
  ASSERT_TRUE(draws[0].ends_with(" <SLOW>"));
  EXPECT_EQ(draws[1].size(), draws[0].size());
  const size_t text = draws[1].find_last_not_of(' ');
  EXPECT_LT(text + 1, draws[1].size()) << "no blanks cover the end of the longer line";
}

TEST_F(ProgressLine, FinishEndsTheLineWithTheOutcomeAndTheTimeTaken) {
  {
    CaptureStdout out;
    ProgressIndicator progress("Reading", 10);
    AdvanceMs(400);
    progress.Finish(false, -1);
    EXPECT_EQ(out.Text(), "\n  Failed\n");
  }
  {
    CaptureStdout out;
    ProgressIndicator progress("Reading", 10);
    AdvanceMs(100);
    progress.Update(3, 50);
    AdvanceMs(65'000);
    progress.Finish(true);
    const std::string text = out.Text();
    EXPECT_NE(text.find("] 100% 50/50"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n  Done in 1m 05s\n")) << text;
  }
  {
    CaptureStdout out;
    ProgressIndicator progress("Reading", 10);
    AdvanceMs(100);
    progress.Update(3, 50);
    AdvanceMs(3'000);
    progress.Finish(false);
    const std::string text = out.Text();
    EXPECT_EQ(text.find("100%"), std::string::npos) << "a failed operation shows a full bar: " << text;
    EXPECT_NE(text.rfind("]   6% 3/50"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n  Failed in 3s\n")) << text;
  }
  {
    // The last update before the failure came too soon to be drawn; the failure still shows it.
    CaptureStdout out;
    ProgressIndicator progress("Reading", 10);
    AdvanceMs(100);
    progress.Update(100, 10000);
    AdvanceMs(10);
    progress.Update(150, 10000);
    AdvanceMs(10);
    progress.Finish(false);
    const std::string text = out.Text();
    EXPECT_NE(text.rfind("]   1% 150/10000"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n  Failed\n")) << text;
  }
}

TEST_F(ProgressLine, CallbackUpdatesItsIndicator) {
  CaptureStdout out;
  ProgressIndicator progress("Reading", 4);
  const auto callback = MakeProgressCallback(&progress);
  AdvanceMs(100);
  callback(1, 4);
  EXPECT_NE(out.Text().find("]  25% 1/4"), std::string::npos) << out.Text();
}

}  // namespace
}  // namespace kestrune::ui
