// The menu loop through the real program: invalid choices, the scan speed prompt, help, drive
// capabilities and rescan.
#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

class Menu : public ProgramTest {
 protected:
  // After an operation: the key wait, then the menu again.
  void BackToMenu() {
    ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
    session_.Send(" ");
    ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  }
  void Exit() {
    session_.SendLine("19");
    ASSERT_TRUE(session_.Expect("Goodbye!"));
    ExpectExit(0);
  }
};

// A typo at the menu starts nothing: the question is asked again with the reason and its default.
TEST_F(Menu, TyposAskAgainWithTheReasonAndStartNothing) {
  session_.SetWindowSize(80, 24);
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  const struct {
    const char* answer;
    const char* reason;
  } cases[] = {
      {"abc", "\"abc\" is not a number."},
      {"20", "20 is not one of the choices."},
      {"\xc3\xa9", "\"\xc3\xa9\" is not a number."},
      {"\xef\xbc\x90", "\"\xef\xbc\x90\" is not a number."},
      {"123456789012345678901234", "123456789012345678901234 is not one of the choices."},
  };
  for (const auto& c : cases) {
    session_.SendLine(c.answer);
    ASSERT_TRUE(session_.Expect(c.reason)) << c.answer;
    ASSERT_TRUE(session_.Expect("Type a number from 1 to 19, or Enter for the default.\nChoice [1]: "))
        << c.answer;
  }
  session_.SendLine("19");
  ASSERT_TRUE(session_.Expect("Goodbye!"));
  ExpectExit(0);
  EXPECT_EQ(session_.Visible().find("=== Speed ==="), std::string::npos) << "a typo started the copy";
}

TEST_F(Menu, ScanSpeedPromptComesFirstAndZeroGoesBack) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  session_.SendLine("2");
  ASSERT_TRUE(session_.Expect("=== Scan Speed ==="));
  ASSERT_TRUE(session_.Expect("Choice [2]: "));
  session_.SendLine("0");
  BackToMenu();
  EXPECT_EQ(session_.Visible().find("not available"), std::string::npos);
  session_.SendLine("3");
  ASSERT_TRUE(session_.Expect("Choice [2]: "));
  session_.SendLine("1");
  ASSERT_TRUE(session_.Expect("Using 4x speed"));
  ASSERT_TRUE(session_.Expect("=== CD BLER Quality Scan ==="));
  ASSERT_TRUE(session_.ExpectPaged("BLER log saved to: ", std::chrono::seconds(60)));
  BackToMenu();
  Exit();
}

