// A track's length and the disc's length are the same figure on every screen: the disc
// information, the scans' headers, reports and tables, and the fingerprint. An Enhanced CD shows
// where they went apart: the gap between the sessions and the data track belong to neither.
#include <string>

#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

class Lengths : public ProgramTest {
 protected:
  // Runs a menu entry (answering the scan speed question with "max" when asked) and returns what it
  // printed up to the key wait.
  std::string RunEntry(const std::string& entry, bool asksSpeed) {
    const size_t before = session_.Visible().size();
    session_.SendLine(entry);
    if (asksSpeed) {
      EXPECT_TRUE(session_.Expect("=== Scan Speed ==="));
      EXPECT_TRUE(session_.Expect("Choice [2]: "));
      session_.SendLine("4");
    }
    EXPECT_TRUE(session_.Expect("Press any key to return to menu...", std::chrono::seconds(60)));
    const std::string text = session_.Visible().substr(before);
    session_.Send("x");
    EXPECT_TRUE(session_.Expect("▶ Choice [1]: "));
    return text;
  }
};

TEST_F(Lengths, AnEnhancedCdHasOneLengthEverywhere) {
  // Session 1: 10 s, then a 1 s pregap and 8 s; session 2: a data track of 5 s. The terminal
  // holds each report whole, so the text is read without page prompts in it.
  session_.SetWindowSize(120, 200);
  StartToMenu({"--virtual-drive", E2eFixture("rip-enhanced-cd.json")});
  const std::string start = session_.Visible();
  for (const char* line :
       {"  Track 1 [S1]: Audio 0:10 (10 seconds)\n", "  Track 2 [S1]: Audio 0:08 (8 seconds)\n",
        "  Track 3 [S2]: Data 0:05 (5 seconds)\n"})
    EXPECT_NE(start.find(line), std::string::npos) << line;

  // The disc: its 1,425 audio sectors, 19 s.
  const std::string c2 = RunEntry("2", true);
  EXPECT_NE(c2.find("Scanning 1425 sectors (0:19 mm:ss)...\n"), std::string::npos);
  EXPECT_NE(c2.find("  Disc length:       0:19 (mm:ss)\n"), std::string::npos);
  const std::string bler = RunEntry("3", true);
  EXPECT_NE(bler.find("  Disc length:     0:19 (mm:ss)\n"), std::string::npos);
  EXPECT_NE(bler.find("\n    1    0:10   "), std::string::npos) << "track 1 in the BLER table";
  EXPECT_NE(bler.find("\n    2    0:08   "), std::string::npos) << "track 2 in the BLER table";
  const std::string fingerprint = RunEntry("8", false);
  EXPECT_NE(fingerprint.find("  Total Length: 0:19\n"), std::string::npos);
  if (HasFailure()) std::cerr << c2 << bler << fingerprint;

  session_.SendLine("19");
  ExpectExit(0);
}

}  // namespace
}  // namespace kestrune::test
