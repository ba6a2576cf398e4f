// After a copy the disc is ejected, as it should be; a user who goes on puts it back when the
// program waits for it. A drive that does so (the demo's) lets the session go on without a restart:
// a rescan finds the disc again, and the drive report and the fingerprint run on it.
#include <filesystem>
#include <string>
#include <utility>

#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

class AfterACopy : public ProgramTest {};

TEST_F(AfterACopy, TheDiscGoesBackInAndTheSessionGoesOn) {
  StartToMenu({"--virtual-drive", E2eFixture("reload-after-eject.json")});
  ASSERT_TRUE(AnswerBurstCopyUpToThePath());
  session_.SendLine("out/");
  ASSERT_TRUE(AnswerTrackFiles(session_));
  ASSERT_TRUE(session_.Expect("\nComplete!\n", 60s));
  ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
  session_.Send("x");

  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("17");
  ASSERT_TRUE(session_.Expect("(ESC to cancel, Enter to wait): "));
  ASSERT_TRUE(session_.Expect("Audio CD detected in drive", 20s)) << "the disc never came back";
  ASSERT_TRUE(session_.Expect("Album: Night Songs"));
  ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
  session_.Send("x");

  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("12");
  ASSERT_TRUE(session_.Expect("C2 Error Reporting:"));
  ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
  session_.Send("x");

  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("8");
  ASSERT_TRUE(session_.Expect("MusicBrainz ID: "));
  ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
  session_.Send("x");
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("19");
  ExpectExit(0);
  EXPECT_TRUE(std::filesystem::exists(workDir_ / "out" / "The Virtuals - Night Songs.bin"));
  EXPECT_EQ(session_.Visible().find("no disc in the drive"), std::string::npos)
      << "the drive report ran without the disc";
}

}  // namespace
}  // namespace kestrune::test
