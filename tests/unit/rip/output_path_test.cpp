// The output path question and the output base: refused answers with their reasons, folders
// created on the way, the low-space question, the file name from CD-TEXT.
#include "rip/output_path.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"
#include "rip/copy_disc.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"

namespace kestrune::rip {
namespace {

PathCheckSystem Plenty(const std::string& startFolder = platform::CurrentDirectory()) {
  PathCheckSystem system;
  system.freeBytes = [](const std::string&) { return std::optional<uint64_t>(uint64_t{1} << 40); };
  system.readKey = [] { return 'n'; };
  system.startFolder = [startFolder] { return startFolder; };
  // The common limits wherever the test runs, a Windows without long paths included.
  system.limits = [] {
    platform::PathLimits limits;
    limits.utf16 = platform::PathSeparator() == '\\';
    return limits;
  };
  return system;
}

// Members are built in the order dir, out, err and destroyed in reverse, so both streams are
// restored before the folder is deleted. Captured text piles up across calls until Clear().
class OutputPathCheck : public ::testing::Test {
 protected:
  // Used for failure messages only: standard output comes first and standard error after it, not
  // in the order they were written.
  std::string Printed() const { return out.Plain() + err.Text(); }
  test::TempDir dir;
  test::CaptureStdout out;
  test::CaptureStderr err;
};

TEST_F(OutputPathCheck, RefusedAnswersSayWhy) {
  { std::ofstream(dir / "plain-file") << "x"; }
  // Paths and drive letters in an error go to standard error, the words before them to standard
  // output.
  struct Case {
    std::string typed;
    std::string message;
    std::string onStderr;
  };
  // Here and below '/' binds tighter than '+', so dir / "plain-file" + "\n" is the joined path
  // followed by a line break. The row for Q: needs a machine without such a drive.
  const std::vector<Case> cases = {
      {"", "Error: Empty path specified. Please try again.\n", ""},
      {" \t ", "Error: Empty path specified. Please try again.\n", ""},
      {dir / "My|Album", "Error: Path contains invalid characters (<>\"|?*).\n", ""},
      {"???", "Error: Path contains invalid characters (<>\"|?*).\n", ""},
      {"%%%", "Error: Path contains only invalid characters.\n", ""},
      {"1:\\x", "Error: Invalid drive letter.\n", ""},
      {"Q:\\x", "Error: Drive ", "Q: does not exist.\n"},
      {dir / "plain-file/album", "Error: Path exists but is not a directory: ", dir / "plain-file" + "\n"},
  };
  for (const Case& c : cases) {
    // Only standard output is cleared between rows. An empty onStderr is found at position 0 of
    // whatever was captured, so those rows check standard output alone.
    out.Clear();
    const PathCheckResult result = CheckOutputPath(c.typed, Plenty());
    EXPECT_EQ(result.verdict, PathVerdict::Retry) << c.typed;
    EXPECT_NE(out.Plain().find(c.message), std::string::npos) << c.typed << "\n" << Printed();
    EXPECT_NE(err.Text().find(c.onStderr), std::string::npos) << c.typed << "\n" << Printed();
  }
}

TEST_F(OutputPathCheck, AcceptedAnswers) {
  struct Case {
    std::string typed;
    std::string accepted;
    bool createsFolder;
  };
  const std::vector<Case> cases = {
      {"  " + dir / "Rips" + "  ", dir / "Rips", false},     // the folder is the path's parent
      {"/album", "/album", false},                           // its only separator first
      {dir / "New/Sub/Album", dir / "New/Sub/Album", true},  // New and Sub are created
      {dir / "Out/", dir / "Out/", true},
  };
  for (const Case& c : cases) {
    out.Clear();
    const PathCheckResult result = CheckOutputPath(c.typed, Plenty());
    EXPECT_EQ(result.verdict, PathVerdict::Accepted) << c.typed << "\n" << Printed();
    EXPECT_EQ(result.path, c.accepted);
    EXPECT_NE(out.Plain().find("Path validated successfully.\n"), std::string::npos);
    EXPECT_EQ(out.Plain().find("Created directory: ") != std::string::npos, c.createsFolder) << c.typed;
  }
  EXPECT_EQ(platform::GetPathKind(dir / "New/Sub"), platform::PathKind::Directory);
  EXPECT_EQ(platform::GetPathKind(dir / "New/Sub/Album"), platform::PathKind::Missing);
  // The write tests left nothing behind.
  EXPECT_EQ(test::FileNames(dir.Path()), (std::vector<std::string>{"New", "Out"}));
  EXPECT_TRUE(test::FileNames(dir / "New/Sub").empty());

  // A relative path is taken from the folder the program was started in, which is said in full.
  const char sep = platform::PathSeparator();
  struct Relative {
    std::string typed;
    std::string accepted;
    std::string savingInto;
  } const relatives[] = {
      {"album", platform::JoinPath(dir.Path(), "album"), platform::JoinPath(dir.Path(), "album")},
      {std::string(".") + sep + "Rel" + sep, platform::JoinPath(dir.Path(), "Rel") + sep,
       platform::JoinPath(dir.Path(), "Rel") + sep},
      {"Rel" + std::string(1, sep) + "name.rip", platform::JoinPath(dir.Path(), "Rel") + sep + "name.rip",
       platform::JoinPath(dir.Path(), "Rel")},
  };
  for (const Relative& c : relatives) {
    out.Clear();
    const PathCheckResult result = CheckOutputPath(c.typed, Plenty(dir.Path()));
    EXPECT_EQ(result.verdict, PathVerdict::Accepted) << c.typed << "\n" << Printed();
    EXPECT_EQ(result.path, c.accepted);
    EXPECT_NE(out.Plain().find("Path validated successfully.\nSaving into: " + c.savingInto + "\n"),
              std::string::npos)
        << c.typed << "\n"
        << Printed();
  }
  EXPECT_EQ(platform::GetPathKind(dir / "Rel"), platform::PathKind::Directory) << "made in the start folder";
  std::filesystem::remove(dir / "Rel");
  // Where the program works in the start folder the path stays as typed, and the folder is still
  // said in full.
  out.Clear();
  const PathCheckResult typed = CheckOutputPath("album", Plenty(platform::CurrentDirectory()));
  EXPECT_EQ(typed.path, "album");
  EXPECT_NE(
      out.Plain().find("Saving into: " + platform::JoinPath(platform::CurrentDirectory(), "album") + "\n"),
      std::string::npos)
      << Printed();

  EXPECT_EQ(CheckOutputPath("0", Plenty()).verdict, PathVerdict::Back);
  const PathCheckResult home = CheckOutputPath("~/kestrune-test-album", Plenty());
  EXPECT_EQ(home.path, platform::JoinPath(platform::HomeDirectory(), "kestrune-test-album"));
}

// Names and paths longer than file systems allow are told as such, with the part named, before
// anything is created; right at the limits they are taken.
TEST_F(OutputPathCheck, NamesTooLongForTheFileSystemAreToldAndNothingIsCreated) {
  const std::string longFolder(300, 'f');
  // File systems count names in bytes of UTF-8, Windows' in UTF-16 units.
#ifdef _WIN32
  const std::string unit = " characters";
#else
  const std::string unit = " bytes";
#endif
  std::string deep = dir.Path();
  while (deep.size() < 4000) deep += "/" + std::string(100, 'd');
  struct Case {
    std::string typed;
    std::string message;  // on standard output
    std::string named;    // on standard error
  } const cases[] = {
      {dir / longFolder + "/album", "Error: This folder name is too long for the file system (",
       "300" + unit + ", at most 255):\n  " + longFolder + "\n"},
      {dir / longFolder + "/", "Error: This folder name is too long for the file system (", longFolder},
      // A file target gets "_track01_pregap.bin.0123ab.partial" and the like added to its name.
      {dir / std::string(230, 'n') + ".rip", "Error: This file name is too long for the file system (",
       "234" + unit + ", at most 221 before the image's endings):\n  " + std::string(230, 'n') + ".rip\n"},
      {deep + "/album", "Error: The path is too long for the file system (", "at most 4095)\n"},
  };
  for (const Case& c : cases) {
    out.Clear();
    err.Clear();
    EXPECT_EQ(CheckOutputPath(c.typed, Plenty()).verdict, PathVerdict::Retry) << c.message;
    EXPECT_NE(out.Plain().find(c.message), std::string::npos) << Printed();
    EXPECT_NE(err.Text().find(c.named), std::string::npos) << Printed();
    EXPECT_EQ(out.Plain().find("not a directory"), std::string::npos) << Printed();
  }
  EXPECT_TRUE(test::FileNames(dir.Path()).empty()) << "a folder was created on the way";

  for (const std::string& typed :
       {dir / std::string(255, 'f') + "/album", dir / std::string(217, 'n') + ".rip"}) {
    out.Clear();
    EXPECT_EQ(CheckOutputPath(typed, Plenty()).verdict, PathVerdict::Accepted) << Printed();
  }
}

TEST_F(OutputPathCheck, AFileSystemWithShorterNamesIsToldAsSuch) {
  // An encrypted home folder takes names of at most 143 bytes; the system says so for the folder.
  const std::string folder = dir / std::string(150, 'e');
  // Only the question about this one folder is answered by hand; all other paths are looked up for
  // real. At 150 bytes the name passes the fixed limit of 255, so the refusal can come only from
  // the system's answer.
  PathCheckSystem system = Plenty();
  system.pathKind = [&folder](const std::string& path) {
    return path == folder ? platform::PathKind::NameTooLong : platform::GetPathKind(path);
  };
  EXPECT_EQ(CheckOutputPath(folder + "/album", system).verdict, PathVerdict::Retry);
  EXPECT_NE(out.Plain().find("Error: A name in this path is too long for the file system:\n  "),
            std::string::npos)
      << Printed();
  EXPECT_NE(err.Text().find(folder + "\n"), std::string::npos) << Printed();
  // The folder must not be attempted after the refusal. A real file system here would usually
  // accept 150 bytes, so an attempt would show.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(OutputPathCheck, LowSpaceAsksWhetherToContinue) {
  // The space that counts is the target folder's, not its drive root's: a small volume mounted in
  // a folder, or under a drive letter of a large disk, gets the question too.
  const std::string& folder = dir.Path();
  for (const int key : {'n', 'y', 'Y'}) {
    PathCheckSystem system = Plenty();
    system.freeBytes = [](const std::string& path) {
      const bool driveRoot = path.size() == 3 && path[1] == ':';
      return std::optional<uint64_t>(driveRoot ? uint64_t{1} << 40 : 900ull * 1048576);
    };
    system.readKey = [key] { return key; };
    out.Clear();
    err.Clear();
    const PathCheckResult result = CheckOutputPath(dir / "album", system);
    EXPECT_NE(out.Plain().find("Warning: Low disk space on "), std::string::npos) << Printed();
    EXPECT_NE(err.Text().find(folder + " (900 MB free)\n"), std::string::npos) << err.Text();
    EXPECT_NE(out.Plain().find("Continue anyway? (y/n): " + std::string(1, static_cast<char>(key)) + "\n"),
              std::string::npos);
    EXPECT_EQ(result.verdict, key == 'n' ? PathVerdict::Retry : PathVerdict::Accepted);
  }
}

// From a pipe or file the low-space question is answered by a whole line: its newline is no
// answer to the question after it.
TEST_F(OutputPathCheck, LowSpaceFromAPipeTakesTheWholeLine) {
  if (platform::InputIsTerminal()) GTEST_SKIP() << "the input is a terminal, which answers with a key";
  const struct {
    const char* input;
    PathVerdict verdict;
  } cases[] = {
      {"y\nnext\n", PathVerdict::Accepted},
      {" YES \nnext\n", PathVerdict::Accepted},
      {"n\nnext\n", PathVerdict::Retry},
      {"\nnext\n", PathVerdict::Retry},
  };
  const test::ScriptedKeys keys;  // no key waiting before the question
  for (const auto& c : cases) {
    PathCheckSystem system = Plenty();
    system.readKey = nullptr;  // the program's own input
    system.freeBytes = [](const std::string&) { return std::optional<uint64_t>(900ull * 1048576); };
    test::FeedStdin in(c.input);
    EXPECT_EQ(CheckOutputPath(dir / "album", system).verdict, c.verdict) << c.input;
    EXPECT_EQ(in.Remaining(), "next\n") << c.input;
  }
}

TEST(DeviceNames, TheNamesWindowsKeepsForDevices) {
  for (const char* name : {"NUL", "nul.rip", "aux", "con.bin", "COM1", "com9.tar.gz", "LPT1", "lpt9",
                           "Com\xc2\xb9", "lpt\xc2\xb3.x", "CONIN$", "conout$.log", "nul .txt", "prn."}) {
    EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
  }
  for (const char* name : {"", "null", "NULL.rip", "COM10", "COM0", "lpt0", "LPT", "auxiliary", "con_",
                           "xnul", "my nul", "COM\xc2\xb4", ".nul"}) {
    EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
  }
}

// A device name saves to the device (NUL swallows the copy): refused with the reason, before
// anything is created. Windows refuses it in any part; elsewhere only in what the copy creates,
// since such files could not be copied to Windows.
TEST_F(OutputPathCheck, DeviceNamesAreRefusedWithTheReason) {
  const char sep = platform::PathSeparator();
  struct Case {
    std::string typed;
    std::string named;
  } const cases[] = {
      {dir / "nul.rip", "nul.rip"},
      {dir / "aux" + sep, "aux"},
      {dir / "New" + sep + "con.bin", "con.bin"},
      {dir / "COM1", "COM1"},
      {dir / "LPT3" + sep + "album", "LPT3"},
  };
  for (const Case& c : cases) {
    out.Clear();
    err.Clear();
    EXPECT_EQ(CheckOutputPath(c.typed, Plenty()).verdict, PathVerdict::Retry) << c.typed;
    EXPECT_NE(
        out.Plain().find("Error: Windows keeps this name for a device, so no file can be saved under it:\n"),
        std::string::npos)
        << Printed();
    EXPECT_EQ(err.Text(), c.named + "\n") << Printed();
  }
  EXPECT_TRUE(test::FileNames(dir.Path()).empty()) << "a folder was created for a refused path";

#ifndef _WIN32
  // A folder of that name that is already there is the user's own affair here.
  std::filesystem::create_directory(dir / "aux");
  out.Clear();
  EXPECT_EQ(CheckOutputPath(dir / "aux/album", Plenty()).verdict, PathVerdict::Accepted) << Printed();
#endif
}

TEST_F(OutputPathCheck, UnwritableFolderIsRefused) {
  const std::string locked = dir / "locked";
  std::filesystem::create_directory(locked);
  // The mode is replaced, not added to: the folder can be listed and entered but not written. It
  // stays empty, so cleanup can still remove it with write access to its parent alone.
  std::filesystem::permissions(locked,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Permission bits do not bind every user, root for one. There the refusal cannot be provoked, so
  // the test is skipped instead of failing.
  if (platform::WriteTest(locked)) GTEST_SKIP() << "this user can write anywhere";
  EXPECT_EQ(CheckOutputPath(locked + "/album", Plenty()).verdict, PathVerdict::Retry);
  EXPECT_NE(out.Plain().find("Error: Cannot write to directory: "), std::string::npos);
  EXPECT_NE(err.Text().find(locked + "\n"), std::string::npos);
}

TEST_F(OutputPathCheck, PromptAsksAgainUntilAnAnswerIsAccepted) {
  // Three lines for one call: "a|b" is refused for its '|', the empty line for being empty, and
  // the third is accepted. That makes the three prompts counted below.
  test::FeedStdin input("a|b\n\n" + dir / "Rips/x" + "\n");
  EXPECT_EQ(PromptOutputPath(Plenty()), dir / "Rips/x");
  const std::string printed = out.Plain();
  size_t prompts = 0;
  for (size_t at = printed.find("Path: "); at != std::string::npos; at = printed.find("Path: ", at + 1))
    ++prompts;
  EXPECT_EQ(prompts, 3u);

  test::FeedStdin back("0\n");
  EXPECT_EQ(PromptOutputPath(Plenty()), std::nullopt);
  // End of input has to end the loop just as "0" does; treated as one more empty answer, it would
  // be asked about forever.
  test::FeedStdin ended("");
  EXPECT_EQ(PromptOutputPath(Plenty()), std::nullopt);
}

TEST(ImageName, FromCdTextWithRefusedCharactersReplaced) {
  struct Case {
    std::string performer, title, name;
  };
  // Each refused character becomes one underscore, and so does each invalid byte, while a two-byte
  // control such as U+009B counts once. Dots and spaces are dropped from the end of the joined
  // name only, so "Band." keeps its dot but ". . .." leaves nothing and falls back to "AudioCD". A
  // performer without a title falls back too. The literal with \x9b is split because the digits of
  // "31m" would otherwise be read as part of the hex escape.
  const std::vector<Case> cases = {
      {"Band.", "AC/DC: Live?", "Band. - AC_DC_ Live_"},
      {"", ". . ..", "AudioCD"},
      {"Performer", "", "AudioCD"},
      {"", "", "AudioCD"},
      {"", "Tab\tNew\nline", "Tab_New_line"},
      {"", "<a>|\"b\"*\\", "_a___b___"},
      {"Bj\xc3\xb6rk", "Hom\xc3\xa9 ", "Bj\xc3\xb6rk - Hom\xc3\xa9"},
      {"", "Bad\xff\xfe UTF-8", "Bad__ UTF-8"},
      // A CSI (U+009B) and the other C1 controls, and DEL, would reach the terminal.
      {"",
       "Red\xc2\x9b"
       "31mAlert\x7f\xc2\x80\xc2\x9f",
       "Red_31mAlert___"},
      {"", "\xc2\xa0Kept", "\xc2\xa0Kept"},  // U+00A0 is no control
      // Windows device names, whatever their case and extension, are not used as they are.
      {"", "CON", "_CON"},
      {"", "nul.txt", "_nul.txt"},
      {"", "Com1", "_Com1"},
      {"", "LPT9.tar", "_LPT9.tar"},
      {"", "aux", "_aux"},
      {"", "PRN", "_PRN"},
      {"", "COM0", "COM0"},
      {"", "CONCERT", "CONCERT"},
      {"", "LPT10", "LPT10"},
  };
  for (const Case& c : cases) {
    disc::DiscToc toc;
    toc.albumPerformer = c.performer;
    toc.albumTitle = c.title;
    EXPECT_EQ(ImageNameFromCdText(toc), c.name) << c.title;
  }
}

TEST(ImageName, ALongNameIsCutAtACharacterBoundaryToFitWithEverySuffix) {
  // One character of one to four bytes, repeated far beyond the limit.
  for (const std::string& unit : {std::string("a"), std::string("\xc3\xa9"), std::string("\xe2\x82\xac"),
                                  std::string("\xf0\x9f\x8e\xb5")}) {
    disc::DiscToc toc;
    for (int i = 0; i < 300; ++i) toc.albumTitle += unit;
    const std::string name = ImageNameFromCdText(toc);
    EXPECT_LE(name.size() + std::string("_track99_pregap.bin.0123ab.partial").size(), 255u) << unit;
    EXPECT_GT(name.size() + unit.size(), kMaxImageNameBytes) << "cut shorter than needed: " << unit;
    EXPECT_EQ(name.size() % unit.size(), 0u) << "cut inside a character: " << unit;
    // A file with the longest name and suffix can be created here.
    test::TempDir dir;
    const std::string path = dir / (name + "_track99_pregap.bin.0123ab.partial");
    std::ofstream(platform::PathFromUtf8(path)) << "x";
    EXPECT_TRUE(test::Exists(path)) << unit;
  }
}

TEST(OutputBase, DirectoryAndFileTargets) {
  test::TempDir dir;
  test::CaptureStdout out;
  disc::DiscToc toc;
  toc.albumTitle = "Night Songs";
  // This folder has to exist beforehand: its name looks like a file with an extension, and only
  // its presence on disk makes it a folder target.
  std::filesystem::create_directory(dir / "with.dot");
  struct Case {
    std::string path, base;
  };
  // A trailing separator, a last part without a dot, or an existing folder means a folder, and the
  // name from the title is added. Otherwise a last part with a dot is the base itself and is kept
  // whole, ".final" included.
  const std::vector<Case> cases = {
      {dir / "Rips/", dir / "Rips/Night Songs"},
      {dir / "Rips/MyAlbum", dir / "Rips/MyAlbum/Night Songs"},
      {dir / "Rips/album.final", dir / "Rips/album.final"},
      {dir / "with.dot", dir / "with.dot/Night Songs"},
      {dir / "deep/er/album.v2", dir / "deep/er/album.v2"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> base = ResolveOutputBase(c.path, toc);
    ASSERT_TRUE(base) << c.path;
    EXPECT_EQ(test::AsPath(*base), test::AsPath(c.base)) << c.path;  // '/' and '\\' alike on Windows
  }
  // Resolving also creates what the image needs: the target folder itself, or the parent folders
  // of a file target.
  EXPECT_EQ(platform::GetPathKind(dir / "Rips/MyAlbum"), platform::PathKind::Directory);
  EXPECT_EQ(platform::GetPathKind(dir / "deep/er"), platform::PathKind::Directory);
  EXPECT_NE(out.Plain().find("Using filename: " + dir / "Rips/Night Songs" + "\n"), std::string::npos);

  { std::ofstream(dir / "blocker") << "x"; }
  // A regular file stands where a parent folder is needed, so creation fails and no base is
  // returned.
  EXPECT_EQ(ResolveOutputBase(dir / "blocker/sub/", toc), std::nullopt);
  EXPECT_NE(out.Plain().find("Failed to create directory: " + dir / "blocker/sub/"), std::string::npos);
}

// Every file of a copy is weighed against the system's limits as the file is written (under its
// partial name), and the part that is too long is named: a name, the folder or the whole path.
TEST(PathLengths, TheFirstFileTooLongForTheSystemIsNamedWithThePartThatIsTooLong) {
  const platform::PathLimits linux{};
  const platform::PathLimits classic = platform::kClassicWindowsLimits;
  const platform::PathLimits longPaths = platform::kLongWindowsLimits;
  const size_t tag = platform::kPartialTagBytes;
  const std::string folder247 = "C:\\" + std::string(244, 'f');  // the longest folder without long paths
  const std::string euro = "\xe2\x82\xac";                       // three bytes, one UTF-16 unit
  std::string euros;
  for (int i = 0; i < 200; ++i) euros += euro;
  const struct Case {
    const char* name;
    std::vector<std::string> paths;
    platform::PathLimits limits;
    std::string problem;  // "" when all fit; otherwise its start
  } cases[] = {
      {"short files fit", {"C:\\Rips\\Album.bin", "C:\\Rips\\Album.cue"}, classic, ""},
      {"a file right at 259 with its partial tag",
       {"C:\\Rips\\" + std::string(259 - 8 - tag, 'n')},
       classic,
       ""},
      {"one unit more", {"C:\\Rips\\" + std::string(260 - 8 - tag, 'n')}, classic, "the file C:\\Rips\\nnn"},
      {"the same file with long paths", {"C:\\Rips\\" + std::string(260 - 8 - tag, 'n')}, longPaths, ""},
      {"a folder over 247", {folder247 + "f\\a"}, classic, "the folder " + folder247 + "f is 248 characters"},
      {"a folder of 240 leaves a short name", {"C:\\" + std::string(237, 'f') + "\\a"}, classic, ""},
      {"a name over 255 with its tag", {"/r/" + std::string(256 - tag, 'n')}, linux, "the name \"nnn"},
      {"a folder's name over 255", {"C:\\" + std::string(256, 'f') + "\\a"}, longPaths, "the name \"fff"},
      {"the second file is named",
       {"/r/a.bin", "/r/" + std::string(300, 't') + ".flac"},
       linux,
       "the name \"ttt"},
      // 200 euro signs: 600 bytes of UTF-8 but 200 UTF-16 units.
      {"UTF-16 units, not bytes, on Windows", {"C:\\" + euros}, longPaths, ""},
      {"bytes on Linux", {"/r/" + euros}, linux, "the name \"" + euro},
      {"a character beyond the plane counts two units",
       {"C:\\" + std::string(239, 'a') + "\xf0\x9f\x8e\xb5"},
       longPaths,
       "the name \"aaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problem = PathLengthProblem(c.paths, c.limits);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    }
  }
}

// A folder target's name from the disc (or a server) is cut at a character boundary so that the
// longest file of the image fits the path length; the track files' titles likewise.
TEST(PathLengths, ANameFromTheDiscIsCutToFitAFolderInsteadOfRefusingIt) {
  test::TempDir dir;
  test::CaptureStdout out;
  disc::DiscToc toc;
  toc.albumPerformer = "Performer";
  for (int i = 0; i < 80; ++i) toc.albumTitle += "\xc3\xa9t\xc3\xa9 ";  // "été " 80 times
  toc.trackTitles = {std::string(200, 'T')};
  for (const size_t limit : {size_t{259}, size_t{300}}) {
    SCOPED_TRACE(limit);
    const std::string folder = dir / "Rips";
    platform::PathLimits limits;
    limits.file = limits.folder = folder.size() + 1 + limit / 2;  // room for a part of the name
    limits.utf16 = true;
    const std::optional<std::string> base = ResolveOutputBase(folder + "/", toc, limits);
    ASSERT_TRUE(base);
    const std::string name = base->substr(folder.size() + 1);
    EXPECT_EQ(name.rfind("Performer - ", 0), 0u) << name;
    EXPECT_LE(PathUnits(*base, limits) + kLongestImageSuffixBytes, limits.file) << name;
    EXPECT_GT(PathUnits(*base, limits) + kLongestImageSuffixBytes + 2, limits.file) << "cut more than needed";
    EXPECT_NE(name.back(), ' ');
    EXPECT_NE(static_cast<unsigned char>(name.back()), 0xC3u) << "cut inside a character";
    std::vector<std::string> files = {*base + "_track99_pregap.bin", *base + ".cue", *base + "_rip.log"};
    EXPECT_EQ(PathLengthProblem(files, limits), "");
  }
  // A folder that leaves no room is not hidden by a cut: the check names it.
  platform::PathLimits tight;
  tight.file = tight.folder = (dir / "Rips").size() + 10;
  const std::optional<std::string> base = ResolveOutputBase(dir / "Rips/", toc, tight);
  ASSERT_TRUE(base);
  EXPECT_NE(PathLengthProblem({*base + ".bin"}, tight), "");
}

// A typed multiplier is taken only when it is one: anything else is refused (and asked again).
TEST(SpeedMultiplier, OnlyASpeedIsTaken) {
  const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {{"12x", 12},
                                                                             {"12X", 12},
                                                                             {"12", 12},
                                                                             {"52", 52},
                                                                             {"1", 1},
                                                                             {"0", 0},
                                                                             {"abc", std::nullopt},
                                                                             {"", std::nullopt},
                                                                             {"x", std::nullopt},
                                                                             {"99", std::nullopt},
                                                                             {"-5", std::nullopt},
                                                                             {"99999999999", std::nullopt},
                                                                             {"7abc", std::nullopt}};
  for (const auto& [word, speed] : cases) EXPECT_EQ(rip::CheckSpeedMultiplier(word), speed) << word;
}

}  // namespace
}  // namespace kestrune::rip
