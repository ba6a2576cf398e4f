// The drive and disc tests through the real program, on a damaged virtual disc and on the demo.
#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

// The entries of a test run in one program session, so each step has to leave the program at the
// menu prompt for the next: Entry picks a number, the test waits for the report's lines in the
// order they are printed, and BackToMenu closes the report.
class Diagnostics : public ProgramTest {
 protected:
  void BackToMenu() {
    ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
    // One key is enough here, so no Enter is sent; a stray one could answer the menu prompt.
    session_.Send(" ");
    ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  }
  // speedAnswer is nullptr for entries that ask no speed question (14, 15 and 16 here); waiting
  // for one would only time out.
  void Entry(const char* number, const char* speedAnswer) {
    session_.SendLine(number);
    if (speedAnswer != nullptr) {
      ASSERT_TRUE(session_.Expect("=== Scan Speed ==="));
      ASSERT_TRUE(session_.Expect("Choice [2]: "));
      session_.SendLine(speedAnswer);
    }
  }
  void Exit() {
    session_.SendLine("19");
    ASSERT_TRUE(session_.Expect("Goodbye!"));
    ExpectExit(0);
  }
};

TEST_F(Diagnostics, EachEntryOnADamagedDisc) {
  StartToMenu({"--virtual-drive", E2eFixture("rip-damaged.json")});
  Entry("7", "1");
  ASSERT_TRUE(session_.Expect("AUDIO CONTENT ANALYSIS REPORT"));
  ASSERT_TRUE(session_.Expect("--- Note ---"));
  BackToMenu();
  Entry("9", "4");
  ASSERT_TRUE(session_.Expect("--- Lead Area Results ---"));
  BackToMenu();
  Entry("10", "4");
  ASSERT_TRUE(session_.Expect("=== Subchannel Verification Results ==="));
  ASSERT_TRUE(session_.Expect("Your disc: "));
  BackToMenu();
  Entry("11", "2");
  ASSERT_TRUE(session_.Expect("Verifying subchannel burn status..."));
  // The damaged disc gives one failed read, and the verdict and recommendations must still follow.
  ASSERT_TRUE(session_.Expect("Read failures:         1"));
  ASSERT_TRUE(session_.Expect("Verdict: "));
  ASSERT_TRUE(session_.Expect("=== Recommendations ==="));
  BackToMenu();
  Entry("14", nullptr);
  ASSERT_TRUE(session_.Expect("=== C2 Validation Test ==="));
  ASSERT_TRUE(session_.Expect("C2 Validation: "));
  BackToMenu();
  Entry("15", nullptr);
  ASSERT_TRUE(session_.Expect("SPEED COMPARISON REPORT"));
  // Both speeds report 20, so the faster one costs nothing and the advice below is any speed.
  ASSERT_TRUE(session_.Expect("  Low speed  (4x)  C2:  20"));
  ASSERT_TRUE(session_.Expect("  High speed (24x) C2:  20"));
  ASSERT_TRUE(session_.Expect("  Optimal rip speed: Any (24x safe)"));
  BackToMenu();
  Entry("16", nullptr);
  ASSERT_TRUE(session_.Expect("SEEK TIME ANALYSIS REPORT"));
  ASSERT_TRUE(session_.Expect("Seek time analysis complete."));
  BackToMenu();
  // Checked after the last entry, so the text searched covers every report of this session.
  EXPECT_EQ(session_.Visible().find("not available"), std::string::npos);
  Exit();
}

TEST_F(Diagnostics, AnalysisAndC2ValidationOnTheDemoDisc) {
  StartToMenu({"--demo"});
  Entry("7", "4");
  ASSERT_TRUE(session_.Expect("AUDIO CONTENT ANALYSIS REPORT"));
  ASSERT_TRUE(session_.Expect("No read failures occurred"));
  BackToMenu();
  Entry("14", nullptr);
  ASSERT_TRUE(session_.Expect("C2 Validation: PASSED"));
  // The sentence is wrapped on screen, so the expected text has the line break in it.
  ASSERT_TRUE(session_.Expect("only that the drive reports no false\nerrors."));
  BackToMenu();
  Entry("11", "4");
  ASSERT_TRUE(session_.Expect("Media type:            CD-ROM (factory-pressed)"));
  ASSERT_TRUE(session_.Expect("Verdict: STANDARD PRESSED CD - Basic timing data (P+Q) is healthy."));
  BackToMenu();
  Exit();
}

// The demo drive runs in real time, where a full speed comparison or seek analysis takes a minute:
// on the demo both are stopped with ESC once they run.
TEST_F(Diagnostics, EscapeStopsTheSpeedAndSeekTestsOnTheDemoDisc) {
  StartToMenu({"--demo"});
  Entry("15", nullptr);
  ASSERT_TRUE(session_.Expect("(Press ESC or Ctrl+C to cancel)"));
  // The hint comes before the progress line; waiting for the latter means ESC reaches a test
  // already running.
  ASSERT_TRUE(session_.Expect("Speed Test ["));
  session_.Send("\x1b");
  ASSERT_TRUE(session_.Expect("*** Test cancelled by user ***"));
  BackToMenu();
  Entry("16", nullptr);
  ASSERT_TRUE(session_.Expect("(Press ESC or Ctrl+C to cancel)"));
  session_.Send("\x1b");
  ASSERT_TRUE(session_.Expect("*** Test cancelled by user ***"));
  // A cancelled seek analysis also ends with this failure line, after the cancel message, and
  // still returns to the menu.
  ASSERT_TRUE(session_.Expect("Seek time analysis failed."));
  BackToMenu();
  Exit();
}

}  // namespace
}  // namespace kestrune::test
