// Leaving the program safely: Ctrl+C at a prompt, extended keys where keys are polled, and the
// end of input. Every ending leaves the terminal in its original mode.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

class Cancel : public ProgramTest {};

TEST_F(Cancel, CtrlCAtThePromptEndsThroughPressAnyKey) {
  StartToMenu({"--demo"});  // the demo runs on the real clock
  session_.SendInterrupt();
  ASSERT_TRUE(session_.Expect("*** Cancelled by user ***"));
  ASSERT_TRUE(session_.Expect("Press any key to exit..."));
  session_.Send("x");
  ExpectExit(0);
}

TEST_F(Cancel, CtrlCWhileAKeyIsAwaitedEndsAtTheNextPrompt) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  session_.SendLine("18");
  ASSERT_TRUE(session_.Expect("-- More"));  // the help, a page at a time: ESC leaves it
  session_.Send("\x1b");
  ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
  session_.SendInterrupt();
  ASSERT_TRUE(session_.Expect("*** Cancelled by user ***"));
  ASSERT_TRUE(session_.Expect("Press any key to exit..."));
  session_.Send("x");
  ExpectExit(0);
}

TEST_F(Cancel, ArrowKeyAtTheKeyWaitIsOneKeyAndLeavesNothingBehind) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  session_.SendLine("18");
  ASSERT_TRUE(session_.Expect("-- More"));  // the help, a page at a time: ESC leaves it
  session_.Send("\x1b");
  ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
  session_.Send("\x1b[B");  // down arrow: 224 and its code, both taken by the key wait
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("19");
  ASSERT_TRUE(session_.Expect("Goodbye!"));
  ExpectExit(0);
  EXPECT_EQ(session_.Visible().find("Invalid choice"), std::string::npos)
      << "a stray code reached the prompt";
}

TEST_F(Cancel, EscDuringThePregapSearchAtStartUpEndsTheProgram) {
  Start({"--virtual-drive", E2eFixture("pregap-search-realtime.json")});
  ASSERT_TRUE(session_.Expect("  Track 1: 0:00 (0 frames) pregap\n"));
  session_.Send("\x1b");
  ASSERT_TRUE(session_.Expect("\n\n*** Operation cancelled by user ***\n"));
  ASSERT_TRUE(session_.Expect("Press any key to exit..."));
  session_.Send("x");
  ExpectExit(0);
  const std::string text = session_.Visible();
  EXPECT_EQ(text.find("  Track 4:"), std::string::npos) << "the search went on after the cancel";
  EXPECT_EQ(text.find("TOC: "), std::string::npos);
  EXPECT_EQ(text.find("Choice ["), std::string::npos) << "the program went on to the menu";
}

TEST_F(Cancel, EndOfInputAtTheMenuEndsWithCodeZero) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  session_.CloseInput();
  ASSERT_TRUE(session_.Expect("*** Cancelled by user ***"));
  ExpectExit(0);
}

TEST_F(Cancel, EndOfPipedInputEndsWithCodeZeroInsteadOfLoopingOnDefaults) {
  // Standard input is a pipe here (a script feeding answers); output still goes to the terminal.
  const std::string command = "printf '18\\n \\n' | '" + ProgramPath() + "' --virtual-drive '" +
                              E2eFixture("album-with-cd-text.json") + "'";
  ASSERT_TRUE(session_.Spawn({"/bin/sh", "-c", command}, {}, workDir_.string()));
  ASSERT_TRUE(session_.Expect("=== Help - Test Descriptions ==="));
  ASSERT_TRUE(session_.Expect("*** Cancelled by user ***"));
  const auto code = session_.WaitExit();
  ASSERT_TRUE(code.has_value()) << "the program kept running after its input ended";
  EXPECT_EQ(*code, 0);
  const std::string text = session_.Visible();
  size_t menus = 0;
  for (size_t at = text.find("▶ Choice [1]: "); at != std::string::npos;
       at = text.find("▶ Choice [1]: ", at + 1))
    ++menus;
  EXPECT_LE(menus, 3u) << "the menu ran on after the end of input";
}

