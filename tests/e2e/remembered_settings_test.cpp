// Settings kept between runs: an offset typed once is the drive's offset for the next run's
// auto-detect, and a damaged or hostile settings file is refused with one line, never used or
// overwritten.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace kestrune::test {
namespace {

// Runs the real program in a pseudo-terminal and checks what one run leaves behind for the next.
// Each test drives its sessions through the menu, waiting for a prompt before answering it, and
// most point XDG_CONFIG_HOME at the fixture's settings folder, so that two sessions in one test
// share one settings file. The evidence is gathered in three places: the text on the screen, the
// settings file or rip log, and the image bytes. The later tests turn this round: a settings
// folder or file that cannot be used must cost one note and nothing else, with the copy still
// finished.
constexpr auto kRipTimeout = std::chrono::seconds(120);
// The refusal text in the damaged-file cases spells out the same 65536, so the two change
// together. The huge-file case writes 65536 + 1 = 65537 spaces, one byte over the limit.
constexpr size_t kMaxSettingsBytes = 65536;

// The date as the program writes it beside a remembered offset. It is in UTC, so the expected text
// does not depend on the time zone of the machine.
std::string TodayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // A date such as 2020-01-01 takes 10 characters and the closing null, which fits in 16.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

// A file that is missing or cannot be opened gives an empty string, not an error. A test that
// compares two images therefore first asserts that one is not empty, or two missing files would
// count as equal.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RememberedSettings : public ProgramTest {
 protected:
  // Where the program looks once XDG_CONFIG_HOME is settingsDir_, so this path and the environment
  // handed to Spawn must agree.
  std::filesystem::path SettingsFile() const { return settingsDir_ / "kestrune" / "config.json"; }

  // A burst copy of the unknown drive's disc to base `name`, the offset question answered with
  // `offsetAnswers` (the choice, then the typed offset when there is one).
  void Copy(PtySession& session, const std::string& name, const std::vector<std::string>& offsetAnswers) {
    // Both this and the later sessions load the same drive file, so the program sees the same
    // vendor and model each time and can find what it stored for it.
    ASSERT_TRUE(session.Spawn({ProgramPath(), "--virtual-drive", E2eFixture("identity-unknown-drive.json")},
                              {"XDG_CONFIG_HOME=" + settingsDir_.string()}, workDir_.string()));
    ASSERT_TRUE(session.Expect("▶ Choice [1]: ")) << "the menu never appeared";
    session.SendLine("1");
    // In order: speed, subchannel, pregaps, error handling and rip mode, the last "2" being burst.
    // The prompts are told apart only by their order here, so a new question in the menu needs an
    // answer in this list; the wait for the offset heading below fails if the count is off.
    for (const char* answer : {"1", "2", "1", "1", "2"}) {
      ASSERT_TRUE(session.Expect("]: "));
      session.SendLine(answer);
    }
    ASSERT_TRUE(session.Expect("=== Drive Offset ===") && session.Expect("]: "));
    session.SendLine(offsetAnswers[0]);
    // {"2", "6"} chooses a typed offset and types 6; {"1"} takes auto-detect, which asks for
    // nothing more. The list must hold at least the choice, since element 0 is read unchecked.
    if (offsetAnswers.size() > 1) {
      ASSERT_TRUE(session.Expect("Enter offset: "));
      session.SendLine(offsetAnswers[1]);
    }
    ASSERT_TRUE(session.Expect("=== Drive Cache Defeat ===") && session.Expect("]: "));
    session.SendLine("2");
    ASSERT_TRUE(session.Expect("Path: "));
    session.SendLine((workDir_ / name).string());
    // "0" asks for no per-track files, so the image is all that this copy saves of the audio.
    ASSERT_TRUE(AnswerTrackFiles(session, "0", kRipTimeout));
    ASSERT_TRUE(session.Expect("\nComplete!\n", kRipTimeout)) << session.Visible();
    session.Drain();
  }
};

