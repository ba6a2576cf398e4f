#include "ui/style.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/capture.hpp"

namespace kestrune::ui {
namespace {

using test::CaptureStdout;

const std::string kReset = "\x1b[0m\x1b[48;2;30;30;40m\x1b[38;2;200;200;210m";

size_t CountOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// Columns of a line of box-drawing characters and ASCII (each code point one column).
size_t Columns(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(ConsoleStyle, MessageHelpersWrapTheTextInTheirColourAndTheBaseStyle) {
  struct Case {
    std::function<void(std::string_view)> print;
    std::string colour;
  };
  const Case cases[] = {
      {PrintError, "\x1b[38;2;240;80;80m"},
      {PrintWarning, "\x1b[38;2;240;200;60m"},
      {PrintSuccess, "\x1b[38;2;80;220;120m"},
      {PrintInfo, "\x1b[38;2;90;200;240m"},
  };
  for (const Case& c : cases) {
    CaptureStdout out;
    c.print("x\n");
    EXPECT_EQ(out.Text(), c.colour + "x\n" + kReset);
  }
}

TEST(ConsoleStyle, ResetStyleSendsResetThenBaseBackgroundThenBaseText) {
  CaptureStdout out;
  ResetStyle() << "after";
  EXPECT_EQ(out.Text(), kReset + "after");
}

TEST(ConsoleStyle, BoxTopFillsTheTitleUpTo45Bytes) {
  {
    CaptureStdout out;
    PrintBoxTop("Operation");
    EXPECT_EQ(
        out.Text(),
        "\x1b[38;2;90;200;240m┌── \x1b[38;2;255;255;255m\x1b[1mOperation\x1b[22m"
        "\x1b[38;2;90;200;240m " +
            [] {
              std::string fill;
              for (int i = 0; i < 36; ++i) fill += "─";
              return fill;
            }() +
            "┐\n" + kReset);
  }
  {
    const std::string longTitle(45, 'T');
    CaptureStdout out;
    PrintBoxTop(longTitle);
    EXPECT_NE(out.Text().find(longTitle + "\x1b[22m\x1b[38;2;90;200;240m ┐\n"), std::string::npos);
    EXPECT_EQ(CountOf(out.Text(), "─"), 2u);  // only the two after the corner
  }
}

TEST(ConsoleStyle, FramesOfTheProgramsTitlesAre51And50ColumnsWide) {
  for (const char* title : {"Kestrune", "Operation"}) {
    CaptureStdout out;
    PrintBoxTop(title);
    std::string line = out.Plain();
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    EXPECT_EQ(Columns(line), 51u) << title;
  }
  CaptureStdout out;
  PrintBoxBottom();
  EXPECT_EQ(
      out.Text(), "\x1b[38;2;90;200;240m└" + [] {
        std::string fill;
        for (int i = 0; i < 48; ++i) fill += "─";
        return fill;
      }() + "┘\n" + kReset);
  EXPECT_EQ(Columns(out.Plain()), 51u);  // 50 columns and the newline
}

}  // namespace
}  // namespace kestrune::ui
