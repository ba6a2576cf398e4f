// Start-up: the command line, the drive choice and the waiting loop, through the real program.
#include <filesystem>

#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

// Starts the real program with different command lines and follows its opening steps on the
// screen: options, drive list, choice or wait for a disc, disc details and menu. Most tests wait
// for the expected lines in the order they are printed, answer where the program asks, and finish
// by checking the exit code. Code 0 stands for a normal end or help, 1 for no usable disc or
// drive, 2 for a virtual disc file that cannot be loaded and 64 for an unknown option. Where a
// test reads the whole text after ExpectExit, the program has ended and its output is complete.
class StartUp : public ProgramTest {};

TEST_F(StartUp, DemoReachesTheMenuAndExitEndsAtOnceWithGoodbye) {
  Start({"--demo"});
  // The folder on the lines below, cut where the box's side is.
  ASSERT_TRUE(session_.Expect("│ Working directory:"));
  ASSERT_TRUE(session_.Expect("│ " + workDir_.string().substr(0, 40)));
  ASSERT_TRUE(session_.Expect("[Press ESC or Ctrl+C at any time to exit safely]"));
  ASSERT_TRUE(session_.Expect("Scanning drives..."));
  ASSERT_TRUE(session_.Expect("] virtual:demo "));
  ASSERT_TRUE(session_.Expect("AUDIO CD ("));
  ASSERT_TRUE(session_.Expect("Using drive "));
  // The demo disc: hidden audio before track 1, pregaps of 150, 75 and 150 frames, CD-TEXT, ISRCs.
  for (const char* line :
       {"Scanning pregaps (slowing drive for accuracy)...", "  Track 1: 0:32 (2400 frames) pregap",
        "  Track 2: 0:02 (150 frames)", "  Track 3: 0:01 (75 frames)", "  Track 4: 0:02 (150 frames)",
        "TOC: 4 tracks", "Checking for hidden track audio...",
        "  Hidden track detected! Length: 0:32 (2400 frames)", "Reading ISRC codes...",
        "  Track 1: ZZKST2500001", "  Track 2: ZZKST2500002", "  Track 3: ZZKST2500003",
        "  Track 4: ZZKST2500004", "=== Disc Info ===", "Album: Night Songs", "Artist: The Virtuals",
        "Tracks: 4", "19. Exit", "▶ Choice [1]: "}) {
    // A CD holds 75 frames a second, so 2400 frames are shown as 0:32, 150 as 0:02 and 75 as 0:01.
    ASSERT_TRUE(session_.Expect(line)) << line;
  }
  // Entry 12 on the demo drive: the capabilities report with its score.
  session_.SendLine("12");
  // The report may stop for a key between screens, hence ExpectPaged in place of Expect.
  for (const char* line :
       {"DRIVE CAPABILITIES REPORT", "Vendor:          PLEXTOR", "Model:           DVDR   PX-716A",
        "C2 Error Reporting:    YES", "Score: ", "Press any key to return to menu..."}) {
    ASSERT_TRUE(session_.ExpectPaged(line)) << line;
  }
  session_.Send(" ");
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("19");
  ASSERT_TRUE(session_.Expect("Goodbye!"));
  ExpectExit(0);
  // Choosing Exit ends at once, unlike an exit through Ctrl+C, which waits for one more key.
  EXPECT_EQ(session_.VisibleSinceMatch().find("Press any key"), std::string::npos);
}

TEST_F(StartUp, OneAudioDriveIsUsedWithoutAskingAndItsDiscIsShown) {
  StartToMenu({"--virtual-drive", E2eFixture("album-with-cd-text.json")});
  const std::string text = session_.Visible();
  EXPECT_NE(text.find("] virtual:album-with-cd-text PLEXTOR DVDR   PX-716A - AUDIO CD (3 tracks)"),
            std::string::npos);
  // With a single audio disc there is nothing to choose, so the selection question must not
  // appear.
  EXPECT_EQ(text.find("Multiple audio CDs"), std::string::npos);
  EXPECT_NE(text.find("  Track 1: USXYZ0100001"), std::string::npos);
  // Searched as one string, so the four lines must follow each other with nothing in between.
  EXPECT_NE(text.find("Album: Night Songs\nArtist: The Virtuals\nSessions: 1\nTracks: 3\n"),
            std::string::npos);
  EXPECT_NE(text.find("  Track 1 [S1]: Audio 0:"), std::string::npos);
  session_.SendLine("19");
  ExpectExit(0);
}

