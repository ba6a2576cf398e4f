// What the program changes of the console at start and puts back at exit, against consoles that
// can do all of it, that lack virtual-terminal processing, that have no font (Wine's console on a
// terminal), and against no console at all. The console here is a record the calls work on.
#include "platform/win32/console_settings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::platform::win32 {
namespace {

// Made-up handle values that reach only the fake calls. The mode calls compare with kOutput and
// take any other handle for the input.
HANDLE const kOutput = reinterpret_cast<HANDLE>(0x10);
HANDLE const kInput = reinterpret_cast<HANDLE>(0x20);

// The lambdas from Calls() capture this, so the object must stay in place and outlive the
// ConsoleSettings that uses them.
struct FakeConsole {
  bool present = true;
  bool takesVirtualTerminal = true;
  bool hasFont = true;
  // What the console is set to.
  DWORD outputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  // Starts without line input and echo, so the test can see Change() add both and Restore() take
  // them away again.
  DWORD inputMode = ENABLE_PROCESSED_INPUT;
  // The two code pages differ, so putting them back the wrong way round would show in State().
  UINT outputCodePage = 850;
  UINT inputCodePage = 437;
  std::wstring face = L"Consolas";
  SHORT fontHeight = 16;
  COORD buffer{120, 9001};
  // Edges are inclusive: columns 0 to 119 are 120 wide, rows 8000 to 8029 are 30 high.
  SMALL_RECT window{0, 8000, 119, 8029};
  // Counts attempts, not successes: each setter raises it before it decides whether to refuse.
  int setCalls = 0;

  BOOL SetPage(UINT& codePage, UINT page) {
    ++setCalls;
    if (!present) return FALSE;
    codePage = page;
    return TRUE;
  }

  ConsoleCalls Calls() {
    ConsoleCalls calls;
    calls.getMode = [this](HANDLE h, LPDWORD mode) {
      if (!present) return FALSE;
      *mode = h == kOutput ? outputMode : inputMode;
      return TRUE;
    };
    calls.setMode = [this](HANDLE h, DWORD mode) {
      ++setCalls;
      if (!present) return FALSE;
      // Refuses the whole mode, not just the one bit, so outputMode keeps its earlier value.
      if (h == kOutput && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) && !takesVirtualTerminal) return FALSE;
      (h == kOutput ? outputMode : inputMode) = mode;
      return TRUE;
    };
    // Zero stands for failure here, as it does for the Windows call.
    calls.getOutputCodePage = [this] { return present ? outputCodePage : 0u; };
    calls.getInputCodePage = [this] { return present ? inputCodePage : 0u; };
    calls.setOutputCodePage = [this](UINT page) { return SetPage(outputCodePage, page); };
    calls.setInputCodePage = [this](UINT page) { return SetPage(inputCodePage, page); };
    calls.getFont = [this](HANDLE, BOOL, PCONSOLE_FONT_INFOEX font) {
      if (!present) return FALSE;
      // Without a font the call still succeeds, but with an empty face name and height 0. A caller
      // cannot tell from the return value alone.
      wcscpy_s(font->FaceName, hasFont ? face.c_str() : L"");
      font->dwFontSize.Y = hasFont ? fontHeight : 0;
      return TRUE;
    };
    calls.setFont = [this](HANDLE, BOOL, PCONSOLE_FONT_INFOEX font) {
      ++setCalls;
      if (!present || !hasFont) return FALSE;
      face = font->FaceName;
      fontHeight = font->dwFontSize.Y;
      return TRUE;
    };
    calls.getBufferInfo = [this](HANDLE, PCONSOLE_SCREEN_BUFFER_INFO info) {
      if (!present) return FALSE;
      info->dwSize = buffer;
      info->srWindow = window;
      return TRUE;
    };
    // Takes any size without comparing it with the window, so these tests check the final sizes
    // and not the order of the buffer and window calls.
    calls.setBufferSize = [this](HANDLE, COORD size) {
      ++setCalls;
      if (!present) return FALSE;
      buffer = size;
      return TRUE;
    };
    calls.setWindow = [this](HANDLE, BOOL, const SMALL_RECT* rect) {
      ++setCalls;
      if (!present) return FALSE;
      window = *rect;
      return TRUE;
    };
    return calls;
  }

  // Everything the program may change, for comparing a console before and after.
  std::string State() const {
    // Narrows the face name character by character, which is enough for the ASCII names used here.
    // setCalls is left out because it is no console setting.
    return std::to_string(outputMode) + "/" + std::to_string(inputMode) + " cp " +
           std::to_string(outputCodePage) + "/" + std::to_string(inputCodePage) + " font " +
           std::string(face.begin(), face.end()) + " " + std::to_string(fontHeight) + " buffer " +
           std::to_string(buffer.X) + "x" + std::to_string(buffer.Y) + " window " +
           std::to_string(window.Left) + "," + std::to_string(window.Top) + "-" +
           std::to_string(window.Right) + "," + std::to_string(window.Bottom);
  }
};

TEST(ConsoleSettings, WhatIsChangedAtStartIsPutBackAsItWas) {
  const struct {
    const char* name;
    bool takesVirtualTerminal;
    bool hasFont;
  } cases[] = {
      {"a console that takes everything", true, true},
      {"an older console without virtual-terminal processing", false, true},
      {"a console on a terminal, without a font", true, false},
  };
  for (const auto& c : cases) {
    FakeConsole console;
    console.takesVirtualTerminal = c.takesVirtualTerminal;
    console.hasFont = c.hasFont;
    const std::string before = console.State();
    ConsoleSettings settings(console.Calls(), kOutput, kInput);
    // The result follows virtual-terminal support alone: the console without a font still gives
    // true.
    EXPECT_EQ(settings.Change(), c.takesVirtualTerminal) << c.name;
    EXPECT_EQ((console.outputMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0, c.takesVirtualTerminal)
        << c.name;
    EXPECT_EQ(console.inputMode, DWORD{ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT})
        << c.name;
    EXPECT_EQ(console.outputCodePage, UINT{CP_UTF8}) << c.name;
    EXPECT_EQ(console.inputCodePage, UINT{CP_UTF8}) << c.name;
    // Without a font the refused setFont leaves the fake's initial face untouched, hence Consolas.
    EXPECT_EQ(console.face, c.hasFont ? L"Cascadia Mono" : L"Consolas") << c.name;
    EXPECT_EQ(console.buffer.X, 110) << c.name;
    // The right edge is inclusive, so 110 columns end at 109.
    EXPECT_EQ(console.window.Right, 109) << c.name;

    const int setsBeforeRestore = console.setCalls;
    settings.Restore();
    EXPECT_EQ(console.State(), before) << c.name;
    if (!c.hasFont) {
      // Since refused calls count too, a single attempt to set the font would make this 8 instead
      // of 7.
      EXPECT_EQ(console.setCalls - setsBeforeRestore, 2 + 2 + 3)
          << c.name << ": modes, code pages, window; no font";
    }
    settings.Restore();  // once more, as the exit after a cancel does
    EXPECT_EQ(console.State(), before) << c.name;
  }
}

TEST(ConsoleSettings, WithoutAConsoleNothingIsSetBack) {
  FakeConsole console;
  console.present = false;
  ConsoleSettings settings(console.Calls(), kOutput, kInput);
  EXPECT_FALSE(settings.Change());
  // Change() may have tried some setters before this point, so the test compares with the count so
  // far and not with zero.
  const int setsBeforeRestore = console.setCalls;
  settings.Restore();
  EXPECT_EQ(console.setCalls, setsBeforeRestore);
}

}  // namespace
}  // namespace kestrune::platform::win32
