#include "platform/win32/console_settings.hpp"

#include <algorithm>
#include <cwchar>
#include <utility>

namespace kestrune::platform::win32 {

namespace {

// Raster fonts ("Terminal") hold only the OEM code page's characters: no box drawing of UTF-8.
bool ShowsBoxCharacters(const CONSOLE_FONT_INFOEX& font) {
  return (font.FontFamily & TMPF_TRUETYPE) != 0 && std::wcscmp(font.FaceName, L"Terminal") != 0;
}

SHORT Width(const SMALL_RECT& window) {
  return static_cast<SHORT>(window.Right - window.Left + 1);
}
SHORT Height(const SMALL_RECT& window) {
  return static_cast<SHORT>(window.Bottom - window.Top + 1);
}

}  // namespace

ConsoleSettings::ConsoleSettings(ConsoleCalls calls, HANDLE output, HANDLE input)
    : calls_(std::move(calls)), output_(output), input_(input) {}

bool ConsoleSettings::Change() {
  const bool virtualTerminal = EnableVirtualTerminal();
  outputCodePage_ = calls_.getOutputCodePage();
  inputCodePage_ = calls_.getInputCodePage();
  calls_.setOutputCodePage(CP_UTF8);
  calls_.setInputCodePage(CP_UTF8);
  SetFont();
  SetWindowAndBuffer();
  SetLineInputMode();
  return virtualTerminal;
}

void ConsoleSettings::Restore() {
  if (outputMode_) calls_.setMode(output_, outputModeValue_);
  if (inputMode_) calls_.setMode(input_, inputModeValue_);
  if (outputCodePage_ != 0) calls_.setOutputCodePage(outputCodePage_);
  if (inputCodePage_ != 0) calls_.setInputCodePage(inputCodePage_);
  if (font_) calls_.setFont(output_, FALSE, &fontValue_);
  // The window back to its size first (its bottom at the cursor's line, where the text now ends),
  // so that the buffer it had holds it, and then the buffer back.
  if (window_) {
    SMALL_RECT back = windowValue_;
    CONSOLE_SCREEN_BUFFER_INFO now{};
    if (calls_.getBufferInfo(output_, &now)) {
      back.Bottom = std::max(now.dwCursorPosition.Y, static_cast<SHORT>(Height(windowValue_) - 1));
      back.Top = static_cast<SHORT>(back.Bottom - Height(windowValue_) + 1);
    }
    calls_.setWindow(output_, TRUE, &back);
  }
  if (buffer_) calls_.setBufferSize(output_, bufferSize_);
}

// Virtual-terminal processing on the output console; false when the console cannot do it (an
// older console host).
bool ConsoleSettings::EnableVirtualTerminal() {
  DWORD mode = 0;
  if (!calls_.getMode(output_, &mode)) return false;
  outputMode_ = true;
  outputModeValue_ = mode;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!calls_.setMode(output_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  DWORD now = 0;
  return calls_.getMode(output_, &now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool ConsoleWindowResizable() {
  if (GetEnvironmentVariableW(L"WT_SESSION", nullptr, 0) != 0) return false;  // Windows Terminal
  HWND window = GetConsoleWindow();
  return window != nullptr && IsWindowVisible(window);
}

void ConsoleSettings::SetFont() {
  CONSOLE_FONT_INFOEX original{};
  original.cbSize = sizeof original;
  if (!calls_.getFont(output_, FALSE, &original)) return;  // nothing to put back
  // A console on a terminal (Wine's console on a Unix terminal, a pseudo console) reports a font
  // without a face or a size: it has none to change, and Wine's console host ends the whole run
  // when one is set.
  if (original.FaceName[0] == L'\0' && original.dwFontSize.Y == 0) return;
  // The user's font stays unless it cannot show the box characters; Consolas is on every Windows
  // since Vista.
  if (ShowsBoxCharacters(original)) return;
  CONSOLE_FONT_INFOEX font{};
  font.cbSize = sizeof font;
  font.nFont = 0;
  font.dwFontSize.X = 0;
  font.dwFontSize.Y = original.dwFontSize.Y > 0 ? original.dwFontSize.Y : 16;
  font.FontFamily = FF_MODERN | TMPF_TRUETYPE;
  font.FontWeight = FW_NORMAL;
  wcscpy_s(font.FaceName, L"Consolas");
  if (calls_.setFont(output_, FALSE, &font)) {
    font_ = true;
    fontValue_ = original;
  }
}

void ConsoleSettings::SetWindowAndBuffer() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!calls_.getBufferInfo(output_, &info) || !calls_.windowResizable()) return;
  const SMALL_RECT window = info.srWindow;
  // The buffer only grows: the user's scroll-back and width are kept when larger, so it never
  // becomes smaller than the window showing it.
  const COORD buffer{std::max(info.dwSize.X, kWantedColumns), std::max(info.dwSize.Y, kWantedScrollBack)};
  if (buffer.X != info.dwSize.X || buffer.Y != info.dwSize.Y) {
    if (!calls_.setBufferSize(output_, buffer)) return;
    buffer_ = true;
    bufferSize_ = info.dwSize;
  }
  // The window grows as far as the screen allows, and never below what it shows now.
  const COORD largest = calls_.largestWindow(output_);
  const SHORT columns =
      std::max(Width(window), std::min<SHORT>(kWantedColumns, std::min(largest.X, buffer.X)));
  const SHORT rows = std::max(Height(window), std::min<SHORT>(kWantedRows, std::min(largest.Y, buffer.Y)));
  if (columns == Width(window) && rows == Height(window)) return;
  SMALL_RECT grown{};
  grown.Left = 0;
  grown.Right = static_cast<SHORT>(columns - 1);
  // The bottom of the window stays where the text is (the cursor's line stays in view).
  grown.Bottom = std::min<SHORT>(static_cast<SHORT>(buffer.Y - 1), std::max<SHORT>(window.Bottom, rows - 1));
  grown.Top = static_cast<SHORT>(grown.Bottom - rows + 1);
  if (!calls_.setWindow(output_, TRUE, &grown)) return;
  window_ = true;
  windowValue_ = window;
}

// Line reads in the console's line mode with echo, Ctrl+C as a control event.
void ConsoleSettings::SetLineInputMode() {
  DWORD mode = 0;
  if (!calls_.getMode(input_, &mode)) return;
  inputMode_ = true;
  inputModeValue_ = mode;
  calls_.setMode(input_, mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
}

}  // namespace kestrune::platform::win32