TEST_F(StartUp, ControlCharactersInCdTextAndTheDriveNameNeverReachTheTerminal) {
  // The fixture's album title holds a window-title sequence (ESC ] 0 ; ... BEL), the artist a C1
  // CSI, the drive's vendor a clear-screen sequence.
  StartToMenu({"--virtual-drive", E2eFixture("cd-text-with-controls.json")});
  session_.SendLine("19");
  ExpectExit(0);
  // The raw bytes are needed here: Visible() has the escape sequences taken out and would hide the
  // very thing this test looks for.
  const std::string& raw = session_.Raw();
  const auto lineAfter = [&raw](const std::string& label) {
    const size_t at = raw.find(label);
    return at == std::string::npos ? std::string("(no \"" + label + "\" line)")
                                   : raw.substr(at, raw.find('\n', at) - at);
  };
  // Each control character becomes one "?" and the printable rest stays: ESC ]0;pwned BEL turns
  // into ?]0;pwned?, which a terminal shows as plain text.
  EXPECT_EQ(lineAfter("Album: "), "Album: Night?]0;pwned?Songs\r");
  EXPECT_EQ(lineAfter("Artist: "), "Artist: The ?31mVirtuals\r");
  EXPECT_NE(lineAfter("] virtual:cd-text-with-controls ").find("EVIL?[2J DRIVE? X - "), std::string::npos)
      << lineAfter("] virtual:cd-text-with-controls ");
  // The program sets its own window title and clears the screen itself; the disc never does.
  EXPECT_EQ(raw.find("\x1b]0;pwned"), std::string::npos);
}

TEST_F(StartUp, TwoAudioDrivesGiveTheNumberedChoice) {
  Start({"--virtual-drive", E2eFixture("album-with-cd-text.json"), "--virtual-drive",
         E2eFixture("album-without-cd-text.json")});
  ASSERT_TRUE(session_.Expect("Multiple audio CDs detected. Select drive:"));
  ASSERT_TRUE(session_.Expect("  1. ["));
  ASSERT_TRUE(session_.Expect("] virtual:album-with-cd-text PLEXTOR DVDR   PX-716A (3 tracks)"));
  ASSERT_TRUE(session_.Expect("  2. ["));
  ASSERT_TRUE(session_.Expect("] virtual:album-without-cd-text LITE-ON DVD A  DH16A6L (4 tracks)"));
  ASSERT_TRUE(session_.Expect("Choice [1]: "));
  // The prompt's default is 1, so only an answer that was really read leads to the second drive.
  // Its 4 tracks, against 3 on the first, show which disc was opened.
  session_.SendLine("2");
  ASSERT_TRUE(session_.Expect("Using drive "));
  ASSERT_TRUE(session_.Expect("Tracks: 4"));
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  EXPECT_EQ(session_.Visible().find("Album:"), std::string::npos) << "the disc without CD-TEXT was read";
  session_.SendLine("19");
  ExpectExit(0);
}

TEST_F(StartUp, DiscInsertedWhileWaitingEndsTheWait) {
  Start({"--virtual-drive", E2eFixture("disc-inserted-after-polls.json")});
  ASSERT_TRUE(session_.Expect(" - No disc"));
  ASSERT_TRUE(session_.Expect(
      "No audio CD detected. Insert disc or enter drive key (ESC to cancel, Enter to wait): "));
  // Nothing is typed after the prompt: the program has to notice the disc by itself while the
  // question is still open.
  ASSERT_TRUE(session_.Expect("Audio CD detected in drive "));
  ASSERT_TRUE(session_.Expect("Tracks: 2"));
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("19");
  ExpectExit(0);
}

TEST_F(StartUp, EscInTheWaitingLoopCancelsWithExitCodeOne) {
  Start({"--virtual-drive", E2eFixture("empty-drive.json")});
  ASSERT_TRUE(session_.Expect("(ESC to cancel, Enter to wait): "));
  // Enter leaves the first prompt and begins the wait, so the keys below are read by the waiting
  // loop.
  session_.Send("\r");
  ASSERT_TRUE(session_.Expect("Waiting for disc insertion... (ESC to cancel, or press drive key)"));
  session_.Send("\x1b[A");  // an arrow key is no ESC
  session_.Send("\x1b");
  ASSERT_TRUE(session_.Expect("Cancelled by user."));
  ASSERT_TRUE(session_.Expect("No disc selected."));
  ExpectExit(1);
  // The arrow key left nothing behind: one cancellation, and no stray letter echoed.
  const std::string text = session_.Visible();
  // This is the reply to a letter that names no drive, as the next test shows with "q". It would
  // appear if the "[" or "A" of the arrow key had been read as a key of its own.
  EXPECT_EQ(text.find("Not a CD drive"), std::string::npos) << text;
}