TEST_F(Cancel, EndOfPipedInputEndsTheWaitForADiscWithCodeZeroEvenWithAnswersLeftUnread) {
  // A pipe gives the waiting loop no keys, so only the end of input can end the wait; bytes the
  // script left unread must not hide that end.
  const struct {
    const char* name;
    const char* piped;  // printf format
  } cases[] = {
      {"nothing piped", ""},
      {"one answer left unread", "x\\n"},
      {"several lines left unread", "1\\n2\\n\\n"},
  };
  for (const auto& c : cases) {
    PtySession session;
    const std::string command = "printf '" + std::string(c.piped) + "' | '" + ProgramPath() +
                                "' --virtual-drive '" + E2eFixture("empty-drive.json") + "'";
    ASSERT_TRUE(session.Spawn({"/bin/sh", "-c", command}, {}, workDir_.string())) << c.name;
    const bool waiting = session.Expect("(ESC to cancel, Enter to wait): ");
    const bool cancelled = waiting && session.Expect("*** Cancelled by user ***");
    const std::optional<int> code = session.WaitExit();
    EXPECT_TRUE(cancelled && code == 0)
        << c.name << ": "
        << (code ? "exit code " + std::to_string(*code) : "still waiting after its input ended")
        << "\n---- output ----\n"
        << session.Visible();
  }
}

// ESC typed at a prompt keeps the banner's promise: it ends the program through the cancel path,
// whether alone or after the start of an answer, and at the path prompt too. An arrow key is no
// answer and no cancel; an empty line asks again.
TEST_F(Cancel, EscTypedAtAPromptEndsTheProgram) {
  for (const std::string typed : {"\x1b", "1\x1b", "12\x1b\r"}) {
    PtySession session;
    ASSERT_TRUE(session.Spawn({ProgramPath(), "--virtual-drive", E2eFixture("album-with-cd-text.json")}, {},
                              workDir_.string()));
    ASSERT_TRUE(session.Expect("▶ Choice [1]: "));
    session.Send(typed);
    ASSERT_TRUE(session.Expect("*** Cancelled by user ***")) << "typed " << typed.size() << " bytes";
    ASSERT_TRUE(session.Expect("Press any key to exit..."));
    session.Send("x");
    const auto code = session.WaitExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(session.TerminalRestored());
    EXPECT_EQ(session.Visible().find("Enter 0 at any prompt"), std::string::npos) << "the default entry ran";
  }
}

TEST_F(Cancel, ArrowKeysAtAPromptAreNoAnswerAndLeaveNoEcho) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  session_.Send("\x1b[A");  // up arrow: neither an answer nor a cancel
  session_.SendLine("19");
  ASSERT_TRUE(session_.Expect("Goodbye!"));
  ExpectExit(0);
  EXPECT_EQ(session_.Visible().find("Cancelled"), std::string::npos);
  EXPECT_EQ(session_.Visible().find("is not"), std::string::npos) << "the arrow was taken for an answer";
  // The terminal's echo of the arrow ("^[[A") is taken off the screen again.
  EXPECT_NE(session_.Raw().find("^[[A\b\b\b\b    \b\b\b\b"), std::string::npos) << session_.Raw();
}

TEST_F(Cancel, EscAtThePathPromptEndsTheProgram) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  ASSERT_TRUE(AnswerBurstCopyUpToThePath());
  session_.Send("out\x1b");
  // As after Ctrl+C: back through the menu's key wait, and the next prompt ends the program.
  ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
  session_.Send("x");
  ASSERT_TRUE(session_.Expect("*** Cancelled by user ***"));
  ASSERT_TRUE(session_.Expect("Press any key to exit..."));
  session_.Send("x");
  ExpectExit(0);
  EXPECT_EQ(session_.Visible().find("Reading disc..."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(workDir_ / "out"));
  // The terminal's echo of the ESC ("^[") is taken off the screen again.
  EXPECT_NE(session_.Raw().find("out^[\b\b  \b\b"), std::string::npos) << session_.Raw();
}

