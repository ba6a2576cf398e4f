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

struct FakeConsole {
  bool present = true;
  bool takesVirtualTerminal = true;
  bool hasFont = true;
  // What the console is set to.
  DWORD outputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  DWORD inputMode = ENABLE_PROCESSED_INPUT;
  UINT outputCodePage = 850;
  UINT inputCodePage = 437;
  std::wstring face = L"Consolas";
  bool trueType = true;  // else a raster font, which lacks the box characters
  SHORT fontHeight = 16;
  COORD buffer{120, 9001};
  SMALL_RECT window{0, 8000, 119, 8029};
  COORD largest{200, 60};  // the largest window the screen holds
  SHORT cursorRow = 8029;
  bool resizable = true;
  bool takesBufferSize = true;
  int setCalls = 0;
  int geometryCalls = 0;  // buffer and window sizes set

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
      if (h == kOutput && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) && !takesVirtualTerminal) return FALSE;
      (h == kOutput ? outputMode : inputMode) = mode;
      return TRUE;
    };
    calls.getOutputCodePage = [this] { return present ? outputCodePage : 0u; };
    calls.getInputCodePage = [this] { return present ? inputCodePage : 0u; };
    calls.setOutputCodePage = [this](UINT page) { return SetPage(outputCodePage, page); };
    calls.setInputCodePage = [this](UINT page) { return SetPage(inputCodePage, page); };
    calls.getFont = [this](HANDLE, BOOL, PCONSOLE_FONT_INFOEX font) {
      if (!present) return FALSE;
      wcscpy_s(font->FaceName, hasFont ? face.c_str() : L"");
      font->dwFontSize.Y = hasFont ? fontHeight : 0;
      font->FontFamily = hasFont && trueType ? (FF_MODERN | TMPF_TRUETYPE) : FF_MODERN;
      return TRUE;
    };
    calls.setFont = [this](HANDLE, BOOL, PCONSOLE_FONT_INFOEX font) {
      ++setCalls;
      if (!present || !hasFont) return FALSE;
      face = font->FaceName;
      fontHeight = font->dwFontSize.Y;
      trueType = (font->FontFamily & TMPF_TRUETYPE) != 0;
      return TRUE;
    };
    calls.getBufferInfo = [this](HANDLE, PCONSOLE_SCREEN_BUFFER_INFO info) {
      if (!present) return FALSE;
      info->dwSize = buffer;
      info->srWindow = window;
      info->dwCursorPosition = COORD{0, cursorRow};
      return TRUE;
    };
    // As a console does: a buffer never smaller than its window, a window within its buffer and
    // the screen.
    calls.setBufferSize = [this](HANDLE, COORD size) {
      ++setCalls;
      ++geometryCalls;
      if (!present || !takesBufferSize) return FALSE;
      if (size.X < window.Right - window.Left + 1 || size.Y <= window.Bottom) return FALSE;
      buffer = size;
      return TRUE;
    };
    calls.setWindow = [this](HANDLE, BOOL, const SMALL_RECT* rect) {
      ++setCalls;
      ++geometryCalls;
      if (!present) return FALSE;
      if (rect->Left < 0 || rect->Top < 0 || rect->Right >= buffer.X || rect->Bottom >= buffer.Y ||
          rect->Right - rect->Left + 1 > largest.X || rect->Bottom - rect->Top + 1 > largest.Y)
        return FALSE;
      window = *rect;
      return TRUE;
    };
    calls.largestWindow = [this](HANDLE) { return present ? largest : COORD{0, 0}; };
    calls.windowResizable = [this] { return present && resizable; };
    return calls;
  }

  // Everything the program may change, for comparing a console before and after.
  std::string State() const {
    return std::to_string(outputMode) + "/" + std::to_string(inputMode) + " cp " +
           std::to_string(outputCodePage) + "/" + std::to_string(inputCodePage) + " font " +
           std::string(face.begin(), face.end()) + " " + std::to_string(fontHeight) +
           (trueType ? "" : " raster") + " buffer " + std::to_string(buffer.X) + "x" +
           std::to_string(buffer.Y) + " window " + std::to_string(window.Left) + "," +
           std::to_string(window.Top) + "-" + std::to_string(window.Right) + "," +
           std::to_string(window.Bottom);
  }
};

