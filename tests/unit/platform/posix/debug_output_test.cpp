/*
 * Checks that the debug calls write to standard error only when KESTRUNE_DEBUG is set. The helper
 * points the descriptor at a temporary file, makes both calls, restores the descriptor and returns
 * the file's text.
 */
#include "platform/debug.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "temp_folder.hpp"

namespace kestrune::platform {
namespace {

// What the calls wrote to standard error, with KESTRUNE_DEBUG set or not.
std::string StandardErrorOf(bool debugEnabled) {
  test::TempFolder temp;
  const std::string path = temp / "stderr";
  // Text buffered earlier must leave before the switch, or it would land in the file.
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, STDERR_FILENO);
  close(file);
  if (debugEnabled) {
    setenv("KESTRUNE_DEBUG", "1", 1);
  } else {
    unsetenv("KESTRUNE_DEBUG");
  }
  DebugOutput("C2 probe: mode 1\n");
  DebugPrintf("READ CD at LBA %d: sense %02X\n", 1234, 0x05);
  unsetenv("KESTRUNE_DEBUG");
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::stringstream content;
  // An empty file sets failbit on content, yet str() still gives "".
  content << std::ifstream(path).rdbuf();
  return content.str();
}

TEST(DebugOutput, WritesToStandardErrorOnlyWhenAskedFor) {
  EXPECT_EQ(StandardErrorOf(false), "");
  EXPECT_EQ(StandardErrorOf(true), "C2 probe: mode 1\nREAD CD at LBA 1234: sense 05\n");
}

}  // namespace
}  // namespace kestrune::platform
