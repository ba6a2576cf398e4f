// The program driven by a script: answers from a pipe, output to a file and standard error apart.
// The run must end as a terminal run ends: exit code 0, every line written, nothing on standard
// error (a sanitizer report at exit lands there), and the save on disk.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

class ScriptedRun : public ProgramTest {
 protected:
  static std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

TEST_F(ScriptedRun, MenuCopyAndExitWithOutputToAFileEndCleanly) {
  const struct {
    const char* name;
    std::string answers;  // printf format, after the fixture's start-up
    const char* lastLine;
    const char* saved;  // a file the run must leave, "" for none
  } cases[] = {
      {"the help and exit", "18\\nx19\\n", "Goodbye!", ""},
      // Speed max, subchannel, pregaps in the image, abort on error, burst, no offset
      // correction, no cache defeat, the folder (the album names the files), no per-track files,
      // a key, exit.
      {"a burst copy and exit",
       "1\\n1\\n1\\n1\\n1\\n2\\n3\\n2\\n" + (workDir_ / "copy").string() + "\\n0\\nx19\\n", "Goodbye!",
       "copy/The Virtuals - Night Songs.bin"},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(workDir_ / "copy");
    const std::filesystem::path out = workDir_ / "out.txt";
    const std::filesystem::path err = workDir_ / "err.txt";
    const std::string command = "printf '" + c.answers + "' | '" + ProgramPath() + "' --virtual-drive '" +
                                E2eFixture("album-with-cd-text.json") + "' >'" + out.string() + "' 2>'" +
                                err.string() + "'";
    PtySession session;
    ASSERT_TRUE(session.Spawn({"/bin/sh", "-c", command}, {}, workDir_.string())) << c.name;
    const std::optional<int> code = session.WaitExit();
    const std::string text = ReadAll(out);
    EXPECT_EQ(code, std::optional<int>(0)) << c.name << "\n---- output ----\n" << text;
    EXPECT_NE(text.find(c.lastLine), std::string::npos) << c.name << "\n---- output ----\n" << text;
    EXPECT_EQ(text.find("Please type a number"), std::string::npos) << c.name << ": an answer went astray";
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << c.name << ": terminal sequences in a file";
    EXPECT_EQ(ReadAll(err), "") << c.name << ": standard error";
    if (c.saved[0] != '\0') {
      EXPECT_TRUE(std::filesystem::exists(workDir_ / c.saved)) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrune::test
