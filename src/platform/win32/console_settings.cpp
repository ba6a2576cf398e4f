#include "platform/win32/console_settings.hpp"

#include <cwchar>
#include <utility>

namespace kestrune::platform::win32 {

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
  if (bufferAndWindow_) {
    // The same order as when it was changed: a small window first, then the buffer, then the
    // window it had.
    SMALL_RECT tiny{0, 0, 1, 1};
    calls_.setWindow(output_, TRUE, &tiny);
    calls_.setBufferSize(output_, bufferSize_);
    calls_.setWindow(output_, TRUE, &window_);
  }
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

void ConsoleSettings::SetFont() {
  CONSOLE_FONT_INFOEX original{};
  original.cbSize = sizeof original;
  if (!calls_.getFont(output_, FALSE, &original)) return;  // nothing to put back
  // A console on a terminal (Wine's console on a Unix terminal, a pseudo console) reports a font
  // without a face or a size: it has none to change, and Wine's console host ends the whole run
  // when one is set.
  if (original.FaceName[0] == L'\0' && original.dwFontSize.Y == 0) return;
  CONSOLE_FONT_INFOEX font{};
  font.cbSize = sizeof font;
  font.nFont = 0;
  font.dwFontSize.X = 0;
  font.dwFontSize.Y = 20;
  font.FontFamily = FF_DONTCARE;
  font.FontWeight = FW_NORMAL;
  wcscpy_s(font.FaceName, L"Cascadia Mono");
  if (calls_.setFont(output_, FALSE, &font)) {
    font_ = true;
    fontValue_ = original;
  }
}

void ConsoleSettings::SetWindowAndBuffer() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!calls_.getBufferInfo(output_, &info)) return;
  bufferAndWindow_ = true;
  bufferSize_ = info.dwSize;
  window_ = info.srWindow;
  // Shrink the window first: the buffer cannot become smaller than the window showing it.
  SMALL_RECT tiny{0, 0, 1, 1};
  calls_.setWindow(output_, TRUE, &tiny);
  calls_.setBufferSize(output_, COORD{110, 300});
  SMALL_RECT window{0, 0, 109, 37};
  calls_.setWindow(output_, TRUE, &window);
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
