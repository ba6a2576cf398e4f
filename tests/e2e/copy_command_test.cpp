// `kestrune copy` without a terminal: standard input closed, the settings from flags alone. Its
// exit codes, the usage errors that name the bad word, the image it saves against the menu's of
// the same disc and settings, and the JSON record against its own screen report.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "disc/toc_reader.hpp"
#include "e2e_support.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/accuraterip.hpp"
#include "support/http_test_server.hpp"

namespace kestrune::test {
namespace {

// Runs the copy subcommand with different flags and checks its exit code, its messages and the
// files it leaves. Copy() builds the arguments, Run() quotes them into a command line with no
// input, and RunShell() executes that line through a shell, collecting both output streams from
// files in workDir_. Those two files are rewritten by the next run, so a CommandRun keeps their
// text. Tests that need a pipe or an environment variable call RunShell() directly, and the cancel
// test drives a PtySession itself because it has to press keys.
struct CommandRun {
  // Stays -1 when the shell could not be started, and is -1 as well when no exit code was
  // obtained.
  int code = -1;
  std::string out;
  std::string err;
};

class CopyCommand : public ProgramTest {
 protected:
  // A missing file reads as an empty string, so a caller that compares files has to check for
  // emptiness itself.
  static std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Single quotes stop the shell from splitting or expanding the word, so paths with spaces pass
  // whole. The word must not contain a single quote, which would end the quoting early.
  static std::string Quote(const std::string& word) { return "'" + word + "'"; }

  // Runs the program with its standard input closed (</dev/null) and its two outputs in files.
  CommandRun Run(const std::vector<std::string>& args) {
    std::string command = Quote(ProgramPath());
    for (const std::string& arg : args) command += " " + Quote(arg);
    return RunShell(command + " </dev/null");
  }

  // A shell command whose standard output and error go to files.
  CommandRun RunShell(const std::string& command) {
    const std::filesystem::path out = workDir_ / "stdout.txt";
    const std::filesystem::path err = workDir_ / "stderr.txt";
    PtySession shell;
    CommandRun run;
    // The braces make the redirections cover the whole command, including the messages of each
    // part of a pipeline; the shell needs the semicolon before the closing brace. The exit code is
    // that of the last command in the pipeline, which is the program.
    if (!shell.Spawn(
            {"/bin/sh", "-c", "{ " + command + "; } >" + Quote(out.string()) + " 2>" + Quote(err.string())},
            {}, workDir_.string()))
      return run;
    run.code = shell.WaitExit().value_or(-1);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
  }

