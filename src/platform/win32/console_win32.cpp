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
#include "platform/way_out.hpp"
#include "platform/win32/console_events.hpp"
#include "platform/win32/console_input.hpp"
#include "platform/win32/console_output.hpp"
#include "platform/win32/console_settings.hpp"
#include "platform/win32/win_text.hpp"

namespace kestrune::platform {

namespace {

HANDLE OutputHandle() {
  return GetStdHandle(STD_OUTPUT_HANDLE);
}
HANDLE InputHandle() {
  return GetStdHandle(STD_INPUT_HANDLE);
}

win32::ConsoleInput& Input() {
  static win32::ConsoleInput* const input = new win32::ConsoleInput(InputHandle());  // for the whole run
  return *input;
}

win32::ConsoleEventCalls EventCalls() {
  return {win32::CancelConsoleRead, [](DWORD ms) { Sleep(ms); }};
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  return win32::OnConsoleEvent(event, EventCalls());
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

// What SetupConsole changes of the console, put back at every exit.
win32::ConsoleSettings& Settings() {
  static win32::ConsoleSettings* const settings =
      new win32::ConsoleSettings(win32::ConsoleCalls{}, OutputHandle(), InputHandle());  // for the whole run
  return *settings;
}

void InstallOutputBuffers(bool translateColours) {
  static win32::ConsoleOutputBuf* const out = new win32::ConsoleOutputBuf(OutputHandle(), translateColours);
  static win32::ConsoleOutputBuf* const err =
      new win32::ConsoleOutputBuf(GetStdHandle(STD_ERROR_HANDLE), translateColours);
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  std::cerr.setf(std::ios::unitbuf);
  // Escape sequences are dropped for what is not a console (a file, a pipe), as on Linux.
  InstallOutputFilters(out->IsConsole(), err->IsConsole());
}

}  // namespace

void SetupConsole() {
  static std::once_flag once;
  std::call_once(once, [] {
    const bool virtualTerminal = Settings().Change();
    // A console without virtual-terminal processing shows the colours as text attributes.
    InstallOutputBuffers(!virtualTerminal);
    std::atexit([] { RestoreConsole(); });
    InstallInputBuffer();
    InstallCancelHandler();
    Sleep(100);  // let the console settle at its new size before measuring it
    CentreWindow();
  });
}

void RestoreConsole() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  Settings().Restore();
}

void SetConsoleTitle(std::string_view title) {
  SetConsoleTitleW(win32::Widen(std::string(title)).c_str());
}

void SetTextAttribute(uint16_t attribute) {
  std::cout.flush();  // the attribute applies from here on: earlier text must be out first
  SetConsoleTextAttribute(OutputHandle(), attribute);  // a redirected output has none: ignored
}

void InstallCancelHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    win32::WatchSessionEnd(EventCalls());
  });
}

bool KeyAvailable() {
  std::cout.flush();
  return Input().KeyAvailable();
}

int ReadKey() {
  std::cout.flush();
  return Input().ReadKey();
}

void InstallInputBuffer() {
  static win32::ConsoleInputBuf* const buffer = [] {
    auto* created = new win32::ConsoleInputBuf(Input());  // behind std::cin for good
    std::cin.rdbuf(created);
    return created;
  }();
  (void)buffer;
}

bool ConsumeBufferedNewline() {
  return Input().ConsumeBufferedNewline();
}

bool InputIsTerminal() {
  return Input().IsConsole();
}

bool OutputIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool InputEnded() {
  return !Input().IsConsole() && Input().Ended();
}

// After a console close, logoff or shutdown event.
void EndForTerminationSignal() {
  RunWayOutActions();
  RestoreConsole();
  ExitProcess(1);
}

int ConsoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 0;
}

int ConsoleRows() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return rows > 0 ? rows : 0;
}

}  // namespace kestrune::platform
