// Where the settings live and how their file is read and replaced on Linux.
#include "platform/config_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "temp_folder.hpp"

namespace kestrune::platform {
namespace {

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The name is kept as a bare pointer, so it must outlive the object; the tests here pass string
  // literals.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before anything changes, since the pointer from getenv may no longer
    // be valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      // Unset and empty are different states: nullopt comes here, while "" sets an empty variable.
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly over a value set in between.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Stays nullopt when the variable did not exist, which tells the destructor to unset it instead
  // of leaving an empty one behind.
  std::optional<std::string> old_;
};

// A file that cannot be opened reads as an empty string, so callers compare with non-empty
// content.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ConfigFolder, FollowsXdgConfigHomeWhenAbsoluteElseTheHomeFolder) {
  const struct {
    std::optional<std::string> xdg;
    std::string expected;
  } cases[] = {
      {"/srv/settings", "/srv/settings/kestrune"},
      {"relative/settings", "/home/someone/.config/kestrune"},  // the XDG rule: relative is ignored
      {"", "/home/someone/.config/kestrune"},
      {std::nullopt, "/home/someone/.config/kestrune"},
  };
  // HOME is fixed for the whole loop, so the three fallback rows have a known result whoever runs
  // the test.
  const ScopedEnv home("HOME", "/home/someone");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)"));
    // Declared inside the loop, so each row's value is undone before the next row sets its own.
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(ConfigFolder(), c.expected);
  }
}

TEST(ReadSmallFile, RefusesLinksSpecialFilesAndLargeFilesWithoutWaiting) {
  test::TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  std::ofstream(folder / "good") << "{}";
  // One byte over the limit of 100 passed below, so an off-by-one in the size check would show.
  std::ofstream(folder / "large") << std::string(101, 'x');
  ASSERT_EQ(symlink((folder / "good").c_str(), (folder / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);  // opening it blocking would wait for a writer
  std::filesystem::create_directory(folder / "folder");
  const struct {
    const char* name;
    SmallFileRead::Status status;
    const char* reason;
  } cases[] = {
      {"good", SmallFileRead::Status::Read, ""},
      {"missing", SmallFileRead::Status::Missing, ""},
      {"large", SmallFileRead::Status::Refused, "is larger than 100 bytes"},
      {"link", SmallFileRead::Status::Refused, "is a symbolic link"},
      {"fifo", SmallFileRead::Status::Refused, "is not a regular file"},
      {"folder", SmallFileRead::Status::Refused, "is not a regular file"},
  };
  // The reason is empty for a missing file as well as for a good one: absence is a state of its
  // own, not a refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SmallFileRead read = ReadSmallFile(folder / c.name, 100);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.reason, c.reason);
    // Text comes back only with status Read; the large file, for instance, must not deliver its
    // first 100 bytes.
    EXPECT_EQ(read.text, c.status == SmallFileRead::Status::Read ? "{}" : "");
  }
}

TEST(WriteFileAtomically, ReplacesTheFileAndNeverWritesThroughALink) {
  test::TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  std::string reason;
  ASSERT_TRUE(WriteFileAtomically(folder / "config.json", "first", reason)) << reason;
  // The second call meets the file made by the first, so this is the replacing case.
  ASSERT_TRUE(WriteFileAtomically(folder / "config.json", "second", reason)) << reason;
  EXPECT_EQ(ReadAll(folder / "config.json"), "second");
  struct stat info {};
  ASSERT_EQ(stat((folder / "config.json").c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the settings are the user's own";

  // A link in the final name's place is replaced itself; the file it pointed to stays as it was.
  std::ofstream(folder / "target") << "keep";
  ASSERT_EQ(symlink((folder / "target").c_str(), (folder / "linked.json").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomically(folder / "linked.json", "new", reason)) << reason;
  EXPECT_EQ(ReadAll(folder / "target"), "keep");
  // Together with the check of the target, this shows that the link was replaced by a regular file
  // and not followed.
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "linked.json"));
  EXPECT_EQ(ReadAll(folder / "linked.json"), "new");

  // A folder that cannot be written: the reason, and nothing left behind.
  EXPECT_FALSE(WriteFileAtomically(folder / "missing/config.json", "x", reason));
  EXPECT_NE(reason.find("cannot create"), std::string::npos) << reason;
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    (void)entry;
    ++entries;
  }
  // The three are config.json, target and linked.json. A leftover temporary file from any of the
  // writes, or a created "missing" folder, would make it four.
  EXPECT_EQ(entries, 3u) << "no temporary file stays";
}

}  // namespace
}  // namespace kestrune::platform