// Output to a file holds the program's text without colour or cursor sequences, and NO_COLOR
// takes the colours off a terminal.
TEST_F(Cancel, OutputThatIsNotATerminalIsPlainText) {
  const std::string file = (workDir_ / "out.txt").string();
  const std::string command = "printf '18\\n\\n19\\n' | '" + ProgramPath() + "' --virtual-drive '" +
                              E2eFixture("album-with-cd-text.json") + "' > '" + file + "' 2>&1";
  ASSERT_TRUE(session_.Spawn({"/bin/sh", "-c", command}, {}, workDir_.string()));
  ASSERT_TRUE(session_.WaitExit().has_value());
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("=== Help - Test Descriptions ==="), std::string::npos) << text;
  EXPECT_NE(text.find("Goodbye!"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "an escape sequence went into the file";

  PtySession noColor;
  ASSERT_TRUE(noColor.Spawn({ProgramPath(), "--virtual-drive", E2eFixture("album-with-cd-text.json")},
                            {"NO_COLOR=1"}, workDir_.string()));
  ASSERT_TRUE(noColor.Expect("Choice [1]: "));
  noColor.SendLine("19");
  ASSERT_TRUE(noColor.WaitExit().has_value());
  EXPECT_EQ(noColor.Raw().find("\x1b[38;2;"), std::string::npos) << "a colour reached a NO_COLOR terminal";
}

// A script whose answers end with the output path: the copy meets the end of its input as soon as
// the read starts. Whatever the engine, it ends through the cancel path with the reason said, and
// no file of it is left; an earlier copy under the same names stays as it was.
TEST_F(Cancel, EndOfPipedInputDuringACopyCancelsItAndKeepsTheEarlierCopy) {
  const struct {
    const char* name;
    const char* mode;  // the answer to the rip mode question
    bool earlierCopy;  // a copy under the same names exists (the overwrite is agreed to)
  } cases[] = {
      {"standard", "1", false},
      {"burst", "2", true},
      {"secure", "4", false},
  };
  for (const auto& c : cases) {
    const std::filesystem::path folder = workDir_ / c.name;
    std::filesystem::create_directories(folder);
    if (c.earlierCopy) std::ofstream(folder / "rip.x.bin") << "earlier";
    // Speed max, subchannel, pregaps in the image, abort on error, the mode, no offset
    // correction, no cache defeat, the path (and yes to the overwrite).
    const std::string answers = std::string("1\\n1\\n1\\n1\\n1\\n") + c.mode + "\\n3\\n2\\n" +
                                (folder / "rip.x").string() + "\\n" + (c.earlierCopy ? "y\\n" : "");
    const std::string command = "printf '" + answers + "' | '" + ProgramPath() + "' --virtual-drive '" +
                                E2eFixture("album-with-cd-text.json") + "'";
    PtySession session;
    ASSERT_TRUE(session.Spawn({"/bin/sh", "-c", command}, {}, workDir_.string())) << c.name;
    EXPECT_TRUE(session.Expect("Reading disc...") && session.Expect("Input ended: copy cancelled\n"))
        << c.name << "\n---- output ----\n"
        << session.Visible();
    const std::optional<int> code = session.WaitExit();
    EXPECT_EQ(code, std::optional<int>(0)) << c.name;
    const std::string text = session.Visible();
    EXPECT_EQ(text.find("Complete!"), std::string::npos) << c.name;
    EXPECT_EQ(text.find("Saving files..."), std::string::npos) << c.name;
    EXPECT_EQ(text.find("*** Read cancelled ***"), std::string::npos) << c.name;
    EXPECT_EQ(text.find("Cancelled by user"), std::string::npos) << c.name << ": the generic text";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    // Beside the earlier copy, untouched, only the rip log of the copy that was stopped.
    if (c.earlierCopy) {
      std::ifstream in(folder / "rip.x.bin");
      const std::string earlier((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(earlier, "earlier") << c.name;
      EXPECT_EQ(left, (std::vector<std::string>{"rip.x.bin", "rip.x_rip.failed.log"})) << c.name;
    } else {
      EXPECT_EQ(left, std::vector<std::string>{"rip.x_rip.failed.log"}) << c.name;
    }
  }
}

// Keys typed while the program works are not echoed into its output, neither during the start-up
// reads nor over the progress line of a copy, and none of them becomes an answer; ESC typed
// after them still stops the copy, and a typed answer is echoed as ever.
TEST_F(Cancel, KeysTypedWhileTheProgramWorksAreNotEchoed) {
  Start({"--virtual-drive", E2eFixture("pregap-search-realtime.json")});
  ASSERT_TRUE(session_.Expect("Scanning pregaps"));
  session_.Send("QWZK");
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: ", 60s)) << "the menu never appeared";
  EXPECT_EQ(session_.Raw().find("QWZK"), std::string::npos) << "echoed during the start-up reads";
  session_.SendLine("19");  // the keys typed before were dropped: this is the answer
  ASSERT_TRUE(session_.Expect("19\n")) << "the typed answer was not echoed";
  ASSERT_TRUE(session_.Expect("Goodbye!"));
  ExpectExit(0);

  PtySession copy;
  ASSERT_TRUE(copy.Spawn({ProgramPath(), "--virtual-drive", E2eFixture("rip-slow-realtime.json")}, {},
                         workDir_.string()));
  ASSERT_TRUE(copy.Expect("▶ Choice [1]: "));
  copy.SendLine("1");
  for (const char* answer : {"1", "1", "1", "1", "2", "3", "2"}) {
    ASSERT_TRUE(copy.Expect("]: "));
    copy.SendLine(answer);
  }
  ASSERT_TRUE(copy.Expect("Path: "));
  copy.SendLine("out/");
  ASSERT_TRUE(copy.Expect("(Press ESC or Ctrl+C to cancel)\n"));
  ASSERT_TRUE(copy.Expect("Reading ["));
  copy.Send("JXVB");
  copy.Drain(500ms);
  copy.Send("YPDF");
  copy.Drain(500ms);
  copy.Send("\x1b");
  ASSERT_TRUE(copy.Expect("\n  Cancelled", kDefaultExpectTimeout)) << "ESC did not stop the copy";
  for (const char* typed : {"JXVB", "YPDF"}) {
    EXPECT_EQ(copy.Raw().find(typed), std::string::npos) << typed << " was echoed over the progress line";
  }
  EXPECT_EQ(copy.Visible().find("\nComplete!\n"), std::string::npos);
}

// SIGTERM (a shutdown) and SIGHUP (a closed terminal) end the program at once, wherever it is:
// the work in progress stops and cleans up, the terminal is restored, and no key is waited for.
class TerminationSignal : public Cancel, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationSignal, AtTheMenuEndsTheProgramWithTheTerminalRestored) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  session_.SendSignal(GetParam());
  ExpectExit(128 + GetParam());
  EXPECT_EQ(session_.Visible().find("Press any key to exit..."), std::string::npos);
}

TEST_P(TerminationSignal, DuringACopyLeavesNoFilesAndEndsTheProgram) {
  StartToMenu({"--virtual-drive", E2eFixture("rip-slow-realtime.json")});
  ASSERT_TRUE(AnswerBurstCopyUpToThePath());
  session_.SendLine("out/");
  ASSERT_TRUE(session_.Expect("(Press ESC or Ctrl+C to cancel)\n"));
  session_.SendSignal(GetParam());
  ExpectExit(128 + GetParam());
  const std::string text = session_.Visible();
  EXPECT_EQ(text.find("Complete!"), std::string::npos);
  EXPECT_EQ(text.find("Press any key"), std::string::npos) << "a key was waited for";
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(workDir_, ec))
    if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
  // Only the rip log of the copy that was stopped.
  EXPECT_EQ(left, std::vector<std::string>{"AudioCD_rip.failed.log"});
}

INSTANTIATE_TEST_SUITE_P(, TerminationSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return param.param == SIGTERM ? "Sigterm" : "Sighup";
                         });

}  // namespace
}  // namespace kestrune::test
