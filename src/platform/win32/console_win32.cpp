// The Windows console: virtual-terminal output, UTF-8, the 16-colour attributes, the title, the
// console control handler and the keyboard (_kbhit/_getch).
#include <conio.h>
#include <io.h>
#include <windows.h>
// windows.h maps these names to their W/A forms; here they are this room's own functions.
#undef SetConsoleTitle

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "platform/console.hpp"
#include "platform/plain_output.hpp"
#include "platform/win32/win_text.hpp"

namespace kestrune::platform {

namespace {

DWORD originalOutputMode = 0;
bool haveOutputMode = false;
UINT originalOutputCodePage = 0;
// The end of redirected input has been seen: a pipe whose writer has gone, a file read to its
// end, or the end met by a read. Answers read before it may still wait in std::cin's buffer.
std::atomic<bool> redirectedInputEnded{false};

HANDLE OutputHandle() {
  return GetStdHandle(STD_OUTPUT_HANDLE);
}
HANDLE InputHandle() {
  return GetStdHandle(STD_INPUT_HANDLE);
}

bool IsConsoleInput() {
  DWORD mode = 0;
  return GetConsoleMode(InputHandle(), &mode) != 0;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    CancelFlag().exchange(true);
    return TRUE;  // handled: the process keeps running and the loops stop at their next check
  }
  return FALSE;
}

void SetConsoleFont() {
  CONSOLE_FONT_INFOEX font{};
  font.cbSize = sizeof font;
  font.nFont = 0;
  font.dwFontSize.X = 0;
  font.dwFontSize.Y = 20;
  font.FontFamily = FF_DONTCARE;
  font.FontWeight = FW_NORMAL;
  wcscpy_s(font.FaceName, L"Cascadia Mono");
  SetCurrentConsoleFontEx(OutputHandle(), FALSE, &font);
}

void SetWindowAndBuffer() {
  // Shrink the window first: the buffer cannot become smaller than the window showing it.
  SMALL_RECT tiny{0, 0, 1, 1};
  SetConsoleWindowInfo(OutputHandle(), TRUE, &tiny);
  SetConsoleScreenBufferSize(OutputHandle(), COORD{110, 300});
  SMALL_RECT window{0, 0, 109, 37};
  SetConsoleWindowInfo(OutputHandle(), TRUE, &window);
}

void CentreWindow() {
  HWND window = GetConsoleWindow();
  if (window == nullptr) return;
  if (HWND owner = GetAncestor(window, GA_ROOTOWNER)) window = owner;
  RECT work{};
  RECT frame{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(window, &frame)) return;
  const LONG width = frame.right - frame.left;
  const LONG height = frame.bottom - frame.top;
  const LONG x = work.left + ((work.right - work.left) - width) / 2;
  const LONG y = work.top + ((work.bottom - work.top) - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Forwards to the C run time's buffer behind std::cin and turns its end into a cancel; the
// console's own input buffer is what _kbhit/_getch and the line reads share on Windows.
class CancelAtEndBuf final : public std::streambuf {
 public:
  explicit CancelAtEndBuf(std::streambuf* inner) : inner_(inner) {}

 protected:
  int_type underflow() override { return Seen(inner_->sgetc()); }
  int_type uflow() override { return Seen(inner_->sbumpc()); }
  int_type pbackfail(int_type c) override {
    return traits_type::eq_int_type(c, traits_type::eof()) ? inner_->sungetc()
                                                           : inner_->sputbackc(traits_type::to_char_type(c));
  }
  std::streamsize showmanyc() override { return inner_->in_avail(); }

 private:
  int_type Seen(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      redirectedInputEnded.store(true);
      CancelFlag().store(true);
    }
    return c;
  }
  std::streambuf* inner_;
};

// No more bytes will come from the redirected input's source (what the C run time has already
// read may still be buffered).
bool SourceExhausted(HANDLE input) {
  switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      return !PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) &&
             GetLastError() == ERROR_BROKEN_PIPE;
    }
    case FILE_TYPE_DISK: {
      LARGE_INTEGER position{};
      LARGE_INTEGER size{};
      return SetFilePointerEx(input, LARGE_INTEGER{}, &position, FILE_CURRENT) &&
             GetFileSizeEx(input, &size) && position.QuadPart >= size.QuadPart;
    }
    default:
      return false;
  }
}

