#include "app/options.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace kestrune::app {
namespace {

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
    if (!c.error.empty()) continue;
    EXPECT_EQ(result.options.showHelp, c.help);
    std::vector<std::string> drives;
    for (const auto& d : result.options.virtualDrives) drives.push_back(d.demo ? "demo" : d.path);
    EXPECT_EQ(drives, c.drives);
  }
}

TEST(CommandLine, UsageNamesEveryOptionAndEnvironmentVariable) {
  std::ostringstream out;
  PrintUsage(out);
  for (const char* word :
       {"--demo", "--virtual-drive FILE", "--help", "KESTRUNE_DEBUG", "KESTRUNE_ACCURATERIP_URL"}) {
    EXPECT_NE(out.str().find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace kestrune::app
