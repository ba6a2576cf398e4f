// The terminal harness itself: it must notice a program that leaves the terminal in another mode,
// and a program that never ends, or the end-to-end tests above would pass for the wrong reason.
#include "support/pty_session.hpp"

#include <gtest/gtest.h>

namespace kestrune::test {
namespace {

TEST(PtySession, NoticesATerminalLeftInRawModeAndOneLeftAsFound) {
  {
    PtySession session;
    ASSERT_TRUE(session.Spawn({"/bin/sh", "-c", "stty raw -echo; echo changed"}));
    ASSERT_TRUE(session.Expect("changed"));
    ASSERT_EQ(session.WaitExit(), 0);
    EXPECT_FALSE(session.TerminalRestored());
  }
  {
    PtySession session;
    ASSERT_TRUE(session.Spawn({"/bin/sh", "-c", "read line; echo got:$line"}));
    session.SendLine("hello");
    ASSERT_TRUE(session.Expect("got:hello"));
    ASSERT_EQ(session.WaitExit(), 0);
    EXPECT_TRUE(session.TerminalRestored());
  }
}

TEST(PtySession, TimeOutsEndAHungProgram) {
  PtySession session;
  ASSERT_TRUE(session.Spawn({"/bin/sleep", "30"}));
  EXPECT_FALSE(session.Expect("never printed", std::chrono::milliseconds(200)));
  EXPECT_FALSE(session.WaitExit(std::chrono::milliseconds(200)).has_value());
}

TEST(PtySession, VisibleOutputHasNoEscapesAndPlainNewlines) {
  PtySession session;
  ASSERT_TRUE(session.Spawn({"/usr/bin/printf", "\\033[38;2;1;2;3mred\\033[0m\\n\\033]0;title\\007next\\n"}));
  ASSERT_EQ(session.WaitExit(), 0);
  EXPECT_EQ(session.Visible(), "red\nnext\n");
}

}  // namespace
}  // namespace kestrune::test