// The source holds bytes that a read takes at once, without waiting.
bool BytesWaiting(HANDLE input) {
  switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      return PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) && available > 0;
    }
    case FILE_TYPE_DISK:
      return !SourceExhausted(input);
    default:
      return false;
  }
}

// Looks for the end of redirected input without waiting. Bytes still in a pipe are taken into
// std::cin's buffer first (nothing else reads them while a loop polls for keys), so that the
// writer's end shows even when a script's answers are left unread.
void LookForRedirectedEnd() {
  std::streambuf* buffer = std::cin.rdbuf();
  if (buffer == nullptr || redirectedInputEnded.load()) return;
  const HANDLE input = InputHandle();
  if (buffer->in_avail() <= 0 && BytesWaiting(input)) (void)buffer->sgetc();
  if (SourceExhausted(input)) redirectedInputEnded.store(true);
}

}  // namespace

void SetupConsole() {
  static std::once_flag once;
  std::call_once(once, [] {
    HANDLE output = OutputHandle();
    if (output != nullptr && output != INVALID_HANDLE_VALUE) {
      DWORD mode = 0;
      if (GetConsoleMode(output, &mode)) {
        originalOutputMode = mode;
        haveOutputMode = true;
        SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
      }
    }
    {
      DWORD errorMode = 0;
      DWORD outputMode = 0;
      InstallOutputFilters(GetConsoleMode(OutputHandle(), &outputMode) != 0,
                           GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &errorMode) != 0);
    }
    originalOutputCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleFont();
    SetWindowAndBuffer();
    std::atexit([] { RestoreConsole(); });
    InstallInputBuffer();
    InstallCancelHandler();
    Sleep(100);  // let the console settle at its new size before measuring it
    CentreWindow();
  });
}

void RestoreConsole() {
  std::fflush(stdout);
  if (haveOutputMode) SetConsoleMode(OutputHandle(), originalOutputMode);
  if (originalOutputCodePage != 0) SetConsoleOutputCP(originalOutputCodePage);
}

void SetConsoleTitle(std::string_view title) {
  SetConsoleTitleW(win32::Widen(std::string(title)).c_str());
}

void SetTextAttribute(uint16_t attribute) {
  std::cout.flush();  // the attribute applies from here on: earlier text must be out first
  SetConsoleTextAttribute(OutputHandle(), attribute);
}

void InstallCancelHandler() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(OnConsoleControl, TRUE); });
}

bool KeyAvailable() {
  std::cout.flush();
  if (IsConsoleInput()) return _kbhit() != 0;
  // Redirected input: nothing types ahead; the bytes are answers for the line reads. The end is
  // looked for on every poll (InputEnded()); it is a cancel once no answer is left buffered.
  LookForRedirectedEnd();
  std::streambuf* buffer = std::cin.rdbuf();
  if (redirectedInputEnded.load() && (buffer == nullptr || buffer->in_avail() <= 0)) CancelFlag().store(true);
  return false;
}

int ReadKey() {
  std::cout.flush();
  if (IsConsoleInput()) return _getch();
  const auto byte = std::cin.rdbuf()->sbumpc();  // the same buffer the line reads use
  if (std::char_traits<char>::eq_int_type(byte, std::char_traits<char>::eof())) {
    CancelFlag().store(true);
    return 27;
  }
  return static_cast<unsigned char>(std::char_traits<char>::to_char_type(byte));
}

void InstallInputBuffer() {
  static CancelAtEndBuf* const buffer = [] {
    auto* created = new CancelAtEndBuf(std::cin.rdbuf());  // behind std::cin for good
    std::cin.rdbuf(created);
    return created;
  }();
  (void)buffer;
}

bool ConsumeBufferedNewline() {
  std::streambuf* input = std::cin.rdbuf();
  if (input == nullptr || input->in_avail() <= 0 || input->sgetc() != '\n') return false;
  input->sbumpc();
  return true;
}

bool InputIsTerminal() {
  return IsConsoleInput();
}

bool InputEnded() {
  return !IsConsoleInput() && redirectedInputEnded.load();
}

// Console close, logoff and shutdown events are left to the system, which ends the process; no
// termination signal is ever recorded here.
void EndForTerminationSignal() {
  RestoreConsole();
  ExitProcess(1);
}

int ConsoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 0;
}

}  // namespace kestrune::platform