TEST_F(RememberedSettings, AnOffsetTypedOnceIsTheNextRunsAutoDetectedOffset) {
  PtySession first;
  // A fatal assertion inside Copy only returns from Copy. This wrapper ends the test as well, so
  // that the checks below never run on a copy that did not finish.
  ASSERT_NO_FATAL_FAILURE(Copy(first, "typed.img", {"2", "6"}));
  const std::string written = ReadAll(SettingsFile());
  // These searches are on the raw JSON text, so they also fix the writer's spacing, with one blank
  // after each colon.
  EXPECT_NE(written.find("\"vendor\": \"NONAME\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"readOffset\": 6"), std::string::npos) << written;
  EXPECT_NE(written.find("\"foundBy\": \"typed\""), std::string::npos) << written;

  PtySession second;
  ASSERT_NO_FATAL_FAILURE(Copy(second, "auto.img", {"1"}));
  const std::string today = TodayUtc();
  // The same phrase must follow "Method: " on the screen and "Found from: " in the rip log, so
  // both are checked against one string.
  const std::string origin = "remembered for this drive (typed on " + today + ")";
  EXPECT_NE(second.Visible().find("Method: " + origin), std::string::npos) << second.Visible();
  EXPECT_NE(second.Visible().find("Using offset: 6"), std::string::npos);
  const std::string log = ReadAll(workDir_ / "auto.img_rip.log");
  EXPECT_NE(log.find("Found from: " + origin), std::string::npos) << log;
  // The same correction, so the same image.
  const std::string typedImage = ReadAll(workDir_ / "typed.img.bin");
  ASSERT_FALSE(typedImage.empty());
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message; EXPECT_EQ would pour
  // two whole binary images into the test output.
  EXPECT_TRUE(typedImage == ReadAll(workDir_ / "auto.img.bin")) << "the two copies differ";
}

