// The program's own output path on Windows: std::cout and std::cerr write the console with
// WriteConsoleW (whole UTF-8 characters turned into UTF-16, so no code page or C run time
// conversion touches them), or pass their bytes unchanged with WriteFile when redirected. A
// console without virtual-terminal processing gets the colour sequences as text attributes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <streambuf>
#include <string_view>

#include "platform/console_text.hpp"

namespace kestrune::platform::win32 {

// The two console calls the buffer makes: WriteConsoleW and SetConsoleTextAttribute (tests record
// them instead).
struct ConsoleWrites {
  std::function<void(std::wstring_view)> writeText;
  std::function<void(uint16_t)> setAttribute;
};

class ConsoleOutputBuf final : public std::streambuf {
 public:
  // translateColours: the console cannot take escape sequences itself.
  ConsoleOutputBuf(HANDLE handle, bool translateColours);
  // A console reached through `console` instead of a handle.
  ConsoleOutputBuf(ConsoleWrites console, bool translateColours);

  bool IsConsole() const { return console_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  ConsoleOutputBuf(HANDLE handle, bool console, ConsoleWrites writes, bool translateColours);
  void WriteOut(std::string_view text);
  void Take(std::string_view text);

  static constexpr size_t kHeldLimit = 64 * 1024;

  HANDLE handle_;
  bool console_;
  ConsoleWrites consoleWrites_;
  ConsoleTextWriter writer_;
  size_t held_ = 0;  // bytes given to the writer since it last wrote out
};

}  // namespace kestrune::platform::win32
