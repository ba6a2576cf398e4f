// kestrune.exe under Wine, as a Windows user meets it: Wine's console on a pseudo-terminal (key
// reads with _getch, typed answers key by key with ReadConsoleInputW, output with WriteConsoleW) and a pipe
// of answers (ReadFile, WriteFile). A copy of a small virtual disc on simulated time, with the AccurateRip
// lookup against a loopback server, must give the very files the Linux program writes.
//
// Wine's console draws a blank as "erase, move right", so the visible text of a Wine run has no
// blanks: what it printed is compared with blanks removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/toc_reader.hpp"
#include "drive/scsi_drive.hpp"
#include "emu/drive/journal.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/accuraterip.hpp"
#include "support/http_test_server.hpp"
#include "support/paths.hpp"
#include "support/pty_session.hpp"

namespace kestrune::test {
namespace {

namespace fs = std::filesystem;

const char* const kFolderName = "Mein \xc3\x96rdner mit Leerzeichen";  // non-ASCII letters and blanks
const char* const kImageFiles[] = {"AudioCD.bin", "AudioCD.cue", "AudioCD.sub", "AudioCD_secure.log"};

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A program named without a folder, found the way a shell finds it (the terminal session starts
// the path it is given).
std::string OnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::string path = Env("PATH");
  size_t at = 0;
  while (at <= path.size()) {
    const size_t end = std::min(path.find(':', at), path.size());
    const fs::path candidate = fs::path(path.substr(at, end - at)) / name;
    std::error_code ignored;
    if (end > at && fs::exists(candidate, ignored)) return candidate.string();
    at = end + 1;
  }
  return name;
}

std::string WithoutBlanks(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\r') out += c;
  }
  return out;
}

// The Windows form of an absolute Linux path: Wine's drive Z: is the root.
std::string WinePath(const fs::path& path) {
  std::string out = "Z:";
  for (const char c : path.string()) out += c == '/' ? '\\' : c;
  return out;
}

std::vector<char> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Menu entry 1 and its answers: maximum speed, subchannel, pre-gaps in the image, abort on an
// unreadable sector, secure (fast), no offset correction, no cache defeat; then the folder.
std::vector<std::pair<std::string, std::string>> CopyAnswers(const std::string& folder) {
  return {{"]: ", "1"},
          {"]: ", "1"},
          {"]: ", "1"},
          {"]: ", "1"},
          {"]: ", "3"},
          {"]: ", "3"},
          {"]: ", "2"},
          {"Path: ", folder}};
}

class WineSmoke : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = Env("KESTRUNE_WINDOWS_EXE");
    if (exe_.empty()) GTEST_SKIP() << "KESTRUNE_WINDOWS_EXE names no Windows build of the program";
    wine_ = OnPath(Env("KESTRUNE_WINE").empty() ? "wine" : Env("KESTRUNE_WINE"));
    work_ =
        fs::path(BuildDir()) / "wine-smoke" / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(work_);
    fs::create_directories(work_);