  // The output folder is made absolute under workDir_, and the extra flags go last, after the
  // complete set of required options.
  std::vector<std::string> Copy(const std::string& fixture, const std::string& out,
                                const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"copy", "--drive", E2eFixture(fixture), "--out", (workDir_ / out).string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

TEST_F(CopyCommand, ExitCodesSayHowTheCopyEnded) {
  const struct {
    const char* name;
    const char* fixture;
    std::vector<std::string> flags;
    int code;
    const char* said;  // on standard output or error
  } cases[] = {
      {"a clean disc", "album-with-cd-text.json", {"--mode", "burst"}, 0, "Every sector was read"},
      {"the default secure copy", "album-without-cd-text.json", {}, 0, "Every sector was read"},
      {"a damaged disc filled with silence",
       "rip-damaged.json",
       {"--mode", "standard"},
       1,
       "NOT an exact copy of the disc"},
      {"abort on error",
       "rip-damaged.json",
       {"--mode", "burst", "--on-error", "abort"},
       2,
       "Nothing was saved"},
      {"a drive that vanishes", "rip-vanishing-drive.json", {"--mode", "burst"}, 2, "Drive lost"},
      {"an empty drive", "empty-drive.json", {}, 2, "Failed to read TOC"},
  };
  for (const auto& c : cases) {
    // The pointer difference is the index of the case, giving out-0, out-1 and so on. With a
    // folder of its own, no case is refused because of files from another.
    const std::string folder = std::string("out-") + std::to_string(&c - cases);
    const CommandRun run = Run(Copy(c.fixture, folder, c.flags));
    EXPECT_EQ(run.code, c.code) << c.name << "\n" << run.out << run.err;
    // Both streams are searched because the cases differ in how they end, and the table does not
    // say which stream carries the text.
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << c.name << "\n" << run.out << run.err;
    EXPECT_EQ(run.out.find("Choice:"), std::string::npos) << c.name << ": a question was asked";
  }
}

TEST_F(CopyCommand, FilesOfAnEarlierCopyAreReplacedOnlyWithOverwrite) {
  const std::vector<std::string> args = Copy("album-with-cd-text.json", "copy", {"--mode", "burst"});
  ASSERT_EQ(Run(args).code, 0);
  const std::filesystem::path bin = workDir_ / "copy" / "The Virtuals - Night Songs.bin";
  // The unchanged time stamp shows that the refused second run did not write to the image; its
  // exit code alone would not prove that.
  const auto written = std::filesystem::last_write_time(bin);
  const CommandRun again = Run(args);
  EXPECT_EQ(again.code, 2);
  EXPECT_NE(again.out.find("give --overwrite"), std::string::npos) << again.out;
  EXPECT_EQ(std::filesystem::last_write_time(bin), written);
  std::vector<std::string> overwrite = args;
  overwrite.push_back("--overwrite");
  EXPECT_EQ(Run(overwrite).code, 0);
}

TEST_F(CopyCommand, ABadWordIsAUsageErrorThatNamesIt) {
  // Copy() puts these flags at the very end, so in the last case nothing follows --mode that could
  // be taken for its value.
  const struct {
    std::vector<std::string> flags;
    const char* named;
  } cases[] = {
      {{"--mode", "fast"}, "\"fast\""},
      {{"--offset", "abc"}, "\"abc\""},
      {{"--offset", "70000"}, "\"70000\""},
      {{"--pregaps", "keep"}, "\"keep\""},
      {{"--on-error", "retry"}, "\"retry\""},
      {{"--cache-defeat", "yes"}, "\"yes\""},
      {{"--speed", "99"}, "\"99\""},
      {{"--speed", "0"}, "\"0\""},
      {{"--tracks", "mp3"}, "\"mp3\""},
      {{"--colour"}, "\"--colour\""},
      {{"--json=yes"}, "--json takes no value"},
      {{"--mode"}, "--mode needs a value"},
  };
  for (const auto& c : cases) {
    const CommandRun run = Run(Copy("album-with-cd-text.json", "never", c.flags));
    EXPECT_EQ(run.code, 64) << c.named;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    // The folder must not even be created: a usage error has to be found before the copy touches
    // the disk.
    EXPECT_FALSE(std::filesystem::exists(workDir_ / "never")) << c.named;
  }
  // Copy() supplies both --drive and --out, so the cases that lack one of them spell out their
  // arguments.
  const CommandRun noOut = Run({"copy", "--drive", E2eFixture("album-with-cd-text.json")});
  EXPECT_EQ(noOut.code, 64);
  EXPECT_NE(noOut.err.find("--out is missing"), std::string::npos) << noOut.err;
  const CommandRun noDrive = Run({"copy", "--out", "x"});
  EXPECT_EQ(noDrive.code, 64);
  EXPECT_NE(noDrive.err.find("--drive is missing"), std::string::npos) << noDrive.err;
}

// The menu's answers and the flags of the same settings: speed max, subchannel, pregaps in the
// image, abort on error, burst, no offset correction, no cache defeat.
TEST_F(CopyCommand, TheMenuAndTheCommandSaveTheSameImage) {
  // The folder exists before the menu is given its path, and the image is expected inside it under
  // the disc's own name, as with --out.
  std::filesystem::create_directories(workDir_ / "menu");
  // The doubled backslashes leave \n for printf to turn into line ends. The first seven answers
  // follow the order of the settings above: the fifth, 2, is burst, for example. The 19 at the end
  // is the menu's exit entry.
  const std::string answers = "1\\n1\\n1\\n1\\n2\\n3\\n2\\n" + (workDir_ / "menu").string() + "\\n0\\nx19\\n";
  // The 1 put in front of the answers picks the copy from the main menu; the settings are asked
  // after it.
  const CommandRun menu = RunShell("printf '1\\n" + answers + "' | " + Quote(ProgramPath()) +
                                   " --virtual-drive " + Quote(E2eFixture("album-with-cd-text.json")));
  ASSERT_NE(menu.out.find("Every sector was read"), std::string::npos) << menu.out;
  const CommandRun command =
      Run(Copy("album-with-cd-text.json", "command",
               {"--mode", "burst", "--subchannel", "--pregaps", "include", "--on-error", "abort", "--offset",
                "none", "--cache-defeat", "off", "--speed", "max"}));
  ASSERT_EQ(command.code, 0) << command.out << command.err;
  for (const char* extension : {".bin", ".sub", ".cue"}) {
    const std::string name = std::string("The Virtuals - Night Songs") + extension;
    const std::string fromMenu = ReadAll(workDir_ / "menu" / name);
    // Two missing files would both read as empty and compare equal, so the menu's file must be
    // shown to have content first.
    EXPECT_FALSE(fromMenu.empty()) << name;
    // A plain truth check keeps the binary content of the images out of the failure message.
    EXPECT_TRUE(fromMenu == ReadAll(workDir_ / "command" / name)) << name << " differs";
  }
}

// "Track  1: AccurateRip v1 x, v2 y, CRC32 z" lines of a screen report, by track number.
std::map<int, std::vector<std::string>> ScreenChecksums(const std::string& text) {
  std::map<int, std::vector<std::string>> sums;
  const std::regex line(
      R"(Track +(\d+): AccurateRip v1 ([0-9a-fA-F]{8}), v2 ([0-9a-fA-F]{8}), CRC32 ([0-9a-fA-F]{8}))");
  // Group 1 is the track number and groups 2 to 4 are the sums, so sums[1] holds v1, v2 and CRC32
  // of track 1 in that order. If a track is listed twice, the later line wins.
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    sums[std::stoi((*it)[1])] = {(*it)[2], (*it)[3], (*it)[4]};
  return sums;
}

TEST_F(CopyCommand, TheJsonRecordCarriesTheFiguresOfTheScreenReport) {
  const std::vector<std::string> flags = {"--mode", "standard", "--on-error", "silence"};
  // The same disc and flags are copied twice, into separate folders, once for the screen report
  // and once for the record. The comparison therefore also needs both copies to come out alike.
  const CommandRun screen = Run(Copy("rip-damaged.json", "screen", flags));
  std::vector<std::string> jsonFlags = flags;
  jsonFlags.push_back("--json");
  const CommandRun json = Run(Copy("rip-damaged.json", "json", jsonFlags));
  ASSERT_EQ(screen.code, 1) << screen.out;
  ASSERT_EQ(json.code, 1) << json.err;
  const nlohmann::json record = nlohmann::json::parse(json.out);  // standard output holds the JSON alone

  EXPECT_EQ(record["exitCode"], 1);
  EXPECT_EQ(record["outcome"], "saved");
  EXPECT_EQ(record["verdict"]["kind"], "not-exact");
  const std::string verdict = record["verdict"]["line"];
  EXPECT_NE(screen.out.find(verdict), std::string::npos) << verdict << "\n" << screen.out;
  const std::map<int, std::vector<std::string>> sums = ScreenChecksums(screen.out);
  // Equal counts are required before the loop, where at() throws for a track number that the
  // screen report did not list.
  ASSERT_EQ(sums.size(), record["tracks"].size());
  for (const auto& track : record["tracks"]) {
    const std::vector<std::string>& onScreen = sums.at(track["number"].get<int>());
    // These are compared as text, so the record must use the same eight digits and letter case as
    // the screen.
    EXPECT_EQ(track["accurateRipV1"], onScreen[0]);
    EXPECT_EQ(track["accurateRipV2"], onScreen[1]);
    EXPECT_EQ(track["crc32"], onScreen[2]);
  }
  // 30 seconds of audio; LBA 700 no read delivers, named on the screen as in the record.
  EXPECT_EQ(record["sectors"]["planned"], 2250);
  // At 75 sectors a second, the 30 seconds make 30 x 75 = 2250 planned sectors, so LBA 700 lies
  // well inside the copy and must be the only one listed.
  EXPECT_EQ(record["sectors"]["unreadable"], nlohmann::json::array({700}));
  EXPECT_NE(verdict.find("700"), std::string::npos) << verdict;
  EXPECT_NE(json.err.find("Track Checksums"), std::string::npos) << "the report goes to standard error";
}

TEST_F(CopyCommand, AnAccurateCopySaysHowEachTrackWasVerified) {
  // The database holds tracks 1 and 3 of the disc as read; for track 2 it holds other audio, so
  // that track alone is read again by the secure engine.
  const std::string fixture = E2eFixture("album-with-cd-text.json");
  // The test opens the same virtual disc in its own process, to work out the checksums
  // independently of the program being tested.
  emu::LoadResult loaded = emu::LoadVirtualDriveFromJson(
      ReadAll(fixture), "album", std::filesystem::path(fixture).parent_path().string());
  ASSERT_TRUE(loaded.drive) << loaded.error;
  drive::ScsiDrive drive;
  drive.handle = loaded.drive->OpenDevice();
  disc::DiscToc toc;
  ASSERT_TRUE(disc::ReadToc(drive, toc));
  std::vector<uint32_t> crcs =
      TrueAccurateRipCrcs([&](int64_t lba) { return loaded.drive->TrueSector(lba); }, toc);
  // Guards the access to crcs[1] and makes sure that there is a track on either side of the
  // altered one.
  ASSERT_GE(crcs.size(), 3u);
  // Index 1 is track 2. Flipping one bit always gives a different value, so the database entry
  // cannot match this track.
  crcs[1] ^= 0x4000;
  HttpTestServer server;
  ASSERT_TRUE(server.Listening());
  const identity::AccurateRipDiscIds ids = identity::AccurateRipDiscIdsOf(toc);
  // The database file holds a single pressing with the confidence 7 for each track, which is the 7
  // expected in the messages below.
  server.SetReply(identity::DbarPath(ids),
                  {200, BuildDbarFile(ids, {DbarPressing(crcs, std::vector<uint8_t>(crcs.size(), 7))})});

  // An assignment in front of a command sets the variable for that command alone. Run() starts its
  // line with the program, so the line is built here instead.
  std::string command = "KESTRUNE_ACCURATERIP_URL=" + Quote(server.BaseUrl()) + " " + Quote(ProgramPath());
  for (const std::string& arg : Copy("album-with-cd-text.json", "accurate", {"--mode", "accurate", "--json"}))
    command += " " + Quote(arg);
  const CommandRun run = RunShell(command + " </dev/null");
  ASSERT_EQ(run.code, 0) << run.err;
  const nlohmann::json record = nlohmann::json::parse(run.out);
  ASSERT_EQ(record["tracks"].size(), crcs.size());
  for (const auto& track : record["tracks"]) {
    const int number = track["number"].get<int>();
    const std::string expected =
        number == 2 ? "secure: every sector matched twice" : "accurately ripped (confidence 7)";
    EXPECT_EQ(track["verification"], expected) << number;
    // Exactly one proof per track: track 2 must not claim a database match, and the other two must
    // not have been through the secure engine.
    ASSERT_EQ(track["verifiedBy"].size(), 1u) << number;
    EXPECT_EQ(track["verifiedBy"][0]["kind"], number == 2 ? "secure" : "accuraterip") << number;
    EXPECT_NE(run.err.find("  Track " + std::to_string(number) + ": " + expected + "\n"), std::string::npos)
        << run.err;
  }
  // The bracket straight after the number pins the list to track 2; another track named after it
  // would break the match.
  EXPECT_NE(run.err.find("Reading again by Secure - Standard: track 2 ("), std::string::npos) << run.err;
}

TEST_F(CopyCommand, ABatchEndsWithTheInputAndSumsUpEachDisc) {
  // Run() gives the batch no input, so it cannot wait for a next disc and has to end by itself,
  // still with code 0 and a summary.
  const CommandRun run = Run(Copy("reload-after-eject.json", "discs", {"--mode", "burst", "--batch"}));
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_TRUE(std::filesystem::exists(workDir_ / "discs" / "The Virtuals - Night Songs.bin"));
  EXPECT_NE(run.out.find("=== Batch ===\nThe Virtuals - Night Songs: Every sector was read\n"),
            std::string::npos)
      << run.out;
}

TEST_F(CopyCommand, CtrlCAndEscCancelWithCode130) {
  // Each round has its own session and folder, so the second copy starts without files or terminal
  // state from the first.
  for (const bool esc : {false, true}) {
    PtySession session;
    ASSERT_TRUE(session.Spawn({ProgramPath(), "copy", "--drive", E2eFixture("rip-slow-realtime.json"),
                               "--out", (workDir_ / (esc ? "esc" : "ctrlc")).string(), "--mode", "burst"},
                              {}, workDir_.string()));
    // The key must arrive while sectors are being read; the slow fixture keeps the copy going long
    // enough for that.
    ASSERT_TRUE(session.Expect("Reading disc...")) << session.Visible();
    if (esc) {
      session.Send("\x1b");
    } else {
      session.SendInterrupt();
    }
    // 130 is 128 + 2, the shell convention for a program ended by SIGINT. ESC sends no signal but
    // must give the same code, so a script need not tell the two apart.
    EXPECT_EQ(session.WaitExit(), std::optional<int>(130)) << session.Visible();
    EXPECT_NE(session.Visible().find("Nothing was saved"), std::string::npos) << session.Visible();
  }
}

}  // namespace
}  // namespace kestrune::test
