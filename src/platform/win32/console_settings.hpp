// The console settings the program changes at start and puts back at exit: the output and input
// modes, the code pages, the font, and the buffer and window size. Every console call may fail (no
// console, a console host that lacks the call, as under Wine): a failure is never an error, and
// only what was changed is put back.
#pragma once

#include <windows.h>

#include <functional>

namespace kestrune::platform::win32 {

// A console window of its own that the user sees (conhost), not a pseudo console's hidden one.
bool ConsoleWindowResizable();

// The console calls the settings make: the system's, unless a test stands in for the console.
struct ConsoleCalls {
  std::function<BOOL(HANDLE, LPDWORD)> getMode = GetConsoleMode;
  std::function<BOOL(HANDLE, DWORD)> setMode = SetConsoleMode;
  std::function<UINT()> getOutputCodePage = GetConsoleOutputCP;
  std::function<BOOL(UINT)> setOutputCodePage = SetConsoleOutputCP;
  std::function<UINT()> getInputCodePage = GetConsoleCP;
  std::function<BOOL(UINT)> setInputCodePage = SetConsoleCP;
  std::function<BOOL(HANDLE, BOOL, PCONSOLE_FONT_INFOEX)> getFont = GetCurrentConsoleFontEx;
  std::function<BOOL(HANDLE, BOOL, PCONSOLE_FONT_INFOEX)> setFont = SetCurrentConsoleFontEx;
  std::function<BOOL(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO)> getBufferInfo = GetConsoleScreenBufferInfo;
  std::function<BOOL(HANDLE, COORD)> setBufferSize = SetConsoleScreenBufferSize;
  std::function<BOOL(HANDLE, BOOL, const SMALL_RECT*)> setWindow = SetConsoleWindowInfo;
  std::function<COORD(HANDLE)> largestWindow = GetLargestConsoleWindowSize;
  // Whether setting the window's size changes what the user sees: not in a pseudo console (Windows
  // Terminal, an IDE's terminal), whose host takes the calls and keeps its own size.
  std::function<bool()> windowResizable = ConsoleWindowResizable;
};

class ConsoleSettings {
 public:
  static constexpr SHORT kWantedColumns = 110;
  static constexpr SHORT kWantedRows = 38;
  static constexpr SHORT kWantedScrollBack = 300;

  ConsoleSettings(ConsoleCalls calls, HANDLE output, HANDLE input);

  // Virtual-terminal output, UTF-8 both ways, a font that has the box characters (only where the
  // console's cannot show them), a window of at least kWantedColumns x kWantedRows where the
  // screen has room (the buffer and the window only ever grow, the user's scroll-back is kept),
  // and line input with echo and Ctrl+C as a control event. True when the output console does
  // virtual-terminal processing afterwards (else the colours must go out as text attributes).
  bool Change();
  // Puts back what Change() changed. Safe to call repeatedly, and before Change().
  void Restore();

 private:
  bool EnableVirtualTerminal();
  void SetFont();
  void SetWindowAndBuffer();
  void SetLineInputMode();

  ConsoleCalls calls_;
  HANDLE output_;
  HANDLE input_;
  bool outputMode_ = false;
  DWORD outputModeValue_ = 0;
  bool inputMode_ = false;
  DWORD inputModeValue_ = 0;
  UINT outputCodePage_ = 0;
  UINT inputCodePage_ = 0;
  bool font_ = false;
  CONSOLE_FONT_INFOEX fontValue_{};
  bool buffer_ = false;
  COORD bufferSize_{};
  bool window_ = false;
  SMALL_RECT windowValue_{};
};

}  // namespace kestrune::platform::win32
