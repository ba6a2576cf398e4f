/*
 * Carries the bytes of a stream to a console or, when redirected, to a file handle. No put area is
 * set up, so characters arrive through overflow() or xsputn(), and both hand them to Take(). From
 * there they enter writer_, which calls back into WriteOut() for text and into consoleWrites_ for
 * colours. A sync() flushes the writer and restarts the count in held_.
 */
#include "platform/win32/console_output.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/win32/win_text.hpp"

namespace kestrune::platform::win32 {

namespace {

// GetConsoleMode fails on a pipe or file, which therefore counts as redirected.
bool IsConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

ConsoleWrites SystemConsole(HANDLE handle) {
  return {[handle](std::wstring_view text) {
            size_t at = 0;
            // With full writes, 20000 units go out as 8192, 8192 and 3616. A short write advances
            // by what was taken; a count of zero ends the loop, which would otherwise spin.
            while (at < text.size()) {
              const DWORD piece = static_cast<DWORD>(std::min<size_t>(text.size() - at, 8192));
              DWORD written = 0;
              if (!WriteConsoleW(handle, text.data() + at, piece, &written, nullptr) || written == 0) return;
              at += written;
            }
          },
          [handle](uint16_t attribute) { SetConsoleTextAttribute(handle, attribute); }};
}

}  // namespace

ConsoleOutputBuf::ConsoleOutputBuf(HANDLE handle, bool translateColours)
    : ConsoleOutputBuf(handle, IsConsoleHandle(handle), SystemConsole(handle), translateColours) {}

ConsoleOutputBuf::ConsoleOutputBuf(ConsoleWrites console, bool translateColours)
    : ConsoleOutputBuf(nullptr, true, std::move(console), translateColours) {}

// The writer's callbacks hold this, so the object must stay where it was built.
ConsoleOutputBuf::ConsoleOutputBuf(HANDLE handle, bool console, ConsoleWrites writes, bool translateColours)
    : handle_(handle),
      console_(console),
      consoleWrites_(std::move(writes)),
      writer_([this](std::string_view text) { WriteOut(text); },
              [this](uint16_t attribute) { consoleWrites_.setAttribute(attribute); },
              translateColours && console_) {}

void ConsoleOutputBuf::WriteOut(std::string_view text) {
  if (text.empty()) return;
  if (console_) {
    consoleWrites_.writeText(Widen(std::string(text)));
    return;
  }
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return;
  size_t at = 0;
  while (at < text.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(text.size() - at, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(handle_, text.data() + at, piece, &written, nullptr) || written == 0) return;
    at += written;
  }
}

ConsoleOutputBuf::int_type ConsoleOutputBuf::overflow(int_type ch) {
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    const char c = traits_type::to_char_type(ch);
    Take(std::string_view(&c, 1));
  }
  // A call with eof carries no character and still reports success.
  return traits_type::not_eof(ch);
}

std::streamsize ConsoleOutputBuf::xsputn(const char* text, std::streamsize count) {
  Take(std::string_view(text, static_cast<size_t>(count)));
  return count;
}

// On a console "ab\n" syncs at once, while "ab" only adds 2 to held_.
void ConsoleOutputBuf::Take(std::string_view text) {
  writer_.Write(text);
  held_ += text.size();
  // A person watches a console: each finished line shows at once, as it did through the C run
  // time's unbuffered console stream. Redirected output goes out in large pieces.
  if ((console_ && text.find('\n') != std::string_view::npos) || held_ >= kHeldLimit) sync();
}

int ConsoleOutputBuf::sync() {
  writer_.Flush();
  held_ = 0;
  return 0;
}

}  // namespace kestrune::platform::win32