TEST(ConsoleSettings, WhatIsChangedAtStartIsPutBackAsItWas) {
  const struct {
    const char* name;
    bool takesVirtualTerminal;
    bool hasFont;
    bool rasterFont;
  } cases[] = {
      {"a console that takes everything", true, true, false},
      {"an older console without virtual-terminal processing", false, true, false},
      {"a console on a terminal, without a font", true, false, false},
      {"a raster font without the box characters", true, true, true},
  };
  for (const auto& c : cases) {
    FakeConsole console;
    console.takesVirtualTerminal = c.takesVirtualTerminal;
    console.hasFont = c.hasFont;
    if (c.rasterFont) {
      console.face = L"Terminal";
      console.trueType = false;
    }
    const std::string before = console.State();
    ConsoleSettings settings(console.Calls(), kOutput, kInput);
    EXPECT_EQ(settings.Change(), c.takesVirtualTerminal) << c.name;
    EXPECT_EQ((console.outputMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0, c.takesVirtualTerminal)
        << c.name;
    EXPECT_EQ(console.inputMode, DWORD{ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT})
        << c.name;
    EXPECT_EQ(console.outputCodePage, UINT{CP_UTF8}) << c.name;
    EXPECT_EQ(console.inputCodePage, UINT{CP_UTF8}) << c.name;
    // The user's font stays unless it cannot show the box characters.
    EXPECT_EQ(console.face, L"Consolas") << c.name;
    EXPECT_EQ(console.trueType, true) << c.name;
    // The user's wider buffer and its scroll-back stay; the window grows to the rows wanted.
    EXPECT_EQ(console.buffer.X, 120) << c.name;
    EXPECT_EQ(console.buffer.Y, 9001) << c.name;
    EXPECT_EQ(console.window.Bottom - console.window.Top + 1, 38) << c.name;
    EXPECT_EQ(console.window.Bottom, 8029) << c.name << ": the text stays in view";

    const int setsBeforeRestore = console.setCalls;
    settings.Restore();
    EXPECT_EQ(console.State(), before) << c.name;
    EXPECT_EQ(console.setCalls - setsBeforeRestore, 2 + 2 + 1 + (c.rasterFont ? 1 : 0))
        << c.name << ": modes, code pages, window; the font only where it was changed";
    settings.Restore();  // once more, as the exit after a cancel does
    EXPECT_EQ(console.State(), before) << c.name;
  }
}

// The buffer and the window only grow, as far as the screen allows, and every call is checked:
// a window is never left smaller than it was, a pseudo console's host (which takes the calls
// and keeps its own size) is not resized at all, and what was changed is put back.
TEST(ConsoleSettings, TheWindowGrowsWhereTheScreenHasRoomAndNeverShrinks) {
  const struct {
    const char* name;
    COORD buffer;
    SMALL_RECT window;
    COORD largest;
    bool resizable;
    bool takesBufferSize;
    COORD bufferAfter;
    SMALL_RECT windowAfter;
  } cases[] = {
      {"a small window and a short buffer",
       {80, 25},
       {0, 0, 79, 24},
       {200, 60},
       true,
       true,
       {110, 300},
       {0, 0, 109, 37}},
      {"a small screen", {80, 25}, {0, 0, 79, 24}, {100, 30}, true, true, {110, 300}, {0, 0, 99, 29}},
      {"a screen smaller than the window",
       {80, 25},
       {0, 0, 79, 24},
       {60, 20},
       true,
       true,
       {110, 300},
       {0, 0, 79, 24}},
      {"the user's larger buffer and window",
       {200, 9001},
       {0, 8000, 159, 8049},
       {200, 60},
       true,
       true,
       {200, 9001},
       {0, 8000, 159, 8049}},
      {"a pseudo console", {80, 25}, {0, 0, 79, 24}, {200, 60}, false, true, {80, 25}, {0, 0, 79, 24}},
      {"a host that refuses the buffer",
       {80, 25},
       {0, 0, 79, 24},
       {200, 60},
       true,
       false,
       {80, 25},
       {0, 0, 79, 24}},
  };
  for (const auto& c : cases) {
    FakeConsole console;
    console.buffer = c.buffer;
    console.window = c.window;
    console.largest = c.largest;
    console.resizable = c.resizable;
    console.takesBufferSize = c.takesBufferSize;
    console.cursorRow = c.window.Bottom;
    const std::string before = console.State();
    ConsoleSettings settings(console.Calls(), kOutput, kInput);
    settings.Change();
    EXPECT_EQ(console.buffer.X, c.bufferAfter.X) << c.name;
    EXPECT_EQ(console.buffer.Y, c.bufferAfter.Y) << c.name;
    EXPECT_EQ(console.window.Left, c.windowAfter.Left) << c.name;
    EXPECT_EQ(console.window.Top, c.windowAfter.Top) << c.name;
    EXPECT_EQ(console.window.Right, c.windowAfter.Right) << c.name;
    EXPECT_EQ(console.window.Bottom, c.windowAfter.Bottom) << c.name;
    if (!c.resizable) {
      EXPECT_EQ(console.geometryCalls, 0) << c.name;
    }
    settings.Restore();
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