    // The local AccurateRip database holds the disc's true checksums.
    const emu::LoadResult loaded = emu::LoadVirtualDrive(KESTRUNE_WINE_SMOKE_DISC);
    ASSERT_TRUE(loaded.drive) << loaded.error;
    drive::ScsiDrive drive;
    drive.handle = loaded.drive->OpenDevice();
    disc::DiscToc toc;
    ASSERT_TRUE(disc::ReadToc(drive, toc));
    ids_ = identity::AccurateRipDiscIdsOf(toc);
    const std::vector<uint32_t> crcs =
        TrueAccurateRipCrcs([&](int64_t lba) { return loaded.drive->TrueSector(lba); }, toc);
    server_.SetReply(identity::DbarPath(ids_), {200, BuildDbarFile(ids_, {{crcs, {}}})});
    ASSERT_TRUE(server_.Listening());
  }

  std::vector<std::string> WineEnvironment() const {
    return {"KESTRUNE_ACCURATERIP_URL=" + server_.BaseUrl(), "WINEDEBUG=-all"};
  }

  // Waits until `text` (blanks aside) appears after the previous match.
  bool ExpectText(PtySession& session, const std::string& text, std::chrono::milliseconds timeout = 60s) {
    const std::string wanted = WithoutBlanks(text);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const std::string seen = WithoutBlanks(session.Visible());
      const size_t at = seen.find(wanted, matched_);
      if (at != std::string::npos) {
        matched_ = at + wanted.size();
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      session.Drain(100ms);
    }
  }

  // Whichever of two texts comes next after the last one matched; "" when neither comes in time.
  std::string ExpectEither(PtySession& session, const std::string& first, const std::string& second,
                           std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const std::string seen = WithoutBlanks(session.Visible());
      const size_t a = seen.find(WithoutBlanks(first), matched_);
      const size_t b = seen.find(WithoutBlanks(second), matched_);
      if (a != std::string::npos || b != std::string::npos) {
        const bool isFirst = a < b;
        matched_ = (isFirst ? a + WithoutBlanks(first).size() : b + WithoutBlanks(second).size());
        return isFirst ? first : second;
      }
      if (std::chrono::steady_clock::now() >= deadline) return "";
      session.Drain(100ms);
    }
  }

  // The Linux program's copy of the same disc with the same answers (piped), into linux/.
  fs::path LinuxCopy() {
    const fs::path folder = work_ / "linux" / kFolderName;
    std::string answers = "1\n";
    for (const auto& [prompt, answer] : CopyAnswers(folder.string() + "/")) answers += answer + "\n";
    answers += "0\nx19\n";  // no per-track files, a key after the copy, then Exit
    const fs::path script = work_ / "linux-answers.txt";
    std::ofstream(script) << answers;
    const std::string command = "KESTRUNE_ACCURATERIP_URL=" + server_.BaseUrl() + " '" + ProgramPath() +
                                "' --virtual-drive '" + KESTRUNE_WINE_SMOKE_DISC + "' < '" + script.string() +
                                "' > '" + (work_ / "linux-output.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return folder;
  }

  void ExpectSameFiles(const fs::path& windowsFolder, const fs::path& linuxFolder) {
    for (const char* name : kImageFiles) {
      ASSERT_TRUE(fs::exists(linuxFolder / name)) << name << " missing from the Linux copy";
      ASSERT_TRUE(fs::exists(windowsFolder / name)) << name << " missing from the Windows copy";
      EXPECT_TRUE(FileBytes(windowsFolder / name) == FileBytes(linuxFolder / name))
          << name << " differs between the Windows and the Linux copy";
    }
  }

  std::string exe_;
  std::string wine_;
  fs::path work_;
  HttpTestServer server_;
  identity::AccurateRipDiscIds ids_{};
  size_t matched_ = 0;
};

