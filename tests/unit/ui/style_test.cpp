#include "ui/style.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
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

// A label in a console attribute, as the drive list and the menu print them.
void Label(uint16_t attribute, const char* text) {
  SetTextAttribute(attribute);
  std::cout << text;
  ResetStyle();
}

// Columns of a line of box-drawing characters and ASCII (each code point one column).
size_t Columns(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// What reaches the terminal, byte for byte: the message colours, the 16-colour labels and the
// return to the base style after each of them.
TEST(ConsoleStyle, BytesTheTerminalReceives) {
  const struct {
    const char* what;
    std::function<void()> print;
    std::string bytes;
  } cases[] = {
      {"error", [] { PrintError("x\n"); }, "\x1b[38;2;240;80;80mx\n" + kReset},
      {"warning", [] { PrintWarning("Invalid choice\n"); }, "\x1b[38;2;240;200;60mInvalid choice\n" + kReset},
      {"success", [] { PrintSuccess("  Saved to out.wav\n"); },
       "\x1b[38;2;80;220;120m  Saved to out.wav\n" + kReset},
      {"info", [] { PrintInfo("Reading TOC..."); }, "\x1b[38;2;90;200;240mReading TOC..." + kReset},
      // The text goes out as given: its own newlines, no newline added, nothing trimmed.
      {"two lines, no newline at the end", [] { PrintError("first\n  second"); },
       "\x1b[38;2;240;80;80mfirst\n  second" + kReset},
      {"empty text", [] { PrintWarning(""); }, "\x1b[38;2;240;200;60m" + kReset},
      {"reset, then text in the base style", [] { ResetStyle() << "after"; }, kReset + "after"},
      {"grey label", [] { Label(0x08, "Disc tools"); }, "\x1b[90mDisc tools" + kReset},
      {"bright green label", [] { Label(0x0A, "AUDIO CD (12 tracks)"); },
       "\x1b[92mAUDIO CD (12 tracks)" + kReset},
      {"bright cyan label", [] { Label(0x0B, "19"); }, "\x1b[96m19" + kReset},
      {"bright red label", [] { Label(0x0C, "BAD"); }, "\x1b[91mBAD" + kReset},
      {"bright yellow label", [] { Label(0x0E, "D:"); }, "\x1b[93mD:" + kReset},
  };
  for (const auto& c : cases) {
    CaptureStdout out;
    c.print();
    EXPECT_EQ(out.Text(), c.bytes) << c.what;
  }
}

TEST(ConsoleStyle, BoxTopFillsTheTitleUpTo48Bytes) {
  {
    CaptureStdout out;
    PrintBoxTop("Operation");
    EXPECT_EQ(
        out.Text(),
        "\x1b[38;2;90;200;240m┌── \x1b[38;2;255;255;255m\x1b[1mOperation\x1b[22m"
        "\x1b[38;2;90;200;240m " +
            [] {
              std::string fill;
              for (int i = 0; i < 39; ++i) fill += "─";
              return fill;
            }() +
            "┐\n" + kReset);
  }
  {
    const std::string longTitle(48, 'T');
    CaptureStdout out;
    PrintBoxTop(longTitle);
    EXPECT_NE(out.Text().find(longTitle + "\x1b[22m\x1b[38;2;90;200;240m ┐\n"), std::string::npos);
    EXPECT_EQ(CountOf(out.Text(), "─"), 2u);  // only the two after the corner
  }
}

TEST(ConsoleStyle, FramesOfTheProgramsTitlesAre54ColumnsWide) {
  for (const char* title : {"Kestrune", "Operation"}) {
    CaptureStdout out;
    PrintBoxTop(title);
    std::string line = out.Plain();
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    EXPECT_EQ(Columns(line), 54u) << title;
  }
  CaptureStdout out;
  PrintBoxBottom();
  EXPECT_EQ(
      out.Text(), "\x1b[38;2;90;200;240m└" + [] {
        std::string fill;
        for (int i = 0; i < 52; ++i) fill += "─";
        return fill;
      }() + "┘\n" + kReset);
  EXPECT_EQ(Columns(out.Plain()), 55u);  // as wide as the top (54 columns), and the newline
}

// Every line between the sides is as wide as the top; a long line goes on below at a blank, and a
// word longer than the room (a path) is cut at the side, nothing of it lost.
TEST(ConsoleStyle, BoxLinesHaveMatchingSidesWhateverTheirLength) {
  const std::string path =
      "/tmp/kestrune-e2e-123456-StartUp-BannerNamesTheWorkingDirectory/\xc3\xa9t\xc3\xa9";
  const struct {
    std::string text;
    std::string joined;  // the lines' text without sides and padding, put together
  } cases[] = {
      {"", ""},
      {"Working directory:", "Working directory:"},
      {"[Press ESC or Ctrl+C at any time to exit safely]",
       "[Press ESC or Ctrl+C at any time to exit safely]"},
      {path, path},
      {"words words words words words words words words words words",
       "words words words words words words words wordswords words"},
  };
  for (const auto& c : cases) {
    CaptureStdout out;
    PrintBoxLine(c.text);
    std::string joined;
    std::istringstream lines(out.Plain());
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(Columns(line), 54u) << line;
      ASSERT_EQ(line.rfind("│ ", 0), 0u) << line;
      ASSERT_GE(line.size(), std::string(" │").size());
      EXPECT_EQ(line.substr(line.size() - std::string(" │").size()), " │") << line;
      std::string inner = line.substr(std::string("│ ").size(), line.size() - 2 * std::string(" │").size());
      while (!inner.empty() && inner.back() == ' ') inner.pop_back();
      joined += inner;
    }
    EXPECT_EQ(joined, c.joined) << c.text;
  }
}

}  // namespace
}  // namespace kestrune::ui
