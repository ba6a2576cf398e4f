/*
 * Checks the command line parser on argument lists and the usage text on the words it must
 * contain. Parsing returns a record with an error text and the options; an empty error means the
 * options can be used, and the tests look at them in that case only. No drive or file is opened by
 * the tests themselves, so the paths are plain strings that need not exist.
 */
#include "app/options.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace kestrune::app {
namespace {

// Drives are expected in the order given, with demo and file drives mixed, and a repeated --demo
// counts once. A value may follow as the next argument or after an equals sign; an empty one is
// treated like a missing one.
TEST(CommandLine, OptionsAndErrors) {
  const struct {
    std::vector<std::string_view> args;
    bool help;
    std::vector<std::string> drives;  // "demo" or the path
    std::string error;
  } cases[] = {
      {{}, false, {}, ""},
      {{"--help"}, true, {}, ""},
      {{"--demo"}, false, {"demo"}, ""},
      {{"--demo", "--demo"}, false, {"demo"}, ""},
      {{"--virtual-drive", "a.json", "--demo", "--virtual-drive=b.cue"},
       false,
       {"a.json", "demo", "b.cue"},
       ""},
      {{"--virtual-drive"}, false, {}, "option --virtual-drive needs a FILE"},
      {{"--virtual-drive="}, false, {}, "option --virtual-drive needs a FILE"},
      {{"--frobnicate"}, false, {}, "unknown option '--frobnicate'"},
      {{"disc.json"}, false, {}, "unexpected argument 'disc.json'"},
  };
  for (const auto& c : cases) {
    const OptionsResult result = ParseOptions(c.args);
    EXPECT_EQ(result.error, c.error);
    // For a rejected command line just the message is compared; the options beside it are not
    // looked at.
    if (!c.error.empty()) continue;
    EXPECT_EQ(result.options.showHelp, c.help);
    std::vector<std::string> drives;
    // Turns each drive into one string, so the kind, the path and the order are compared in one
    // step.
    for (const auto& d : result.options.virtualDrives) drives.push_back(d.demo ? "demo" : d.path);
    EXPECT_EQ(drives, c.drives);
  }
}

// Unlike --virtual-drive, this option may not be repeated, even with another file, and it excludes
// --verify. Both forms of giving the value must lead to the same result.
TEST(CommandLine, CheckLogTakesOneFile) {
  const struct {
    std::vector<std::string_view> args;
    std::string file;
    std::string error;
  } cases[] = {
      {{"--check-log", "a_rip.log"}, "a_rip.log", ""},
      {{"--check-log=b_rip.log"}, "b_rip.log", ""},
      {{"--check-log"}, "", "option --check-log needs a FILE"},
      {{"--check-log="}, "", "option --check-log needs a FILE"},
      {{"--check-log", "a", "--check-log", "b"}, "", "option --check-log is given more than once"},
      {{"--check-log", "a", "--verify", "b.cue"},
       "",
       "options --verify and --check-log cannot be given together"},
  };
  for (const auto& c : cases) {
    const OptionsResult result = ParseOptions(c.args);
    // The number of arguments is added to a failure message to help tell the rows apart.
    EXPECT_EQ(result.error, c.error) << c.args.size();
    if (c.error.empty()) {
      EXPECT_EQ(result.options.checkLog, c.file);
    }
  }
}

TEST(CommandLine, UsageNamesEveryOptionAndEnvironmentVariable) {
  std::ostringstream out;
  PrintUsage(out);
  for (const char* word :
       {"--demo", "--virtual-drive FILE", "--verify FILE.cue", "--check-log FILE", "--help", "scan c2",
        "check CHECK", "info", "drives", "--version", "kestrune(1)", "--release N|MBID", "--name TEMPLATE",
        "{base} {album} {artist} {albumartist}", "{date} {year} {track} {title} {disc}"}) {
    // The words are matched as written, so the placeholders must keep their order and their split
    // into two groups, each on one line of the usage text.
    EXPECT_NE(out.str().find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace kestrune::app
