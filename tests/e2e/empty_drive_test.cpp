// A copy ends by ejecting the disc. Every entry that works on the disc then says that the drive is
// empty and waits for a disc, before it asks anything or reads: a scan, a diagnostic, the copy.
#include <string>

#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

using namespace std::chrono_literals;

class EmptyDrive : public ProgramTest {
 protected:
  // A burst copy into out/, which ejects the disc, and back at the menu prompt.
  ::testing::AssertionResult CopyAndBackToTheMenu() {
    if (auto asked = AnswerBurstCopyUpToThePath(); !asked) return asked;
    session_.SendLine("out/");
    if (auto asked = AnswerTrackFiles(session_); !asked) return asked;
    if (!session_.Expect("\nComplete!\n", 60s))
      return ::testing::AssertionFailure() << "the copy did not complete";
    if (!session_.ExpectPaged("Press any key to return to menu..."))
      return ::testing::AssertionFailure() << "no key wait";
    session_.Send("x");
    if (!session_.Expect("▶ Choice [1]: ")) return ::testing::AssertionFailure() << "no menu after the copy";
    return ::testing::AssertionSuccess();
  }
};

struct EntryCase {
  const char* name;
  const char* entry;
  const char* firstOwnLine;  // what the entry shows first once it runs
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class EmptyDriveEntry : public EmptyDrive, public ::testing::WithParamInterface<EntryCase> {};

// The drive puts the disc back once the program waits for it: the disc is read afresh (it may be
// another one) and only then does the entry begin.
TEST_P(EmptyDriveEntry, SaysSoWaitsForTheDiscAndReadsItBeforeTheEntryBegins) {
  StartToMenu({"--virtual-drive", E2eFixture("reload-after-eject.json")});
  ASSERT_TRUE(CopyAndBackToTheMenu());
  session_.SendLine(GetParam().entry);
  ASSERT_TRUE(session_.Expect("No disc in the drive.\n"));
  ASSERT_TRUE(session_.Expect("(ESC to cancel, Enter to wait): "));
  ASSERT_TRUE(session_.Expect("Audio CD detected in drive", 20s)) << "the disc never came back";
  ASSERT_TRUE(session_.Expect("Album: Night Songs"));
  ASSERT_TRUE(session_.Expect("Disc rescan complete.\n"));
  ASSERT_TRUE(session_.Expect(GetParam().firstOwnLine)) << "the entry did not run on the disc";
  const std::string text = session_.Visible();
  for (const char* wrong : {"Drive does not support C2 error reporting", "Drive lost", "Read failures"})
    EXPECT_EQ(text.find(wrong), std::string::npos) << wrong;
}

INSTANTIATE_TEST_SUITE_P(, EmptyDriveEntry,
                         ::testing::Values(EntryCase{"Scan", "2", "=== Scan Speed ==="},
                                           EntryCase{"Diagnostic", "12", "C2 Error Reporting:"},
                                           EntryCase{"Copy", "1", "=== Speed ==="}),
                         [](const ::testing::TestParamInfo<EntryCase>& param) { return param.param.name; });

// ESC leaves the wait for the disc: back to the menu, the entry's questions never asked.
TEST_F(EmptyDrive, EscLeavesTheWaitForTheMenuWithoutAQuestion) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});  // the disc stays out
  ASSERT_TRUE(CopyAndBackToTheMenu());
  session_.SendLine("7");
  ASSERT_TRUE(session_.Expect("No disc in the drive.\n"));
  ASSERT_TRUE(session_.Expect("(ESC to cancel, Enter to wait): "));
  session_.Send("\x1b");
  ASSERT_TRUE(session_.Expect("Cancelled by user.\n"));
  ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
  EXPECT_EQ(session_.Visible().find("=== Scan Speed ==="), std::string::npos)
      << "a question to an empty drive";
  session_.Send("x");
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("19");
  ExpectExit(0);
}

}  // namespace
}  // namespace kestrune::test
