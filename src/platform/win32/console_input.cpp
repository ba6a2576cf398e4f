#include "platform/win32/console_input.hpp"

#include <conio.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"
#include "platform/win32/win_text.hpp"

namespace kestrune::platform::win32 {

namespace {

constexpr DWORD kReadChunk = 4096;

// The console input a line read waits on, while it waits.
std::atomic<HANDLE> waitingRead{nullptr};

// No more bytes will come from a pipe or file (what was read before may still be buffered).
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

// Bytes a read takes at once, without waiting.
DWORD BytesWaiting(HANDLE input) {
  switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      return PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) ? available : 0;
    }
    case FILE_TYPE_DISK:
      return SourceExhausted(input) ? 0 : kReadChunk;
    default:
      return 0;
  }
}

// The console where typed answers are echoed: the program's output when that is the console,
// else the console's own screen.
HANDLE EchoHandle() {
  static const HANDLE echo = [] {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode)) return output;
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }();
  return echo;
}

void Echo(std::wstring_view text) {
  DWORD written = 0;
  if (EchoHandle() != INVALID_HANDLE_VALUE)
    WriteConsoleW(EchoHandle(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool IsLowSurrogate(wchar_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

ConsoleInput::ConsoleInput(HANDLE handle) : handle_(handle) {
  DWORD mode = 0;
  console_ = handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
  quickEdit_ = console_ && (mode & ENABLE_QUICK_EDIT_MODE) != 0;
}

void ConsoleInput::AllowQuickEdit(bool allowed) {
  if (!quickEdit_ || allowed == quickEditAllowed_) return;
  DWORD mode = 0;
  if (!GetConsoleMode(handle_, &mode)) return;
  mode |= ENABLE_EXTENDED_FLAGS;  // without it the QuickEdit bit is not taken
  mode = allowed ? (mode | ENABLE_QUICK_EDIT_MODE) : (mode & ~DWORD{ENABLE_QUICK_EDIT_MODE});
  if (SetConsoleMode(handle_, mode)) quickEditAllowed_ = allowed;
}

void ConsoleInput::Append(const std::string& utf8) {
  for (const char c : utf8) {
    // The console ends a line with CR LF; the line reads expect LF alone.
    if (pendingCarriageReturn_) {
      pendingCarriageReturn_ = false;
      if (c != '\n') bytes_.push_back('\r');
    }
    if (c == '\r') {
      pendingCarriageReturn_ = true;
      continue;
    }
    bytes_.push_back(static_cast<uint8_t>(c));
  }
}

// A typed answer is read key by key, echoed and edited here rather than by the console's line
// mode, which takes ESC for "erase the line": ESC ends the answer as a cancel, as on a terminal.
bool ConsoleInput::FillFromConsole() {
  AllowQuickEdit(true);
  std::wstring line;
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    waitingRead.store(handle_);
    const BOOL ok = CancelFlag().load() ? FALSE : ReadConsoleInputW(handle_, &record, 1, &read);
    waitingRead.store(nullptr);
    if (!ok || read == 0 || CancelFlag().load()) {
      // A Ctrl+C ends the wait (the control handler sets the flag on its own thread, and puts an
      // Enter into the input for a read that keeps waiting); a console that went away gives
      // nothing either. Both end the question the way a cancel does.
      CancelFlag().store(true);
      return false;
    }
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    // A character typed as Alt and its code on the number pad comes with the Alt key's release.
    const bool altCode = !key.bKeyDown && key.wVirtualKeyCode == VK_MENU && key.uChar.UnicodeChar != 0;
    if (!key.bKeyDown && !altCode) continue;
    const wchar_t c = key.uChar.UnicodeChar;
    const WORD repeat = key.wRepeatCount == 0 ? 1 : key.wRepeatCount;
    if (key.wVirtualKeyCode == VK_ESCAPE || c == 0x1B) {
      CancelFlag().store(true);
      Echo(L"\r\n");
      return false;  // nothing of the line is an answer
    }
    if (key.wVirtualKeyCode == VK_RETURN || c == L'\r' || c == L'\n') {
      Echo(L"\r\n");
      Append(Narrow(line) + "\n");
      return true;
    }
    if (c == L'\b') {
      for (WORD i = 0; i < repeat && !line.empty(); ++i) {
        const bool pair = line.size() >= 2 && IsLowSurrogate(line.back());
        line.erase(line.size() - (pair ? 2 : 1));
        Echo(L"\b \b");
      }
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;  // other controls, arrows and function keys: no part of it
    for (WORD i = 0; i < repeat; ++i) {
      line += c;
      Echo(std::wstring_view(&c, 1));
    }
  }
}

bool ConsoleInput::FillFromRedirected() {
  std::vector<char> chunk(kReadChunk);
  DWORD read = 0;
  if (!ReadFile(handle_, chunk.data(), kReadChunk, &read, nullptr) || read == 0) {
    ended_ = true;
    return false;
  }
  bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + read);
  return true;
}

bool ConsoleInput::Fill() {
  if (console_) return FillFromConsole();
  if (ended_) return false;
  return FillFromRedirected();
}

void ConsoleInput::FillIfReady() {
  if (console_ || ended_) return;
  if (BytesWaiting(handle_) > 0) {
    (void)FillFromRedirected();
  } else if (SourceExhausted(handle_)) {
    ended_ = true;
  }
}

int ConsoleInput::PeekLineByte() {
  if (bytes_.empty() && !Fill()) {
    if (ended_) CancelFlag().store(true);  // the end of input is a cancel
    return -1;
  }
  return bytes_.front();
}

int ConsoleInput::TakeLineByte() {
  const int byte = PeekLineByte();
  if (byte >= 0) bytes_.pop_front();
  return byte;
}

bool ConsoleInput::ConsumeBufferedNewline() {
  if (bytes_.empty()) FillIfReady();
  if (bytes_.empty() || bytes_.front() != '\n') return false;
  bytes_.pop_front();
  return true;
}

bool ConsoleInput::KeyAvailable() {
  if (console_) {
    AllowQuickEdit(false);  // a poll for keys: the program is at work
    return !bytes_.empty() || _kbhit() != 0;
  }
  // Redirected input: nothing types ahead; the bytes are answers for the line reads. Its end is
  // looked for on every poll, and is a cancel once no answer is left.
  FillIfReady();
  if (ended_ && bytes_.empty()) CancelFlag().store(true);
  return false;
}

int ConsoleInput::ReadKey() {
  if (!bytes_.empty()) {
    const int byte = bytes_.front();
    bytes_.pop_front();
    return byte;
  }
  if (console_) {
    if (_kbhit() == 0) AllowQuickEdit(true);  // waiting for a key, as for an answer
    // _getch reads the console with its control processing off, so Ctrl+C arrives as the key 3
    // instead of a control event: it is the same cancel.
    const int key = _getch();
    if (key == 3) CancelFlag().store(true);
    return key;
  }
  const int byte = TakeLineByte();
  if (byte < 0) {
    CancelFlag().store(true);
    return 27;
  }
  return byte;
}

void CancelConsoleRead() {
  // Windows ends a console read on Ctrl+C by itself. Some console hosts (Wine's on a terminal)
  // keep waiting for the line: after a moment an Enter is put into the console's input for it,
  // which ends the read, and what it read is dropped for the cancel.
  for (int waited = 0; waited < 200; waited += 10) {
    if (waitingRead.load() == nullptr) return;
    Sleep(10);
  }
  const HANDLE input = waitingRead.load();
  if (input == nullptr) return;
  INPUT_RECORD enter[2] = {};
  for (int i = 0; i < 2; ++i) {
    enter[i].EventType = KEY_EVENT;
    enter[i].Event.KeyEvent.bKeyDown = i == 0;
    enter[i].Event.KeyEvent.wRepeatCount = 1;
    enter[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    enter[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  WriteConsoleInputW(input, enter, 2, &written);
}

ConsoleInputBuf::int_type ConsoleInputBuf::underflow() {
  const int byte = input_.PeekLineByte();
  return byte < 0 ? traits_type::eof() : traits_type::to_int_type(static_cast<char>(byte));
}

ConsoleInputBuf::int_type ConsoleInputBuf::uflow() {
  const int byte = input_.TakeLineByte();
  return byte < 0 ? traits_type::eof() : traits_type::to_int_type(static_cast<char>(byte));
}

ConsoleInputBuf::int_type ConsoleInputBuf::pbackfail(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
  input_.PutBack(static_cast<uint8_t>(traits_type::to_char_type(c)));
  return c;
}

std::streamsize ConsoleInputBuf::showmanyc() {
  return static_cast<std::streamsize>(input_.BufferedBytes());
}

}  // namespace kestrune::platform::win32
