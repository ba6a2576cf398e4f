// The menu loop through the real program: invalid choices, the scan speed prompt, help, drive
// capabilities and rescan.
#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

class Menu : public ProgramTest {
 protected:
  // After an operation: the key wait, then the menu again.
  void BackToMenu() {
    ASSERT_TRUE(session_.Expect("Press any key to return to menu..."));
    session_.Send(" ");
    ASSERT_TRUE(session_.Expect("▶ Choice: "));
  }
  void Exit() {
    session_.SendLine("19");
    ASSERT_TRUE(session_.Expect("Goodbye!"));
    ExpectExit(0);
  }
};

TEST_F(Menu, InvalidChoicesRunTheFirstEntry) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  for (const char* answer : {"abc", "25"}) {
    session_.SendLine(answer);
    ASSERT_TRUE(session_.Expect("Invalid choice, using default (1)")) << answer;
    // Entry 1 is the copy workflow: its first question appears, and 0 goes back to the menu.
    ASSERT_TRUE(session_.Expect("=== Speed ===")) << answer;
    ASSERT_TRUE(session_.Expect("Choice: ")) << answer;
    session_.SendLine("0");
    BackToMenu();
  }
  Exit();
}

TEST_F(Menu, ScanSpeedPromptComesFirstAndZeroGoesBack) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  session_.SendLine("2");
  ASSERT_TRUE(session_.Expect("=== Scan Speed ==="));
  ASSERT_TRUE(session_.Expect("Choice: "));
  session_.SendLine("0");
  BackToMenu();
  EXPECT_EQ(session_.Visible().find("not available"), std::string::npos);
  session_.SendLine("3");
  ASSERT_TRUE(session_.Expect("Choice: "));
  session_.SendLine("1");
  ASSERT_TRUE(session_.Expect("Using 4x speed"));
  ASSERT_TRUE(session_.Expect("=== CD BLER Quality Scan ==="));
  ASSERT_TRUE(session_.Expect("BLER log saved to: ", std::chrono::seconds(60)));
  BackToMenu();
  Exit();
}

TEST_F(Menu, HelpShowsNineteenEntriesInFiveGroups) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  session_.SendLine("18");
  ASSERT_TRUE(session_.Expect("=== Help - Test Descriptions ==="));
  // The words of Linux: device nodes and the cdrom group, not Administrator privileges.
  ASSERT_TRUE(session_.Expect("Note: the drives' device nodes (/dev/sr*) must be readable and writable"));
  BackToMenu();
  const std::string all = session_.Visible();
  const size_t start = all.find("=== Help - Test Descriptions ===");
  const std::string help = all.substr(start, all.find("Note: the drives' device nodes", start) - start);
  int headings = 0;
  for (const char* group :
       {"-- Ripping --", "-- Disc Quality --", "-- Disc Info --", "-- Drive --", "-- Utility --"}) {
    if (help.find(std::string("\n") + group + "\n\n") != std::string::npos) ++headings;
  }
  EXPECT_EQ(headings, 5);
  int entries = 0;
  for (int n = 1; n <= 19; ++n) {
    if (help.find("\n" + std::to_string(n) + ". ") != std::string::npos) ++entries;
  }
  EXPECT_EQ(entries, 19);
  Exit();
}

TEST_F(Menu, DriveCapabilitiesPrintsTheReportOfTheVirtualDrive) {
  StartToMenu({"--virtual-drive", E2eFixture("album-without-cd-text.json")});
  session_.SendLine("12");
  ASSERT_TRUE(session_.Expect("DRIVE CAPABILITIES REPORT"));
  ASSERT_TRUE(session_.Expect("  Vendor:          LITE-ON"));
  ASSERT_TRUE(session_.Expect("  Model:           DVD A  DH16A6L"));
  ASSERT_TRUE(session_.Expect("  Firmware:        2.00"));
  ASSERT_TRUE(session_.Expect("  (read-only drive)"));
  ASSERT_TRUE(session_.Expect("  Max Read Speed:        8448 KB/s (48x)"));
  // The drive profile's defaults: CD-DA, accurate stream, C2 pointers, raw read, overread into the
  // lead-out but not the lead-in, raw subchannel, de-interleaved Q and a 2,048 KB buffer.
  ASSERT_TRUE(session_.Expect("  [  0] Overread into lead-in NOT supported"));
  ASSERT_TRUE(session_.Expect("  Score: 95/100  Grade: A+"));
  BackToMenu();
  Exit();
}

TEST_F(Menu, RescanWithTwoDrivesSwitchesDrives) {
  Start({"--virtual-drive", E2eFixture("album-with-cd-text.json"), "--virtual-drive",
         E2eFixture("album-without-cd-text.json")});
  ASSERT_TRUE(session_.Expect("Choice: "));
  session_.SendLine("1");
  ASSERT_TRUE(session_.Expect("Tracks: 3"));
  ASSERT_TRUE(session_.Expect("▶ Choice: "));
  session_.SendLine("17");
  ASSERT_TRUE(session_.Expect("Multiple audio CDs detected. Select drive:"));
  ASSERT_TRUE(session_.Expect("Choice: "));
  session_.SendLine("2");
  ASSERT_TRUE(session_.Expect("Switched to drive "));
  ASSERT_TRUE(session_.Expect("Rescanning disc..."));
  ASSERT_TRUE(session_.Expect("Tracks: 4"));
  ASSERT_TRUE(session_.Expect("Disc rescan complete."));
  BackToMenu();
  // The switched drive is the one in use now: its capabilities are reported.
  session_.SendLine("12");
  ASSERT_TRUE(session_.Expect("  Vendor:          LITE-ON"));
  BackToMenu();
  // A rescan to the same drive does not switch.
  session_.SendLine("17");
  ASSERT_TRUE(session_.Expect("Choice: "));
  session_.SendLine("2");
  ASSERT_TRUE(session_.Expect("Disc rescan complete."));
  EXPECT_EQ(session_.VisibleSinceMatch().find("Switched"), std::string::npos);
  const std::string last = session_.Visible();
  const size_t lastRescan = last.rfind("Multiple audio CDs detected");
  EXPECT_EQ(last.find("Switched to drive", lastRescan), std::string::npos);
  BackToMenu();
  Exit();
}

}  // namespace
}  // namespace kestrune::test
