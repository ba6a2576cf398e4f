/*
 * Exercises the path and folder helpers against a real file system, from joining and expanding
 * paths to making folders, measuring free space and probing for write access. Tests that create
 * files work inside their own TempFolder, which is removed when they end. HOME and the current
 * folder belong to the whole process, so the tests that change them put the old value back.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "temp_folder.hpp"

namespace kestrune::platform {
namespace {

using test::TempFolder;

// The stream is a temporary, so the file is closed again before the call returns.
void WriteFile(const std::string& path, const std::string& content = "x") { std::ofstream(path) << content; }

size_t EntriesIn(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Sets HOME for one test and puts the old value back.
class HomeOverride {
 public:
  // Null removes HOME. The old value is copied first, because setenv may invalidate what getenv
  // returned.
  explicit HomeOverride(const char* value) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value != nullptr) setenv("HOME", value, 1); else unsetenv("HOME");
  }
  ~HomeOverride() {
    if (old_) setenv("HOME", old_->c_str(), 1); else unsetenv("HOME");
  }

 private:
  // Empty when HOME was not set, so the destructor removes it instead of leaving an empty value.
  std::optional<std::string> old_;
};

TEST(JoinPath, PutsOneSeparatorBetween) {
  struct Case { std::string folder, name, joined; };
  // A separator is added only where neither side brings one. An empty folder adds none, so "b"
  // stays relative and does not become "/b".
  for (const Case& c : {Case{"a", "b", "a/b"}, Case{"a/", "b", "a/b"}, Case{"a", "/b", "a/b"},
                        Case{"/", "b", "/b"}, Case{"", "b", "b"}, Case{"/x/y", "c2_scan.csv", "/x/y/c2_scan.csv"}}) {
    EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
  }
  EXPECT_EQ(PathSeparator(), '/');
}

TEST(ExpandUserPath, ReplacesALeadingTildeOfTheUsersOwnHome) {
  HomeOverride home("/home/listener");
  struct Case { std::string typed, expanded; };
  // Only a tilde that is the whole path or stands before a slash at the start is replaced;
  // "~other/rips" means another user's home and stays as typed.
  for (const Case& c : {Case{"~", "/home/listener"}, Case{"~/", "/home/listener/"},
                        Case{"~/rips/disc", "/home/listener/rips/disc"}, Case{"~other/rips", "~other/rips"},
                        Case{"rips/~", "rips/~"}, Case{"/abs/path", "/abs/path"}, Case{"", ""}}) {
    EXPECT_EQ(ExpandUserPath(c.typed), c.expanded) << c.typed;
  }
}

TEST(HomeDirectory, FallsBackToTheUserDatabaseWithoutHome) {
  HomeOverride home(nullptr);
  const std::string fallback = HomeDirectory();
  // The value depends on the account, so the test only asks for an existing folder.
  EXPECT_FALSE(fallback.empty());
  EXPECT_EQ(GetPathKind(fallback), PathKind::Directory);
}

TEST(GetPathKind, TellsFilesFoldersAndMissingPaths) {
  TempFolder temp;
  WriteFile(temp / "file");
  EXPECT_EQ(GetPathKind(temp.Path()), PathKind::Directory);
  EXPECT_EQ(GetPathKind(temp / "file"), PathKind::File);
  EXPECT_EQ(GetPathKind(temp / "missing"), PathKind::Missing);
  // Nothing can exist below a plain file, so this counts as missing, not as an error.
  EXPECT_EQ(GetPathKind(temp / "file/below"), PathKind::Missing);
  EXPECT_EQ(GetPathKind("/dev/null"), PathKind::Other);
  EXPECT_EQ(GetPathKind(""), PathKind::Missing);
  // The file system's own refusal (ENAMETOOLONG), for a name and for a whole path.
  EXPECT_EQ(GetPathKind(temp / std::string(300, 'n')), PathKind::NameTooLong);
  // Each name has only 200 characters, so here it is the length of the whole path that is refused.
  std::string deep = temp.Path();
  while (deep.size() < 5000) deep += "/" + std::string(200, 'd');
  EXPECT_EQ(GetPathKind(deep), PathKind::NameTooLong);
}

TEST(CreateDirectories, MakesEveryMissingFolder) {
  TempFolder temp;
  // The doubled and the trailing slash must not count as folders with empty names.
  EXPECT_TRUE(CreateDirectories(temp / "a/b//c/"));
  EXPECT_EQ(GetPathKind(temp / "a/b/c"), PathKind::Directory);
  EXPECT_TRUE(CreateDirectories(temp / "a/b"));  // already there
  WriteFile(temp / "file");
  EXPECT_FALSE(CreateDirectories(temp / "file/sub"));
  EXPECT_FALSE(CreateDirectories(temp / "file"));
  EXPECT_FALSE(CreateDirectories(""));
}

TEST(NearestExistingParent, ClimbsToTheFirstExistingFolder) {
  TempFolder temp;
  WriteFile(temp / "file");
  ASSERT_TRUE(CreateDirectories(temp / "a"));
  struct Case { std::string path, parent; };
  // The climb from "a/x/y/z" ends at "a", and a file gives the folder that holds it. A relative
  // path with no existing part ends at ".", while an empty path stays empty.
  for (const Case& c : {Case{temp.Path(), temp.Path()}, Case{temp / "a", temp / "a"}, Case{temp / "a/", temp / "a"},
                        Case{temp / "a/x/y/z", temp / "a"}, Case{temp / "file", temp.Path()},
                        Case{temp / "file/x", temp.Path()}, Case{"/", "/"},
                        Case{"no-such-folder-kestrune/x", "."}, Case{"", ""}}) {
    EXPECT_EQ(NearestExistingParent(c.path), c.parent) << c.path;
  }
}

TEST(FreeBytes, MeasuresTheNearestExistingParent) {
  TempFolder temp;
  const std::optional<uint64_t> ofMissing = FreeBytes(temp / "not/yet/there");
  struct statvfs info {};
  ASSERT_EQ(statvfs(temp.Path().c_str(), &info), 0);
  const uint64_t expected = uint64_t{info.f_bavail} * info.f_frsize;
  ASSERT_TRUE(ofMissing.has_value());
  // Other processes write meanwhile; the figure must be that file system's, not an exact value.
  const uint64_t slack = uint64_t{1} << 30;
  // The slack of 1 GiB is added on either side, never subtracted: the values are unsigned and
  // would wrap around with less than that free.
  EXPECT_LE(*ofMissing, expected + slack);
  EXPECT_GE(*ofMissing + slack, expected);
  EXPECT_FALSE(FreeBytes("").has_value());
}

TEST(WriteTest, SucceedsAndLeavesNothingBehind) {
  TempFolder temp;
  EXPECT_TRUE(WriteTest(temp.Path()));
  EXPECT_TRUE(WriteTest(temp.Path() + "/"));
  EXPECT_EQ(EntriesIn(temp.Path()), 0u);
}

TEST(WriteTest, FailsWhereNoFileCanBeMadeAndLeavesNothing) {
  TempFolder temp;
  WriteFile(temp / "file");
  EXPECT_FALSE(WriteTest(temp / "missing"));
  EXPECT_FALSE(WriteTest(temp / "file"));
  EXPECT_FALSE(WriteTest(temp / "file/below"));
  EXPECT_FALSE(WriteTest(""));
  // Only the file made above is left, so no failed attempt left one of its own.
  EXPECT_EQ(EntriesIn(temp.Path()), 1u);
  if (geteuid() != 0) {  // permission bits bind everyone but root
    ASSERT_TRUE(CreateDirectories(temp / "locked"));
    // Mode 0500 lets the owner list and enter the folder but create nothing in it.
    chmod((temp / "locked").c_str(), 0500);
    EXPECT_FALSE(WriteTest(temp / "locked"));
    chmod((temp / "locked").c_str(), 0700);
    EXPECT_EQ(EntriesIn(temp / "locked"), 0u);
  }
}

TEST(CurrentDirectory, FollowsSetCurrentDirectory) {
  TempFolder temp;
  const std::string before = CurrentDirectory();
  ASSERT_TRUE(SetCurrentDirectory(temp.Path()));
  // Both paths are resolved first, as one may contain symbolic links that the other does not.
  EXPECT_EQ(std::filesystem::canonical(CurrentDirectory()), std::filesystem::canonical(temp.Path()));
  EXPECT_EQ(ReportsDirectory(), CurrentDirectory());
  EXPECT_FALSE(SetCurrentDirectory(temp / "missing"));
  // Leaves the folder before TempFolder removes it, or the process would stand in a deleted one.
  ASSERT_TRUE(SetCurrentDirectory(before));
}

}  // namespace
}  // namespace kestrune::platform
