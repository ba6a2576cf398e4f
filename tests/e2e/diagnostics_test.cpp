// The drive and disc tests through the real program, on a damaged virtual disc and on the demo.
#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

class Diagnostics : public ProgramTest {
 protected:
  void BackToMenu() {
    ASSERT_TRUE(session_.Expect("Press any key to return to menu..."));
    session_.Send(" ");
    ASSERT_TRUE(session_.Expect("▶ Choice: "));
  }
  void Entry(const char* number, const char* speedAnswer) {
    session_.SendLine(number);
    if (speedAnswer != nullptr) {
      ASSERT_TRUE(session_.Expect("=== Scan Speed ==="));
      ASSERT_TRUE(session_.Expect("Choice: "));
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
  Entry("14", nullptr);
  ASSERT_TRUE(session_.Expect("=== C2 Validation Test ==="));
  ASSERT_TRUE(session_.Expect("C2 Validation: "));
  BackToMenu();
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
  ASSERT_TRUE(session_.Expect("only that the drive reports no false errors"));
  BackToMenu();
  Exit();
}

}  // namespace
}  // namespace kestrune::test
