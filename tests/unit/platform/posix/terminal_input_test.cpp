#include "platform/posix/terminal_input.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <istream>
#include <string>
#include <thread>

#include "platform/console.hpp"

namespace kestrune::platform::posix {
namespace {

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    CloseWriter();
    close(fds_[0]);
  }
  int Reader() const { return fds_[0]; }
  int Writer() const { return fds_[1]; }
  void CloseWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// The cancel flag is process-wide and never cleared by the program; each test starts clear.
class InputTest : public testing::Test {
 protected:
  void SetUp() override { CancelFlag().store(false); }
  void TearDown() override { CancelFlag().store(false); }
};

using PipeInputTest = InputTest;

TEST_F(PipeInputTest, KeysAreRawBytesAndNothingTypesAhead) {
  Pipe pipe;
  TerminalInput input(pipe.Reader(), false);
  WriteAll(pipe.Writer(), "\x1b[Aq");
  EXPECT_FALSE(input.KeyAvailable());
  EXPECT_EQ(input.ReadKey(), 27);
  EXPECT_EQ(input.ReadKey(), '[');
  EXPECT_EQ(input.ReadKey(), 'A');
  EXPECT_EQ(input.ReadKey(), 'q');
  EXPECT_FALSE(CancelFlag().load());
}

TEST_F(PipeInputTest, KeyAndLineReadsShareOneBuffer) {
  Pipe pipe;
  TerminalInput input(pipe.Reader(), false);
  InputStreamBuf buffer(input);
  std::istream in(&buffer);
  WriteAll(pipe.Writer(), "x7\nabc\n");
  EXPECT_FALSE(input.KeyAvailable());  // reads ahead into the shared buffer
  EXPECT_EQ(input.ReadKey(), 'x');
  int number = 0;
  ASSERT_TRUE(in >> number);
  EXPECT_EQ(number, 7);
  EXPECT_TRUE(input.ConsumeBufferedNewline());
  EXPECT_FALSE(input.ConsumeBufferedNewline());  // 'a' is next: left alone
  EXPECT_EQ(input.ReadKey(), 'a');
  std::string rest;
  ASSERT_TRUE(std::getline(in, rest));
  EXPECT_EQ(rest, "bc");
}

TEST_F(PipeInputTest, ConsumeBufferedNewlineNeverWaits) {
  Pipe pipe;
  TerminalInput input(pipe.Reader(), false);
  EXPECT_FALSE(input.ConsumeBufferedNewline());  // nothing typed: no wait
  WriteAll(pipe.Writer(), "\n5");
  EXPECT_TRUE(input.ConsumeBufferedNewline());
  EXPECT_EQ(input.ReadKey(), '5');
}

TEST_F(PipeInputTest, EndOfInputIsACancel) {
  struct Case {
    const char* name;
    std::function<void(TerminalInput&, std::istream&)> check;
  };
  for (const Case& c :
       {Case{"key poll", [](TerminalInput&input, std::istream&) { EXPECT_FALSE(input.KeyAvailable()); }},
        Case{"key read", [](TerminalInput&input, std::istream&) { EXPECT_EQ(input.ReadKey(), 27); }},
        Case{"line read", [](TerminalInput&, std::istream&in) {
               int number = 0;
               EXPECT_FALSE(in >> number);
             }}}) {
    CancelFlag().store(false);
    Pipe pipe;
    TerminalInput input(pipe.Reader(), false);
    InputStreamBuf buffer(input);
    std::istream in(&buffer);
    pipe.CloseWriter();
    c.check(input, in);
    EXPECT_TRUE(CancelFlag().load()) << c.name;
    EXPECT_EQ(input.ReadKey(), 27) << c.name;  // and it stays ended: no wait for a key
  }
}

TEST_F(PipeInputTest, BytesBeforeTheEndAreStillRead) {
  Pipe pipe;
  TerminalInput input(pipe.Reader(), false);
  InputStreamBuf buffer(input);
  std::istream in(&buffer);
  WriteAll(pipe.Writer(), "3");
  pipe.CloseWriter();
  int number = 0;
  EXPECT_TRUE(in >> number);
  EXPECT_EQ(number, 3);
  EXPECT_TRUE(CancelFlag().load());  // the read ran into the end behind the number
}

TEST_F(PipeInputTest, TheEndIsSeenWithAnswersLeftAndIsACancelOnceTheyAreUsed) {
  // A script's answers and then the end: a loop polling for keys learns of the end (no key can
  // come), while the prompts still get every answer before the cancel.
  Pipe pipe;
  TerminalInput input(pipe.Reader(), false);
  InputStreamBuf buffer(input);
  std::istream in(&buffer);
  WriteAll(pipe.Writer(), "1\n2\n3\n");
  pipe.CloseWriter();
  for (int poll = 0; poll < 5; ++poll) EXPECT_FALSE(input.KeyAvailable());
  EXPECT_TRUE(input.Ended());
  EXPECT_FALSE(CancelFlag().load()) << "answers are still buffered";
  for (int expected : {1, 2, 3}) {
    EXPECT_FALSE(input.KeyAvailable());
    int number = 0;
    ASSERT_TRUE(in >> number) << expected;
    EXPECT_EQ(number, expected);
  }
  EXPECT_FALSE(CancelFlag().load()) << "the last newline is still unread";
  EXPECT_TRUE(input.ConsumeBufferedNewline());
  EXPECT_FALSE(input.KeyAvailable());
  EXPECT_TRUE(CancelFlag().load()) << "nothing is left: the end is a cancel";
}

TEST_F(PipeInputTest, KeyPollsReadOnlyABoundedWayAheadOfAnEndlessSource) {
  Pipe pipe;
  TerminalInput input(pipe.Reader(), false);
  ASSERT_EQ(fcntl(pipe.Writer(), F_SETFL, O_NONBLOCK), 0);
  const std::string chunk(4096, 'y');
  bool writerBlocked = false;
  for (int round = 0; round < 200 && !writerBlocked; ++round) {  // 800 KiB offered at most
    for (int i = 0; i < 4; ++i) {
      if (write(pipe.Writer(), chunk.data(), chunk.size()) < 0) writerBlocked = true;
    }
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(input.KeyAvailable());
  }
  EXPECT_LE(input.BufferedBytes(), kMaxReadAhead + chunk.size());
  EXPECT_TRUE(writerBlocked) << "the polls kept taking what the writer offered";
  EXPECT_FALSE(input.Ended());
  EXPECT_FALSE(CancelFlag().load());
}

// A signal without SA_RESTART interrupts a blocked read; only a pending cancel makes it give up.
class InterruptTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous_);
  }
  void TearDown() override {
    sigaction(SIGUSR1, &previous_, nullptr);
    InputTest::TearDown();
  }

  // Signals `thread` every few milliseconds until `done`; then runs `after`.
  static std::thread Interrupter(pthread_t thread, std::atomic<bool>& done, int signalsBefore,
                                 std::function<void()> after) {
    return std::thread([=, &done] {
      for (int sent = 0; !done.load(); ++sent) {
        if (sent == signalsBefore) after();
        pthread_kill(thread, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

  struct sigaction previous_ {};
};

TEST_F(InterruptTest, ABlockedKeyReadGivesUpOnCancel) {
  Pipe pipe;
  TerminalInput input(pipe.Reader(), false);
  std::atomic<bool> done{false};
  std::thread interrupter = Interrupter(pthread_self(), done, 3, [] { CancelFlag().store(true); });
  const int key = input.ReadKey();
  done = true;
  interrupter.join();
  EXPECT_EQ(key, kKeyInterrupted);
}

TEST_F(InterruptTest, ABlockedLineReadGivesUpOnCancel) {
  Pipe pipe;
  TerminalInput input(pipe.Reader(), false);
  InputStreamBuf buffer(input);
  std::istream in(&buffer);
  std::atomic<bool> done{false};
  std::thread interrupter = Interrupter(pthread_self(), done, 3, [] { CancelFlag().store(true); });
  int number = 0;
  const bool read = static_cast<bool>(in >> number);
  done = true;
  interrupter.join();
  EXPECT_FALSE(read);
  // Not the end of input: a later line is still read.
  in.clear();
  WriteAll(pipe.Writer(), "8\n");
  EXPECT_TRUE(in >> number);
  EXPECT_EQ(number, 8);
}

TEST_F(InterruptTest, ASignalWithoutCancelKeepsWaiting) {
  Pipe pipe;
  TerminalInput input(pipe.Reader(), false);
  std::atomic<bool> done{false};
  const int writer = pipe.Writer();
  std::thread interrupter = Interrupter(pthread_self(), done, 10, [writer] { WriteAll(writer, "k"); });
  const int key = input.ReadKey();
  done = true;
  interrupter.join();
  EXPECT_EQ(key, 'k');
  EXPECT_FALSE(CancelFlag().load());
}

// A pseudo-terminal: the test types on the master side, the input reads the slave side.
class PtyInputTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
    InputTest::TearDown();
  }

  void Type(const std::string& bytes) { WriteAll(master_, bytes); }

  // Keys typed on the master reach the slave a moment later.
  static bool WaitForKey(TerminalInput& input) {
    for (int i = 0; i < 400; ++i) {  // guard against a hang, not a time limit
      if (input.KeyAvailable()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  tcflag_t LocalFlags() const {
    struct termios mode {};
    tcgetattr(slave_, &mode);
    return mode.c_lflag;
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PtyInputTest, EscapeSequencesBecomeOneExtendedKey) {
  TerminalInput input(slave_, true);
  EXPECT_FALSE(input.KeyAvailable());
  Type("\x1b[Ax\x1b");
  ASSERT_TRUE(WaitForKey(input));
  EXPECT_EQ(input.ReadKey(), 224);
  EXPECT_TRUE(input.KeyAvailable());  // the second code waits, whatever the terminal holds
  EXPECT_EQ(input.ReadKey(), 72);
  EXPECT_EQ(input.ReadKey(), 'x');
  EXPECT_EQ(input.ReadKey(), 27);  // nothing followed within the short wait: a lone ESC
  Type("\x1bOP");
  EXPECT_EQ(input.ReadKey(), 0);
  EXPECT_EQ(input.ReadKey(), 59);
  EXPECT_FALSE(CancelFlag().load());
}

TEST_F(PtyInputTest, EchoIsOnOnlyWhileALineIsTyped) {
  const tcflag_t original = LocalFlags();
  ASSERT_TRUE(original & ICANON);
  TerminalInput input(slave_, true);
  InputStreamBuf buffer(input);
  std::istream in(&buffer);

  EXPECT_FALSE(input.KeyAvailable());
  EXPECT_EQ(input.CurrentMode(), TerminalInput::Mode::Key);
  const tcflag_t keyMode = LocalFlags();
  EXPECT_FALSE(keyMode & ICANON);
  EXPECT_FALSE(keyMode & ECHO);
  EXPECT_TRUE(keyMode & ISIG);  // Ctrl+C still raises SIGINT

  Type("a42\n");
  ASSERT_TRUE(WaitForKey(input));
  EXPECT_EQ(input.ReadKey(), 'a');
  int number = 0;
  ASSERT_TRUE(in >> number);  // the rest of what was typed, read once
  EXPECT_EQ(number, 42);
  EXPECT_TRUE(input.ConsumeBufferedNewline());

  // While a line is awaited the terminal edits and echoes it; once it is in, echo is off again,
  // so that what is typed while the program acts on the answer does not show.
  std::thread reader([&] { (void)(in >> number); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((LocalFlags() & (ICANON | ECHO)) != (ICANON | ECHO) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(LocalFlags() & (ICANON | ECHO), tcflag_t{ICANON | ECHO}) << "no line mode while a line is read";
  Type("17\n");
  reader.join();
  EXPECT_EQ(number, 17);
  EXPECT_EQ(input.CurrentMode(), TerminalInput::Mode::Key);
  EXPECT_FALSE(LocalFlags() & ICANON);
  EXPECT_FALSE(LocalFlags() & ECHO);
  EXPECT_TRUE(input.KeyAvailable());  // the newline left behind is a key
  EXPECT_EQ(input.ReadKey(), '\n');
}

TEST_F(PtyInputTest, AHangUpEndsTheInput) {
  TerminalInput input(slave_, true);
  EXPECT_FALSE(input.KeyAvailable());
  close(master_);
  master_ = -1;
  EXPECT_EQ(input.ReadKey(), 27);
  EXPECT_TRUE(CancelFlag().load());
}

}  // namespace
}  // namespace kestrune::platform::posix
