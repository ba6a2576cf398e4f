// The disc quality scans (menu entries 2 to 6) run through a terminal: the files they leave, and
// ESC and Ctrl+C while they read.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

namespace fs = std::filesystem;

// Drives the scan entries of the main menu in one terminal session and checks both the screen and
// the files in the work folder. A test starts the program to its menu, RunEntry answers the
// questions of one scan, the test waits for that scan's own lines, and BackToMenu passes the key
// wait, so the next entry must start from the menu prompt. Scans that run to their end must leave
// their reports, while scans stopped by ESC or Ctrl+C must say so and hand control back.
class Scans : public ProgramTest {
 protected:
  // Chooses a scan entry and the scan speed (4: maximum, 1: 4x); the multi-pass entry also asks
  // for its passes.
  void RunEntry(int entry, const std::string& speed) {
    session_.SendLine(std::to_string(entry));
    // The last option and the prompt are matched as one string, so the speed is sent only when the
    // whole list has been shown.
    ASSERT_TRUE(session_.Expect("4. Max speed\nChoice [2]: "));
    session_.SendLine(speed);
    if (entry == 6) {
      ASSERT_TRUE(session_.Expect("Select number of passes (2-10, recommended: 3) [3]: "));
      session_.SendLine("3");
    }
  }
  // Leaves the program at the menu prompt, where the next RunEntry or the exit answer is expected.
  // The long time-out covers a scan or report that is still being written out.
  void BackToMenu() {
    ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu...", std::chrono::seconds(120)));
    session_.Send("x");
    ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  }
  // A file that cannot be opened gives an empty string, so a missing report fails the search made
  // on it.
  std::string FileText(const std::string& name) {
    std::ifstream in(workDir_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(Scans, EachEntryOnADamagedDiscWritesItsFiles) {
  StartToMenu({"--virtual-drive", E2eFixture("scan-damaged.json")});
  struct Step {
    int entry;
    std::vector<std::string> lines;
  };
  const Step steps[] = {
      {2,
       {"QUALITY RATING: ", "BAD",
        "C2 scan log saved to: ", "C2 scan picture saved to: ", "Scan summary saved to: "}},
      {3, {"  QUALITY: BAD\n", "BLER log saved to: ", "BLER picture saved to: "}},
      {4, {"  Disc Rot Risk: ", "Disc rot report saved to: "}},
      {5,
       {"  Surface condition: DAMAGED - unreadable sectors present\n",
        "  Map saved to:     ", "Surface map picture saved to: "}},
      {6, {"  Total sectors tested: 1002\n", "  LBA    900: ", "Scan summary saved to: "}},
  };
  // All five entries run in one program, so this also shows that a finished scan leaves the menu
  // and the drive usable for the next.
  for (const Step& step : steps) {
    RunEntry(step.entry, "4");
    for (const std::string& line : step.lines)
      ASSERT_TRUE(session_.ExpectPaged(line, std::chrono::seconds(60))) << line;
    BackToMenu();
  }
  session_.SendLine("19");
  ExpectExit(0);
  for (const char* name : {"c2_scan.csv", "c2_scan.svg", "bler_scan.csv", "bler_scan.svg",
                           "discrot_report.txt", "surface_map.txt", "surface_map.svg", "scan_summary.json"}) {
    EXPECT_TRUE(fs::exists(workDir_ / name)) << name;
  }
  EXPECT_NE(FileText("c2_scan.csv").find("# Read Failures:         2\r\n"), std::string::npos);
  // With the line ends included, the whole row must match: sector 8000 is listed as a failed read.
  EXPECT_NE(FileText("surface_map.txt").find("\r\n8000,3,AUDIO,0,FAIL\r\n"), std::string::npos);
  // Entries 2 and 6 both report a saved summary; the multi-pass scan ran last, so its summary is
  // the one the file holds.
  EXPECT_NE(FileText("scan_summary.json").find("\"scan\": \"multipass\""), std::string::npos);
}

TEST_F(Scans, TheDemoDiscScansClean) {
  StartToMenu({"--demo"});
  RunEntry(2, "4");
  ASSERT_TRUE(session_.ExpectPaged("QUALITY RATING: ", std::chrono::seconds(120)));
  ASSERT_TRUE(session_.ExpectPaged("EXCELLENT"));
  ASSERT_TRUE(session_.ExpectPaged("C2 scan log saved to: "));
  BackToMenu();
  session_.SendLine("19");
  ExpectExit(0);
}

// The scans run at 4x on this disc so that they are still reading when the key arrives. Waiting
// for the progress bar first makes sure that ESC reaches the scan and not a prompt before it.
TEST_F(Scans, EscStopsEachScanAndTheMenuComesBack) {
  StartToMenu({"--virtual-drive", E2eFixture("scan-realtime.json")});
  struct Step {
    int entry;
    const char* progress;
    const char* cancelled;
    const char* failed;
  };
  const Step steps[] = {
      {2, "  C2 Scan [", "*** Scan cancelled by user ***", "C2 scan cancelled."},
      {3, "  BLER Scan [", "*** Scan cancelled by user ***", "BLER scan cancelled."},
      {4, "  C2 Scan [", "  Cancelled", "Disc rot scan cancelled."},
      {5, "  Surface Scan [", "  Cancelled", "Surface map cancelled."},
      {6, "  Multi-Pass [", "*** Verification cancelled by user ***", "Multi-pass verification cancelled."},
  };
  for (const Step& step : steps) {
    RunEntry(step.entry, "1");
    ASSERT_TRUE(session_.Expect(step.progress, std::chrono::seconds(30))) << step.entry;
    // The arrow key is sent as ESC [ A, so its first byte is the same as a lone ESC and the
    // program has to tell them apart.
    session_.Send("\x1b[A");  // an arrow key never cancels
    session_.Send("\x1b");
    ASSERT_TRUE(session_.Expect(step.cancelled)) << step.entry;
    ASSERT_TRUE(session_.Expect(step.failed)) << step.entry;
    // A cancelled scan must not go on to print a report on the part it had read.
    const std::string seen = session_.VisibleSinceMatch();
    EXPECT_EQ(seen.find("REPORT"), std::string::npos) << step.entry;
    BackToMenu();
  }
  // ESC in the rot scan's second phase ends that track's checks only: the report still comes.
  RunEntry(4, "1");
  ASSERT_TRUE(session_.Expect("  Adaptive Check [", std::chrono::seconds(60)));
  session_.Send("\x1b");
  ASSERT_TRUE(session_.Expect("DISC ROT ANALYSIS REPORT", std::chrono::seconds(60)));
  ASSERT_TRUE(session_.Expect("Disc rot report saved to: "));
  BackToMenu();
  session_.SendLine("19");
  ExpectExit(0);
  // The cancelled C2 scan leaves no log, whereas the cancelled surface map keeps its file.
  EXPECT_FALSE(fs::exists(workDir_ / "c2_scan.csv"));
  EXPECT_TRUE(fs::exists(workDir_ / "surface_map.txt")) << "the rows read before ESC stay";
}

// Ctrl+C stops the scan with the same messages as ESC, but it is also remembered: the program ends
// itself at the menu, without the exit entry, and still with code 0.
TEST_F(Scans, CtrlCDuringAScanEndsAtTheNextPrompt) {
  StartToMenu({"--virtual-drive", E2eFixture("scan-realtime.json")});
  RunEntry(2, "1");
  ASSERT_TRUE(session_.Expect("  C2 Scan [", std::chrono::seconds(30)));
  session_.SendInterrupt();
  ASSERT_TRUE(session_.Expect("*** Scan cancelled by user ***"));
  ASSERT_TRUE(session_.Expect("C2 scan cancelled."));
  // The key wait takes its key; the next prompt, the menu's, ends the program.
  ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
  session_.Send("x");
  ASSERT_TRUE(session_.Expect("*** Cancelled by user ***"));
  ASSERT_TRUE(session_.Expect("Press any key to exit..."));
  session_.Send("x");
  ExpectExit(0);
}

}  // namespace
}  // namespace kestrune::test