// A saved copy's answers are the next copy's defaults: each is marked, and Enter alone takes it.
TEST_F(RememberedSettings, TheAnswersOfASavedCopyAreWhatEnterTakesNextTime) {
  // Unlike Copy, this waits for the heading of each question before its prompt, so an answer
  // cannot land on the wrong one. An empty answer sends Enter alone, which is how the second run
  // takes the defaults.
  const auto menuCopy = [this](PtySession& session, const std::string& name,
                               const std::vector<std::pair<const char*, const char*>>& answers,
                               const std::string& trackFiles) {
    ASSERT_TRUE(session.Spawn({ProgramPath(), "--virtual-drive", E2eFixture("identity-unknown-drive.json")},
                              {"XDG_CONFIG_HOME=" + settingsDir_.string()}, workDir_.string()));
    ASSERT_TRUE(session.Expect("▶ Choice [1]: ")) << "the menu never appeared";
    session.SendLine("1");
    for (const auto& [question, answer] : answers) {
      ASSERT_TRUE(session.Expect(question) && session.Expect("]: ")) << question;
      session.SendLine(answer);
    }
    ASSERT_TRUE(session.Expect("Path: "));
    session.SendLine((workDir_ / name).string());
    ASSERT_TRUE(AnswerTrackFiles(session, trackFiles, kRipTimeout));
    ASSERT_TRUE(session.Expect("\nComplete!\n", kRipTimeout)) << session.Visible();
    session.Drain();
  };
  // Every answer but the first menu's recommended one: 1x, audio only, pregaps skipped, silence
  // on error, burst, no correction, cache defeat, WAV files.
  PtySession first;
  // Offset choice 3 means no correction, so no offset prompt follows and a single answer is
  // enough.
  ASSERT_NO_FATAL_FAILURE(menuCopy(first, "first.img",
                                   {{"=== Speed ===", "2"},
                                    {"=== Subchannel Data ===", "2"},
                                    {"=== Pre-gap Extraction ===", "2"},
                                    {"=== Error Handling ===", "2"},
                                    {"=== Rip Mode ===", "2"},
                                    {"=== Drive Offset ===", "3"},
                                    {"=== Drive Cache Defeat ===", "1"}},
                                   "2"));
  // Without this, a mark that is printed on every run would pass the checks on the second session.
  EXPECT_EQ(first.Visible().find("last used"), std::string::npos) << "nothing was remembered yet";
  const std::string written = ReadAll(SettingsFile());
  // The stored values are the menu numbers just answered: rip mode "2" becomes 2 and cache defeat
  // "1" becomes 1. Renumbering a menu would therefore change what an existing settings file means.
  for (const char* field :
       {R"("ripMode": 2)", R"("pregaps": 2)", R"("errorHandling": 2)", R"("trackFiles": 2)", R"("speed": 2)",
        R"("subchannel": 2)", R"("cacheDefeat": 1)"})
    EXPECT_NE(written.find(field), std::string::npos) << field << " in " << written;

  PtySession second;
  // Enter alone answers everything but the offset question, which is given its 3 again, so both
  // copies are made without correction and their images can be compared.
  ASSERT_NO_FATAL_FAILURE(menuCopy(second, "second.img",
                                   {{"=== Speed ===", ""},
                                    {"=== Subchannel Data ===", ""},
                                    {"=== Pre-gap Extraction ===", ""},
                                    {"=== Error Handling ===", ""},
                                    {"=== Rip Mode ===", ""},
                                    {"=== Drive Offset ===", "3"},
                                    {"=== Drive Cache Defeat ===", ""}},
                                   ""));
  const std::string shown = second.Visible();
  // Each string ends in a newline, so the mark must close its line and stand on the option that
  // was chosen.
  for (const char* marked :
       {"2. 1x (best quality) (last used)\n", "2. Audio only (smaller output, no .sub file) (last used)\n",
        "2. Skip pre-gaps (audio starts at INDEX 01) (last used)\n",
        "2. Skip bad sectors (fill with silence) (last used)\n",
        "2. Burst (maximum speed, no verification) (last used)\n",
        "1. Enable cache defeat (recommended for damaged discs) (last used)\n", "2. WAV (last used)\n"})
    EXPECT_NE(shown.find(marked), std::string::npos) << marked << " not in\n" << shown;
  EXPECT_EQ(shown.find("Please type a number"), std::string::npos) << "an Enter was not taken";
  EXPECT_EQ(shown.find("Invalid choice"), std::string::npos);
  const std::string log = ReadAll(workDir_ / "second.img_rip.log");
  // The marks show only what the menu offered; the log shows what the copy then used.
  for (const char* line :
       {"Rip mode:       Burst (maximum speed, no verification)", "Speed:          1x",
        "Subchannel:     audio only (no .sub file)", "Pre-gaps:       skipped (audio starts at INDEX 01)",
        "Error handling: skip bad sectors (fill with silence)", "Cache defeat:   enabled"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " not in\n" << log;
  // The files on disk confirm two of the defaults: no .sub file because audio only was taken, and
  // a track CUE sheet because WAV was taken.
  EXPECT_FALSE(std::filesystem::exists(workDir_ / "second.img.sub"));
  EXPECT_TRUE(std::filesystem::exists(workDir_ / "second.img (tracks).cue")) << "WAV files were not taken";
  const std::string firstImage = ReadAll(workDir_ / "first.img.bin");
  ASSERT_FALSE(firstImage.empty());
  EXPECT_TRUE(firstImage == ReadAll(workDir_ / "second.img.bin")) << "the two copies differ";
}

// An offset given to `kestrune copy` is remembered for the drive as a typed one is.
TEST_F(RememberedSettings, AnOffsetGivenOnTheCommandLineIsTheMenusAutoDetectedOffset) {
  PtySession command;
  ASSERT_TRUE(
      command.Spawn({ProgramPath(), "copy", "--drive", E2eFixture("identity-unknown-drive.json"), "--out",
                     (workDir_ / "command.img").string(), "--mode", "burst", "--offset", "6"},
                    {"XDG_CONFIG_HOME=" + settingsDir_.string()}, workDir_.string()));
  const auto code = command.WaitExit();
  // An empty result means that the program was still running when the wait timed out.
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(command.Visible().find("This offset is remembered for this drive.\n"), std::string::npos)
      << command.Visible();
  // An offset from the command line is stored with the same "typed" origin as one from the menu,
  // which is why the menu run below reports "typed on" for it.
  EXPECT_NE(ReadAll(SettingsFile()).find("\"foundBy\": \"typed\""), std::string::npos);

  PtySession menu;
  ASSERT_NO_FATAL_FAILURE(Copy(menu, "auto.img", {"1"}));
  const std::string origin = "remembered for this drive (typed on " + TodayUtc() + ")";
  EXPECT_NE(menu.Visible().find("Method: " + origin), std::string::npos) << menu.Visible();
  // The newline closes the number, so an offset such as 60 would not match.
  EXPECT_NE(menu.Visible().find("Using offset: 6\n"), std::string::npos);
}

// A settings folder that cannot be made never stops a copy: the offset and the answers are not
// remembered, said in one line. (procfs takes no new folder, not even from root.)
TEST_F(RememberedSettings, ASettingsFolderThatCannotBeMadeIsOneLineAndTheCopyIsSaved) {
  PtySession session;
  ASSERT_TRUE(session.Spawn({ProgramPath(), "--virtual-drive", E2eFixture("identity-unknown-drive.json")},
                            {"XDG_CONFIG_HOME=/proc/self"}, workDir_.string()));
  ASSERT_TRUE(session.Expect("▶ Choice [1]: "));
  session.SendLine("1");
  // The same five answers as in Copy, then "2" at the offset question to type an offset. That
  // gives the program something to remember, and so a reason to create the folder.
  for (const char* answer : {"1", "2", "1", "1", "2", "2"}) {
    ASSERT_TRUE(session.Expect("]: "));
    session.SendLine(answer);
  }
  ASSERT_TRUE(session.Expect("Enter offset: "));
  session.SendLine("6");
  ASSERT_TRUE(session.Expect("=== Drive Cache Defeat ===") && session.Expect("]: "));
  session.SendLine("2");
  ASSERT_TRUE(session.Expect("Path: "));
  session.SendLine((workDir_ / "saved.img").string());
  ASSERT_TRUE(AnswerTrackFiles(session, "0", kRipTimeout));
  ASSERT_TRUE(session.Expect("\nComplete!\n", kRipTimeout)) << session.Visible();
  // Whatever the copy says after the save comes before the key wait.
  ASSERT_TRUE(session.ExpectPaged("Press any key to return to menu..."));
  const std::string shown = session.Visible();
  const std::string note = "Note: not remembered: cannot create the folder /proc/self/kestrune\n";
  const size_t at = shown.find(note);
  // Fatal, because npos + 1 wraps to 0 and the next search would then start again from the
  // beginning of the text.
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_EQ(shown.find(note, at + 1), std::string::npos) << "said more than once:\n" << shown;
  EXPECT_TRUE(std::filesystem::exists(workDir_ / "saved.img.bin"));
}

// Every case starts with a new settings folder holding one bad file, then makes a copy with a
// typed offset. The offset matters: it gives the program something to save, so a refused file that
// was overwritten all the same would show up in the comparison at the end.
TEST_F(RememberedSettings, ADamagedOrHostileSettingsFileIsRefusedInOneLineAndLeftAsItWas) {
  const struct {
    const char* name;
    std::string content;  // written to the file; "" makes the file a link to another file
    const char* why;
  } cases[] = {
      {"bad JSON", "{\"drives\": [", "it is not valid JSON"},
      {"a wrong type", R"({"drives": [{"vendor": "NONAME", "product": "CDROM 52X", "revision": "1.00",
        "readOffset": "six", "foundBy": "typed", "date": "2020-01-01"}]})",
       "drives[0].readOffset is not a whole number"},
      {"a huge file", std::string(kMaxSettingsBytes + 1, ' '), "it is larger than 65536 bytes"},
      {"a symbolic link", "", "it is a symbolic link"},
  };
  // Numbers the copies, copy1.img to copy4.img, so that no case writes over the image of an
  // earlier one.
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++run;
    // Removes a link itself and not the file it points to.
    std::filesystem::remove_all(settingsDir_);
    std::filesystem::create_directories(SettingsFile().parent_path());
    // The link leads to well-formed JSON, so the refusal can only be for the link and not for the
    // content behind it.
    if (c.content.empty()) {
      std::ofstream(workDir_ / "elsewhere.json") << "{}";
      std::filesystem::create_symlink(workDir_ / "elsewhere.json", SettingsFile());
    } else {
      // The temporary stream is closed at the end of this statement, so the whole content is on
      // disk before the program starts.
      std::ofstream(SettingsFile(), std::ios::binary) << c.content;
    }
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(Copy(session, "copy" + std::to_string(run) + ".img", {"2", "6"}));
    const std::string note = "Note: the settings file " + SettingsFile().string() + " is not used: " + c.why;
    EXPECT_NE(session.Visible().find(note), std::string::npos) << session.Visible();
    EXPECT_NE(session.Visible().find("; delete it to start afresh.\n"), std::string::npos);
    const size_t at = session.Visible().find(note);
    EXPECT_EQ(session.Visible().find(note, at + 1), std::string::npos) << "said more than once";
    EXPECT_TRUE(c.content.empty() ? std::filesystem::is_symlink(SettingsFile())
                                  : ReadAll(SettingsFile()) == c.content)
        << "the refused file was changed";
    // For the link case, this shows that nothing was written through the link. In the other cases
    // the file does not exist, and ReadAll gives "" for it.
    EXPECT_EQ(ReadAll(workDir_ / "elsewhere.json"), c.content.empty() ? "{}" : "");
    // Keeps the check above true for a following case; removing a file that is not there is no
    // error.
    std::filesystem::remove(workDir_ / "elsewhere.json");
  }
}

}  // namespace
}  // namespace kestrune::test