TEST_F(WineSmoke, ACopyTypedAtWinesConsoleGivesTheLinuxFiles) {
  PtySession session;
  ASSERT_TRUE(session.Spawn({wine_, exe_, "--virtual-drive", WinePath(KESTRUNE_WINE_SMOKE_DISC)},
                            WineEnvironment(), work_.string()));
  ASSERT_TRUE(ExpectText(session, "FOUND in AccurateRip database!", 120s)) << session.Visible();
  ASSERT_TRUE(ExpectText(session, "▶ Choice [1]: ")) << session.Visible();

  session.SendLine("18");  // help
  ASSERT_TRUE(ExpectText(session, "=== Help - Test Descriptions ===")) << session.Visible();
  // A page at a time, each turned with a blank: Wine's console holds a lone ESC back from a
  // terminal, waiting for the rest of a key sequence.
  ASSERT_TRUE(ExpectText(session, "-- More")) << session.Visible();
  int pages = 1;
  for (; pages < 40; ++pages) {
    session.Send(" ");
    const std::string next = ExpectEither(session, "-- More", "Press any key to return to menu...");
    ASSERT_FALSE(next.empty()) << session.Visible();
    if (next != "-- More") break;
  }
  EXPECT_LT(pages, 40) << "the help never ended";
  session.Send("x");
  ASSERT_TRUE(ExpectText(session, "▶ Choice [1]: ")) << session.Visible();

  const fs::path folder = work_ / "windows" / kFolderName;
  session.SendLine("1");
  for (const auto& [prompt, answer] : CopyAnswers(WinePath(folder) + "\\")) {
    ASSERT_TRUE(ExpectText(session, prompt)) << "before the answer " << answer << "\n" << session.Visible();
    session.SendLine(answer);
  }
  // This build has no libFLAC: the per-track files question offers WAV only.
  ASSERT_TRUE(ExpectText(session, "Also write per-track audio files? 0. No  2. WAV", 120s))
      << session.Visible();
  ASSERT_TRUE(ExpectText(session, "Choice: ")) << session.Visible();
  session.SendLine("0");
  ASSERT_TRUE(ExpectText(session, "Complete!", 120s)) << session.Visible();
  ASSERT_TRUE(ExpectText(session, "Press any key to return to menu...")) << session.Visible();
  session.Send("x");
  ASSERT_TRUE(ExpectText(session, "▶ Choice [1]: ")) << session.Visible();
  session.SendLine("19");
  ASSERT_TRUE(ExpectText(session, "Goodbye!")) << session.Visible();
  EXPECT_EQ(session.WaitExit(60s), 0);

  const std::string shown = session.Visible();
  EXPECT_EQ(shown.find("Empty path"), std::string::npos) << "the path prompt read an empty line";
  EXPECT_EQ(shown.find("Invalid choice"), std::string::npos) << "an answer was read for the wrong question";
  // The start-up lookup, and the verification of the copy against the database after it.
  EXPECT_EQ(server_.RequestedPaths(),
            (std::vector<std::string>{identity::DbarPath(ids_), identity::DbarPath(ids_)}));
  EXPECT_NE(shown.find("=== AccurateRip Verification ==="), std::string::npos);
  ExpectSameFiles(folder, LinuxCopy());
}

