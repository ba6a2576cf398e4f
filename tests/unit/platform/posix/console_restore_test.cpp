// The terminal's mode is put back however the program ends: run a child on a pseudo-terminal,
// let it switch to key mode, end it one way or another, and look at the terminal afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "platform/console.hpp"

namespace kestrune::platform {
namespace {

enum class Ending { Exit, Terminate, Segfault, Abort, CtrlC };

struct EndingCase {
  const char* name;
  Ending ending;
  int exitCode;      // when the child exits
  int fatalSignal;   // when a signal ends it (0: it exits)
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

[[noreturn]] void RunChild(int slave, Ending ending) {
  const struct rlimit noCore {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // the fatal endings are meant; no core file for them
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  if (slave > 2) close(slave);
  SetupConsole();
  (void)KeyAvailable();  // key mode: no echo, not canonical
  if (write(1, "K", 1) != 1) _exit(90);
  const int key = ReadKey();  // waits for the parent's go (or its Ctrl+C)
  switch (ending) {
    case Ending::Exit: std::exit(0);
    case Ending::Terminate: std::terminate();
    case Ending::Segfault: std::raise(SIGSEGV); break;
    case Ending::Abort: std::abort();
    case Ending::CtrlC: std::exit(CancelFlag().load() && key == 3 ? 0 : 91);
  }
  _exit(92);
}

bool WaitForOutput(int master, char wanted) {
  for (int i = 0; i < 200; ++i) {  // guard against a hang
    struct pollfd entry {master, POLLIN, 0};
    if (poll(&entry, 1, 50) > 0) {
      char byte = 0;
      if (read(master, &byte, 1) != 1) return false;
      if (byte == wanted) return true;
    }
  }
  return false;
}

class ConsoleRestoreTest : public testing::TestWithParam<EndingCase> {};

TEST_P(ConsoleRestoreTest, PutsTheTerminalBack) {
  const EndingCase& c = GetParam();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios before {};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(master);
    RunChild(slave, c.ending);
  }

  ASSERT_TRUE(WaitForOutput(master, 'K'));
  struct termios during {};
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & ICANON);
  EXPECT_FALSE(during.c_lflag & ECHO);

  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 400 && ended == 0; ++i) {  // guard against a hang
    // Ctrl+C again and again: a SIGINT that lands before the child blocks in read() is not lost,
    // but only one that lands during it shows the interrupted read.
    if (c.ending == Ending::CtrlC || i == 0) {
      ASSERT_EQ(write(master, c.ending == Ending::CtrlC ? "\x03" : "g", 1), 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ended = waitpid(child, &status, WNOHANG);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child did not end";
  }
  if (c.fatalSignal != 0) {
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.fatalSignal);
  } else {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
  }
  struct termios after {};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  close(master);
  close(slave);
}

INSTANTIATE_TEST_SUITE_P(Endings, ConsoleRestoreTest,
                         testing::Values(EndingCase{"Exit", Ending::Exit, 0, 0},
                                         EndingCase{"Terminate", Ending::Terminate, 0, SIGABRT},
                                         EndingCase{"Segfault", Ending::Segfault, 0, SIGSEGV},
                                         EndingCase{"Abort", Ending::Abort, 0, SIGABRT},
                                         EndingCase{"CtrlC", Ending::CtrlC, 0, 0}),
                         [](const testing::TestParamInfo<EndingCase>& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace kestrune::platform
