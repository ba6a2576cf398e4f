// The program at a terminal of 80 x 24 as people use one: a stop and continue from the shell,
// a terminal that says it is dumb, the window title.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

class Terminal : public ProgramTest {};

// Ctrl+Z at the key wait, then fg: the shell gets its terminal back meanwhile, and afterwards the
// program reads single keys again (no Enter needed) and shows its line again.
TEST_F(Terminal, CtrlZAndFgKeepTheKeyModeAndRedrawTheLine) {
  session_.SetWindowSize(80, 24);
  // An interactive shell with job control: the program runs in a process group of its own, as
  // from a login shell, so Ctrl+Z really stops it.
  ASSERT_TRUE(session_.Spawn({"/bin/bash", "--norc", "--noprofile", "-i"},
                             {"PS1=$ ", "XDG_CONFIG_HOME=" + settingsDir_.string()}, workDir_.string()));
  ASSERT_TRUE(session_.Expect("$ "));
  session_.SendLine("'" + ProgramPath() + "' --virtual-drive '" + E2eFixture("album-with-cd-text.json") +
                    "'");
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("12");
  ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
  session_.Send("\x1a");  // Ctrl+Z
  ASSERT_TRUE(session_.Expect("Stopped"));
  ASSERT_TRUE(session_.Expect("$ "));
  session_.SendLine("fg");
  session_.Drain(300ms);
  session_.Send("x");  // one key, no Enter
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: ")) << "a single key no longer answered the key wait";
  // At a typed answer: stopped and continued, the question is shown again and still answered.
  session_.Send("\x1a");
  ASSERT_TRUE(session_.Expect("Stopped"));
  ASSERT_TRUE(session_.Expect("$ "));
  session_.SendLine("fg");
  ASSERT_TRUE(session_.Expect("Choice [1]: ")) << "the question was not shown again";
  session_.SendLine("19");
  ASSERT_TRUE(session_.Expect("Goodbye!"));
  ASSERT_TRUE(session_.Expect("$ "));
  session_.SendLine("exit");
  ASSERT_TRUE(session_.WaitExit().has_value());
}

// TERM=dumb: the terminal shows escape sequences as text, so none is written (no colour, no
// clear-screen, no title), as into a pipe.
TEST_F(Terminal, ADumbTerminalGetsPlainText) {
  session_.SetWindowSize(80, 24);
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")}, {"TERM=dumb"});
  session_.SendLine("19");
  ASSERT_TRUE(session_.Expect("Goodbye!"));
  ExpectExit(0);
  EXPECT_EQ(std::count(session_.Raw().begin(), session_.Raw().end(), '\x1b'), 0) << session_.Raw();
}

// The title shown while the program runs is the terminal's own again once it ends: kept on the
// terminal's title stack before ours is set, and taken back at exit.
TEST_F(Terminal, TheWindowTitleIsRestoredAtExit) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  session_.SendLine("19");
  ASSERT_TRUE(session_.Expect("Goodbye!"));
  ExpectExit(0);
  const std::string& raw = session_.Raw();
  const size_t push = raw.find("\x1b[22;0t");
  const size_t title = raw.find("\x1b]0;Kestrune");
  const size_t pop = raw.rfind("\x1b[23;0t");
  ASSERT_NE(push, std::string::npos);
  ASSERT_NE(title, std::string::npos);
  ASSERT_NE(pop, std::string::npos) << "the title was not given back";
  EXPECT_LT(push, title);
  EXPECT_GT(pop, raw.rfind("Goodbye!"));
}

// At 24 rows the start-up's disc lines come a page at a time: any key shows the next page.
bool ToMenuThroughPages(PtySession& session) {
  for (int page = 0; page < 10; ++page) {
    if (session.Expect("▶ Choice [1]: ", 3s)) return true;
    if (session.Raw().find("-- More") == std::string::npos) return false;
    session.Send(" ");
  }
  return false;
}

// The lines of the last menu shown, from its box to its prompt.
std::vector<std::string> LastMenuLines(const std::string& visible) {
  const size_t top = visible.rfind("┌── Operation");
  const size_t prompt = visible.find("▶ Choice [1]: ", top);
  std::vector<std::string> lines;
  if (top == std::string::npos || prompt == std::string::npos) return lines;
  const std::string menu = visible.substr(top, prompt + std::string("▶ Choice [1]: ").size() - top);
  for (size_t from = 0; from <= menu.size();) {
    const size_t end = std::min(menu.find('\n', from), menu.size());
    lines.push_back(menu.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

size_t Columns(const std::string& text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A terminal shorter than the menu sees it in two columns: every entry, the ESC hint and the
// prompt on one screen, no line over 80 columns.
TEST_F(Terminal, AShortTerminalShowsTheWholeMenuInTwoColumns) {
  session_.SetWindowSize(80, 24);
  Start({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  ASSERT_TRUE(ToMenuThroughPages(session_)) << session_.Visible();
  const std::vector<std::string> lines = LastMenuLines(session_.Visible());
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines.size(), 24u) << "the menu does not fit the screen";
  std::string menu;
  for (const std::string& line : lines) {
    EXPECT_LE(Columns(line), 80u) << line;
    menu += line + "\n";
  }
  for (const char* entry :
       {" 1. Copy disc", " 8. Disc fingerprint", "12. Drive capabilities", "19. Exit", "ESC: leave Kestrune"})
    EXPECT_NE(menu.find(entry), std::string::npos) << entry << " is missing:\n" << menu;
  session_.SendLine("19");
  ASSERT_TRUE(session_.Expect("Goodbye!"));
  ExpectExit(0);
}

// The drive's capability report is longer than 24 rows: it stops at a full page; ESC leaves the
// rest unshown, and the keys after it answer the questions that follow, none swallowed.
TEST_F(Terminal, ALongReportComesAPageAtATimeAndEscLeavesIt) {
  session_.SetWindowSize(80, 24);
  Start({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  ASSERT_TRUE(ToMenuThroughPages(session_));
  session_.SendLine("12");
  ASSERT_TRUE(session_.Expect("-- More (any key: next page, ESC: leave) --"));
  session_.Send(" ");
  ASSERT_TRUE(session_.Expect("-- More (any key: next page, ESC: leave) --")) << "one page only";
  session_.Send("\x1b");
  ASSERT_TRUE(session_.Expect("(The rest of this report is not shown.)"));
  ASSERT_TRUE(session_.Expect("Press any key to return to menu..."));
  session_.Send("x");
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("19");
  ASSERT_TRUE(session_.Expect("Goodbye!"));
  ExpectExit(0);
}

}  // namespace
}  // namespace kestrune::test