TEST_F(StartUp, TypingTheKeyOfAnEmptyDriveChoosesItAndTheFailedReadEndsWithCodeOne) {
  Start({"--virtual-drive", E2eFixture("empty-drive.json")});
  ASSERT_TRUE(session_.Expect("(ESC to cancel, Enter to wait): "));
  // A letter without a CD drive is answered and the prompt stays open, so the right key can still
  // follow.
  session_.Send("q");
  ASSERT_TRUE(session_.Expect("q - Not a CD drive"));
  // The key the drive list shows beside the drive ("  [D:] virtual:empty-drive ...").
  const std::string text = session_.Visible();
  // The match begins at the colon, so the drive's letter is the character just before it: for
  // "[D:] virtual:empty-drive" that is D. The letter is read from the screen because the test does
  // not fix which one the drive gets.
  const size_t at = text.find(":] virtual:empty-drive ");
  ASSERT_NE(at, std::string::npos);
  // Guards the read of text[at - 1] below.
  ASSERT_GT(at, 0u);
  const char key = text[at - 1];
  // Sends the letter in lower case, 'D' as 'd', while the reply is expected in upper case, so the
  // program must accept a key typed without Shift.
  session_.Send(std::string(1, static_cast<char>(key - 'A' + 'a')));
  ASSERT_TRUE(session_.Expect(std::string("Using drive ") + key + ":"));
  ASSERT_TRUE(session_.Expect("Failed to read TOC"));
  ExpectExit(1);
}

TEST_F(StartUp, HelpExplainsTheOptionsAndExitsWithZero) {
  Start({"--help"});
  ASSERT_TRUE(session_.Expect("--virtual-drive FILE"));
  ASSERT_TRUE(session_.Expect("See kestrune(1)"));
  ExpectExit(0);
}

// One line says what is wrong and where the usage is; the whole help is not poured out.
TEST_F(StartUp, UnknownOptionSaysSoInOneLineAndExitsWith64) {
  Start({"--frobnicate"});
  ExpectExit(64);
  // The whole output is compared, so a banner, a drive scan or any further line would fail the
  // test.
  EXPECT_EQ(session_.Visible(), "kestrune: unknown option '--frobnicate'\nTry 'kestrune --help'.\n");
}

TEST_F(StartUp, BrokenVirtualDiscFileIsReportedBeforeAnythingElse) {
  Start({"--virtual-drive", E2eFixture("broken-field.json")});
  ExpectExit(2);
  const std::string text = session_.Visible();
  EXPECT_NE(text.find("broken-field.json"), std::string::npos) << text;
  EXPECT_NE(text.find("length"), std::string::npos) << "the message names the field\n" << text;
  // The search is case-sensitive: it looks for the capitalised name, so a message that starts with
  // "kestrune:" does not trip it.
  EXPECT_EQ(text.find("Kestrune"), std::string::npos) << "nothing else was printed\n" << text;
}

TEST_F(StartUp, MissingVirtualDiscFileIsReported) {
  // The work folder is the test's own and nothing creates this file in it, so the load must fail.
  Start({"--virtual-drive", (workDir_ / "no-such-disc.json").string()});
  ExpectExit(2);
  EXPECT_NE(session_.Visible().find("no-such-disc.json"), std::string::npos) << session_.Visible();
}

TEST_F(StartUp, NoDriveAtAllEndsWithTheHintAndCodeOne) {
  // Without options the program looks for real drives, and on a machine that has one the hint
  // would not be printed.
  if (std::filesystem::exists("/dev/sr0")) GTEST_SKIP() << "this machine has an optical drive";
  Start({});
  ASSERT_TRUE(session_.Expect("No CD/DVD drives found!"));
  ASSERT_TRUE(session_.Expect("Hint: run with --demo"));
  ExpectExit(1);
}

}  // namespace
}  // namespace kestrune::test