// On a terminal of 80 x 24 the help shows a page of 23 lines at a time and waits for a key, as
// `more` does; every page holds the screen, and the whole text is there once paged through.
TEST_F(Menu, HelpShowsNineteenEntriesInFiveGroupsAPageAtATime) {
  session_.SetWindowSize(80, 24);
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  session_.SendLine("18");
  ASSERT_TRUE(session_.Expect("=== Help - Test Descriptions ==="));
  const std::string prompt = "-- More (any key: next page, ESC: leave) --";
  size_t prompts = 0;
  for (int waits = 0;; ++waits) {
    ASSERT_LT(waits, 200) << "the paging never ended";
    session_.Drain(100ms);
    const std::string shown = session_.Visible();
    if (shown.find("Press any key to return to menu...") != std::string::npos) break;
    size_t count = 0;
    for (size_t at = shown.find(prompt); at != std::string::npos; at = shown.find(prompt, at + 1)) ++count;
    if (count > prompts) {  // a new page waits for its key
      prompts = count;
      session_.Send(" ");
    }
  }
  const size_t pages = prompts + 1;
  BackToMenu();
  const std::string all = session_.Visible();
  const size_t start = all.find("=== Help - Test Descriptions ===");
  const size_t end = all.find("Press any key to return to menu...", start);
  std::string help = all.substr(start, end - start);
  // A page's prompt is erased where it stood (a carriage return, blanks, a carriage return); the
  // next page goes on from the start of that line.
  for (size_t at = help.find(prompt); at != std::string::npos; at = help.find(prompt, at)) {
    const size_t first = help.find('\r', at);
    const size_t second = first == std::string::npos ? first : help.find('\r', first + 1);
    ASSERT_NE(second, std::string::npos) << "a page's prompt was not erased";
    help.erase(at, second + 1 - at);
  }
  // About 160 lines: seven pages of 23 lines, each with its prompt on the 24th row.
  EXPECT_GE(pages, 6u) << "the help was not shown a page at a time";
  const std::string firstPage = all.substr(start, all.find(prompt, start) - start);
  EXPECT_EQ(std::count(firstPage.begin(), firstPage.end(), '\n'),
            22)  // the line before the title is the 23rd
      << firstPage;
  // The words of Linux: device nodes and the cdrom group, not Administrator privileges.
  EXPECT_NE(help.find("Note: the drives' device nodes (/dev/sr*) must be readable and"), std::string::npos);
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

  // ESC at a page's prompt leaves the help at once; through a pipe nothing waits.
  session_.SendLine("18");
  ASSERT_TRUE(session_.Expect(" More (any key: next page, ESC: leave) --"));
  session_.Send("\x1b");
  BackToMenu();
  const std::string again =
      session_.Visible().substr(session_.Visible().rfind("=== Help - Test Descriptions ==="));
  EXPECT_EQ(again.find("Note: the drives'"), std::string::npos) << "ESC did not leave the help";
  Exit();

  PtySession piped;
  const std::string command = "printf '18\\n \\n19\\n' | '" + ProgramPath() + "' --virtual-drive '" +
                              E2eFixture("album-with-cd-text.json") + "'";
  ASSERT_TRUE(piped.Spawn({"/bin/sh", "-c", command}, {}, workDir_.string()));
  ASSERT_TRUE(piped.Expect("Goodbye!"));
  EXPECT_NE(piped.Visible().find("Note: the drives' device nodes"), std::string::npos);
  EXPECT_EQ(piped.Visible().find("-- More"), std::string::npos) << "a pipe was paged";
}

TEST_F(Menu, DriveCapabilitiesPrintsTheReportOfTheVirtualDrive) {
  StartToMenu({"--virtual-drive", E2eFixture("album-without-cd-text.json")});
  session_.SendLine("12");
  ASSERT_TRUE(session_.ExpectPaged("DRIVE CAPABILITIES REPORT"));
  ASSERT_TRUE(session_.ExpectPaged("  Vendor:          LITE-ON"));
  ASSERT_TRUE(session_.ExpectPaged("  Model:           DVD A  DH16A6L"));
  ASSERT_TRUE(session_.ExpectPaged("  Firmware:        2.00"));
  ASSERT_TRUE(session_.ExpectPaged("  (read-only drive)"));
  ASSERT_TRUE(session_.ExpectPaged("  Max Read Speed:        8448 KB/s (48x)"));
  // The drive profile's defaults: CD-DA, accurate stream, C2 pointers, raw read, overread into the
  // lead-out but not the lead-in, raw subchannel, de-interleaved Q and a 2,048 KB buffer.
  ASSERT_TRUE(session_.ExpectPaged("  [  0] Overread into lead-in NOT supported"));
  ASSERT_TRUE(session_.ExpectPaged("  Score: 95/100  Grade: A+"));
  BackToMenu();
  Exit();
}

TEST_F(Menu, RescanWithTwoDrivesSwitchesDrives) {
  Start({"--virtual-drive", E2eFixture("album-with-cd-text.json"), "--virtual-drive",
         E2eFixture("album-without-cd-text.json")});
  ASSERT_TRUE(session_.Expect("Choice [1]: "));
  session_.SendLine("1");
  ASSERT_TRUE(session_.Expect("Tracks: 3"));
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("17");
  ASSERT_TRUE(session_.Expect("Multiple audio CDs detected. Select drive:"));
  ASSERT_TRUE(session_.Expect("Choice [1]: "));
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
  ASSERT_TRUE(session_.Expect("Choice [1]: "));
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
