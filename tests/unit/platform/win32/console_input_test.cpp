// Standard input on Windows: the bytes of a pipe (a script's answers) and of a console (typed,
// read as UTF-16) in the one buffer the key reads and the line reads share.
#include "platform/win32/console_input.hpp"

#include <gtest/gtest.h>

#include <istream>
#include <string>
#include <thread>

#include "platform/console.hpp"

namespace kestrune::platform::win32 {
namespace {

class Pipe {
 public:
  Pipe() { CreatePipe(&read_, &write_, nullptr, 0); }
  ~Pipe() {
    CloseWriter();
    if (read_ != nullptr) CloseHandle(read_);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  HANDLE Reader() const { return read_; }
  void Write(const std::string& bytes) {
    DWORD written = 0;
    WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  void CloseWriter() {
    if (write_ != nullptr) CloseHandle(write_);
    write_ = nullptr;
  }

 private:
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

class PipedInput : public testing::Test {
 protected:
  void SetUp() override { CancelFlag().store(false); }
  void TearDown() override { CancelFlag().store(false); }
};

// The copy workflow reads a number, drops the newline of its answer, then reads the path as a
// line: the newline must be seen as buffered, or the path prompt gets an empty line.
TEST_F(PipedInput, ANumberAnswersNewlineIsDroppedAndThePathLineFollowsWhole) {
  Pipe pipe;
  const std::string path = "Z:\\tmp\\Mein \xc3\x96rdner mit Leerzeichen\\";
  pipe.Write("2\n" + path + "\n");
  ConsoleInput input(pipe.Reader());
  ASSERT_FALSE(input.IsConsole());
  ConsoleInputBuf buffer(input);
  std::istream in(&buffer);
  int number = 0;
  ASSERT_TRUE(in >> number);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(buffer.in_avail(), static_cast<std::streamsize>(path.size() + 2))
      << "every buffered byte is counted";
  EXPECT_TRUE(input.ConsumeBufferedNewline());
  EXPECT_FALSE(input.ConsumeBufferedNewline()) << "only one newline belongs to the answer";
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, path);
  EXPECT_FALSE(CancelFlag().load());
}

TEST_F(PipedInput, TheNewlineStillInThePipeIsDroppedWithoutWaiting) {
  Pipe pipe;
  pipe.Write("5");
  ConsoleInput input(pipe.Reader());
  ConsoleInputBuf buffer(input);
  std::istream in(&buffer);
  EXPECT_EQ(in.get(), '5');
  EXPECT_FALSE(input.ConsumeBufferedNewline()) << "nothing is there yet, and nothing waits for it";
  pipe.Write("\nrest\n");
  EXPECT_TRUE(input.ConsumeBufferedNewline());
  EXPECT_EQ(in.get(), 'r');
}

TEST_F(PipedInput, KeysReadTheSameBytesAndTheEndIsACancel) {
  Pipe pipe;
  pipe.Write("x1\n");
  ConsoleInput input(pipe.Reader());
  EXPECT_FALSE(input.KeyAvailable()) << "nothing types ahead on a pipe";
  EXPECT_EQ(input.ReadKey(), 'x');
  EXPECT_EQ(input.TakeLineByte(), '1');
  EXPECT_EQ(input.ReadKey(), '\n');
  EXPECT_FALSE(input.Ended());
  EXPECT_FALSE(CancelFlag().load());
  pipe.CloseWriter();
  EXPECT_FALSE(input.KeyAvailable());
  EXPECT_TRUE(input.Ended());
  EXPECT_TRUE(CancelFlag().load()) << "the end of input with nothing left is a cancel";
  EXPECT_EQ(input.ReadKey(), 27);
  EXPECT_EQ(input.PeekLineByte(), -1);
}

// A console fed with key events as a keyboard would: the one the test runs in (Wine gives one on
// a terminal; CTest runs these tests so), else one of its own where the system can make one.
class OwnConsole : public testing::Test {
 protected:
  void SetUp() override {
    CancelFlag().store(false);
    if (!OpenInput()) {
      FreeConsole();
      allocated_ = AllocConsole() != 0;
      if (!allocated_) GTEST_SKIP() << "no console can be created here";
      if (!OpenInput()) GTEST_SKIP() << "the console has no input";
    }
    GetConsoleMode(input_, &originalMode_);
    SetConsoleMode(input_, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    FlushConsoleInputBuffer(input_);
  }
  void TearDown() override {
    if (input_ != INVALID_HANDLE_VALUE) {
      FlushConsoleInputBuffer(input_);
      SetConsoleMode(input_, originalMode_);
      CloseHandle(input_);
    }
    if (allocated_) FreeConsole();
    CancelFlag().store(false);
  }

  bool OpenInput() {
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (input_ != INVALID_HANDLE_VALUE && GetConsoleMode(input_, &mode)) return true;
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    input_ = INVALID_HANDLE_VALUE;
    return false;
  }

  void Type(const std::wstring& text, DWORD controlKeys = 0) {
    for (const wchar_t c : text) {
      INPUT_RECORD records[2] = {};
      for (int i = 0; i < 2; ++i) {
        records[i].EventType = KEY_EVENT;
        records[i].Event.KeyEvent.bKeyDown = i == 0;
        records[i].Event.KeyEvent.wRepeatCount = 1;
        records[i].Event.KeyEvent.uChar.UnicodeChar = c;
        records[i].Event.KeyEvent.wVirtualKeyCode = c == L'\r'     ? VK_RETURN
                                                    : c == L'\x1b' ? VK_ESCAPE
                                                    : c == L'\b'   ? VK_BACK
                                                                   : 0;
        records[i].Event.KeyEvent.dwControlKeyState = controlKeys;
      }
      DWORD written = 0;
      WriteConsoleInputW(input_, records, 2, &written);
    }
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  DWORD originalMode_ = 0;
  bool allocated_ = false;
};

TEST_F(OwnConsole, ATypedLineArrivesAsUtf8WithoutItsCarriageReturn) {
  ConsoleInput input(input_);
  ASSERT_TRUE(input.IsConsole());
  ConsoleInputBuf buffer(input);
  std::istream in(&buffer);
  Type(L"3\r");
  int number = 0;
  ASSERT_TRUE(in >> number);
  EXPECT_EQ(number, 3);
  EXPECT_TRUE(input.ConsumeBufferedNewline()) << "the Enter of the answer is buffered as one newline";
  Type(L"C:\\M\u00fcsik\\Caf\u00e9 \u00c5lbum \u266b\r");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "C:\\M\xc3\xbcsik\\Caf\xc3\xa9 \xc3\x85lbum \xe2\x99\xab");
  EXPECT_FALSE(CancelFlag().load());
}

// The answer is edited and ended here, key by key: Backspace takes back a character (both halves of
// one beyond the Basic Multilingual Plane), keys without a character are no part of it, and ESC
// cancels the answer, as on a terminal (the console's own line mode would erase the line instead).
TEST_F(OwnConsole, ATypedAnswerIsEditedKeyByKeyAndEscCancelsIt) {
  {
    ConsoleInput input(input_);
    ConsoleInputBuf buffer(input);
    std::istream in(&buffer);
    Type(L"C:\\Rips\\x\b\U0001F3B5\b\u00c4\r");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "C:\\Rips\\\xc3\x84");
    EXPECT_FALSE(CancelFlag().load());
  }
  {
    // A character typed as Alt and its number-pad code arrives with the Alt key's release.
    ConsoleInput input(input_);
    ConsoleInputBuf buffer(input);
    std::istream in(&buffer);
    INPUT_RECORD altUp{};
    altUp.EventType = KEY_EVENT;
    altUp.Event.KeyEvent.bKeyDown = FALSE;
    altUp.Event.KeyEvent.wRepeatCount = 1;
    altUp.Event.KeyEvent.wVirtualKeyCode = VK_MENU;
    altUp.Event.KeyEvent.uChar.UnicodeChar = L'\u00df';
    DWORD written = 0;
    WriteConsoleInputW(input_, &altUp, 1, &written);
    Type(L"\r");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "\xc3\x9f");
  }
  {
    ConsoleInput input(input_);
    ConsoleInputBuf buffer(input);
    std::istream in(&buffer);
    Type(L"D:\\half typed");
    Type(L"\x1b");
    Type(L"ignored\r");
    std::string line;
    EXPECT_FALSE(std::getline(in, line)) << "read: " << line;
    EXPECT_TRUE(CancelFlag().load()) << "ESC in a typed answer is a cancel";
    EXPECT_EQ(input.BufferedBytes(), 0u) << "nothing of the cancelled answer is kept";
  }
}

// QuickEdit, where the user has it, is off while the program works (it polls for keys: a click
// would hold its output and the work) and on again while it waits for an answer.
TEST_F(OwnConsole, QuickEditIsOffWhileTheProgramWorksAndOnForAnAnswer) {
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(input_, &mode));
  ASSERT_TRUE(SetConsoleMode(input_, mode | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS));
  ConsoleInput input(input_);
  auto quickEdit = [this] {
    DWORD now = 0;
    GetConsoleMode(input_, &now);
    return (now & ENABLE_QUICK_EDIT_MODE) != 0;
  };
  EXPECT_FALSE(input.KeyAvailable());
  EXPECT_FALSE(quickEdit()) << "off during the work";
  ConsoleInputBuf buffer(input);
  std::istream in(&buffer);
  Type(L"7\r");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "7");
  EXPECT_TRUE(quickEdit()) << "on for the answer";
}

TEST_F(OwnConsole, CtrlCReadAsAKeyIsACancel) {
  ConsoleInput input(input_);
  // Ctrl+C is typed while the key read waits with the console's control processing off, as a
  // user presses it; typed earlier, a console host may take it for the control event instead.
  std::thread typist([this] {
    for (int waited = 0; waited < 10000; waited += 5) {
      DWORD mode = 1;
      if (GetConsoleMode(input_, &mode) && (mode & ENABLE_PROCESSED_INPUT) == 0) break;
      Sleep(5);
    }
    Type(std::wstring(1, L'\x03'), LEFT_CTRL_PRESSED);
  });
  EXPECT_EQ(input.ReadKey(), 3);
  typist.join();
  EXPECT_TRUE(CancelFlag().load());
}

}  // namespace
}  // namespace kestrune::platform::win32