TEST_F(WineSmoke, ACopyAnsweredThroughAPipeGivesTheLinuxFiles) {
  const fs::path folder = work_ / "windows" / kFolderName;
  // Names Windows keeps for devices are refused first: NUL would swallow the copy.
  const std::vector<std::string> deviceNames = {"nul.rip", "aux\\", WinePath(work_) + "\\con.bin", "COM1"};
  std::string answers = "1\n";
  for (const auto& [prompt, answer] : CopyAnswers(WinePath(folder) + "\\")) {
    if (prompt == "Path: ") {
      for (const std::string& name : deviceNames) answers += name + "\n";
    }
    answers += answer + "\n";
  }
  answers += "0\nx19\n";  // no per-track files, a key after the copy, then Exit
  const fs::path script = work_ / "answers.txt";
  std::ofstream(script) << answers;
  const fs::path output = work_ / "output.txt";
  const std::string command = "cd '" + work_.string() + "' && KESTRUNE_ACCURATERIP_URL=" + server_.BaseUrl() +
                              " WINEDEBUG=-all " + wine_ + " '" + exe_ + "' --virtual-drive '" +
                              WinePath(KESTRUNE_WINE_SMOKE_DISC) + "' < '" + script.string() + "' > '" +
                              output.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(output, std::ios::binary);
  const std::string shown{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(shown.find("FOUND in AccurateRip database!"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nComplete!\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Empty path"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "a pipe gets no escape sequences";
  EXPECT_NE(shown.find("\xe2\x94\x8c"), std::string::npos) << "the box corner arrives as UTF-8";
  size_t refusals = 0;
  for (size_t at = shown.find("Windows keeps this name for a device"); at != std::string::npos;
       at = shown.find("Windows keeps this name for a device", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, deviceNames.size()) << shown;
  EXPECT_EQ(shown.find("Failed to save"), std::string::npos) << shown;
  // The folder in full, after the check.
  EXPECT_NE(shown.find("Path validated successfully.\nSaving into: " + WinePath(folder) + "\\\n"),
            std::string::npos)
      << shown;
  ExpectSameFiles(folder, LinuxCopy());
}

// A raw subchannel file beside a CUE sheet in a folder of non-ASCII letters is found and used: one
// of the wrong size is reported (a SUB that went unseen would let the disc load with made-up
// subchannel).
TEST_F(WineSmoke, TheSubchannelFileBesideASheetUnderANonAsciiPathIsFound) {
  const fs::path folder = work_ / kFolderName / "M\xc3\xbcsik";
  fs::create_directories(folder);
  std::ofstream(folder / "disc \xc3\xa4.bin", std::ios::binary) << std::string(750 * 2352, '\x11');
  std::ofstream(folder / "disc \xc3\xa4.sub", std::ios::binary) << std::string(100 * 96, '\x40');
  std::ofstream(folder / "disc \xc3\xa4.cue")
      << "FILE \"disc \xc3\xa4.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  const fs::path output = work_ / "output.txt";
  const std::string command = "cd '" + work_.string() +
                              "' && echo 19 | LC_ALL=C.UTF-8 KESTRUNE_ACCURATERIP_URL=" + server_.BaseUrl() +
                              " WINEDEBUG=-all " + wine_ + " '" + exe_ + "' --virtual-drive '" +
                              WinePath(folder / "disc \xc3\xa4.cue") + "' > '" + output.string() + "' 2>&1";
  (void)std::system(command.c_str());
  std::ifstream in(output, std::ios::binary);
  const std::string shown{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(shown.find("disc \xc3\xa4.sub: 9600 bytes fit neither the 750 sectors"), std::string::npos)
      << shown;
}

// A virtual disc file and its BIN/CUE in a folder of non-ASCII letters, named with them on the
// command line (UTF-16 on Windows): the disc is loaded and its journal, named with such letters
// too, is written.
TEST_F(WineSmoke, AVirtualDiscUnderANonAsciiPathIsLoadedAndJournaled) {
  const fs::path folder = work_ / kFolderName / "\xc3\x96rdner";
  fs::create_directories(folder);
  std::ofstream(folder / "disc \xc3\xa4.bin", std::ios::binary) << std::string(2 * 750 * 2352, '\x11');
  std::ofstream(folder / "disc \xc3\xa4.cue")
      << "FILE \"disc \xc3\xa4.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n";
  std::ofstream(folder / "disc \xc3\xa4.json")
      << R"({"drive": {"journal": "J\u00f6urnal \u65e5.csv", "timing": "simulated"}, "image": "disc \u00e4.cue"})";
  const fs::path output = work_ / "output.txt";
  // Wine turns the command line into UTF-16 by the locale's character set.
  const std::string command = "cd '" + work_.string() +
                              "' && echo 19 | LC_ALL=C.UTF-8 KESTRUNE_ACCURATERIP_URL=" + server_.BaseUrl() +
                              " WINEDEBUG=-all " + wine_ + " '" + exe_ + "' --virtual-drive '" +
                              WinePath(folder / "disc \xc3\xa4.json") + "' > '" + output.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(output, std::ios::binary);
  const std::string shown{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(shown.find("] virtual:disc \xc3\xa4 "), std::string::npos) << shown;
  EXPECT_NE(shown.find("AUDIO CD (2 tracks)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Tracks: 2\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Goodbye!"), std::string::npos) << shown;

  std::ifstream journal(folder / "J\xc3\xb6urnal \xe6\x97\xa5.csv");
  ASSERT_TRUE(journal) << "no journal under its non-ASCII name";
  std::vector<std::string> lines;
  for (std::string line; std::getline(journal, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], emu::CommandJournal::kCsvHeader);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.find(",READ TOC") != std::string::npos; }),
            lines.end())
      << "the disc's TOC was read";
}

TEST_F(WineSmoke, CtrlCAtAPromptEndsWithTheCancelMessage) {
  PtySession session;
  ASSERT_TRUE(session.Spawn({wine_, exe_, "--virtual-drive", WinePath(KESTRUNE_WINE_SMOKE_DISC)},
                            WineEnvironment(), work_.string()));
  ASSERT_TRUE(ExpectText(session, "▶ Choice [1]: ", 120s)) << session.Visible();
  session.SendInterrupt();
  ASSERT_TRUE(ExpectText(session, "*** Cancelled by user ***")) << session.Visible();
  ASSERT_TRUE(ExpectText(session, "Press any key to exit...")) << session.Visible();
  session.Drain(2s);
  EXPECT_TRUE(session.Running()) << "the key wait ended without a key";
  session.Send("x");
  EXPECT_EQ(session.WaitExit(60s), 0);
}

}  // namespace
}  // namespace kestrune::test
