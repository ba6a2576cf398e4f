// The colours on a Windows console without virtual-terminal processing: what the program prints in
// each colour reaches the console (as UTF-16) while that colour's text attribute is in force, and
// every style reset puts the base text's attribute back. The console here records the text and the
// SetConsoleTextAttribute calls the output buffer makes.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/win32/console_output.hpp"
#include "ui/style.hpp"

namespace kestrune::ui {
namespace {

class RecordedConsole {
 public:
  explicit RecordedConsole(bool translateColours)
      : buffer_({[this](std::wstring_view text) {
                   for (const wchar_t c : text) cells_.push_back({c, attribute_});
                 },
                 [this](uint16_t attribute) {
                   attribute_ = attribute;
                   ++attributeCalls_;
                 }},
                translateColours),
        saved_(std::cout.rdbuf(&buffer_)) {}
  ~RecordedConsole() { Restore(); }
  RecordedConsole(const RecordedConsole&) = delete;
  RecordedConsole& operator=(const RecordedConsole&) = delete;

  // Puts std::cout back; what was written is out.
  void Restore() {
    if (saved_ == nullptr) return;
    std::cout.flush();
    std::cout.rdbuf(saved_);
    saved_ = nullptr;
  }
  std::wstring Text() const {
    std::wstring text;
    for (const Cell& cell : cells_) text += cell.c;
    return text;
  }
  // The attributes `text` was written with, one per character; empty when it was not written.
  std::vector<uint16_t> AttributesOf(const std::wstring& text) const {
    const size_t at = Text().find(text);
    if (at == std::wstring::npos) return {};
    std::vector<uint16_t> attributes;
    for (size_t i = at; i < at + text.size(); ++i) attributes.push_back(cells_[i].attribute);
    return attributes;
  }
  uint16_t Attribute() const { return attribute_; }
  int AttributeCalls() const { return attributeCalls_; }

 private:
  struct Cell {
    wchar_t c;
    uint16_t attribute;
  };
  std::vector<Cell> cells_;
  uint16_t attribute_ = 0x07;  // the console's own
  int attributeCalls_ = 0;
  platform::win32::ConsoleOutputBuf buffer_;
  std::streambuf* saved_;
};

// A label as the menu and the drive list print one.
std::function<void()> Label(uint16_t attribute, const char* text) {
  return [attribute, text] {
    SetTextAttribute(attribute);
    std::cout << text;
    ResetStyle() << "\n";
  };
}

TEST(ConsoleAttributes, EachColourShowsAsItsAttributeAndAResetGivesTheBaseText) {
  const struct {
    const char* name;
    std::function<void()> print;
    std::wstring text;
    uint16_t attribute;
  } cases[] = {
      {"error", [] { PrintError("Fehler \xc3\xa4\n"); }, L"Fehler \u00e4", 0x0C},
      {"warning", [] { PrintWarning("Warnung\n"); }, L"Warnung", 0x0E},
      {"success", [] { PrintSuccess("Fertig\n"); }, L"Fertig", 0x0A},
      {"info", [] { PrintInfo("Hinweis\n"); }, L"Hinweis", 0x0B},
      {"title", [] { PrintBoxTop("Kestrune"); }, L"Kestrune", 0x0F},
      {"section frame", [] { PrintBoxTop("Kestrune"); }, L"\u250c\u2500\u2500", 0x0B},
      {"base text", [] { ResetStyle() << "Text\n"; }, L"Text", 0x07},
      // The labels' attributes, set on their own and ended by a style reset.
      {"grey", Label(kAttrGrey, "grau"), L"grau", 0x08},
      {"bright green", Label(kAttrBrightGreen, "AUDIO CD"), L"AUDIO CD", 0x0A},
      {"bright cyan", Label(kAttrBrightCyan, " 1."), L" 1.", 0x0B},
      {"bright red", Label(kAttrBrightRed, "schlecht"), L"schlecht", 0x0C},
      {"bright yellow", Label(kAttrBrightYellow, "D:"), L"D:", 0x0E},
  };
  for (const auto& c : cases) {
    RecordedConsole console(true);
    c.print();
    console.Restore();
    EXPECT_EQ(console.AttributesOf(c.text), std::vector<uint16_t>(c.text.size(), c.attribute))
        << c.name << ": " << testing::PrintToString(console.Text());
    EXPECT_EQ(console.Attribute(), 0x07) << c.name << ": the reset after it gives the base text";
    EXPECT_EQ(console.Text().find(L'\x1b'), std::wstring::npos)
        << c.name << ": no sequence reaches the console";
  }
}

TEST(ConsoleAttributes, AConsoleWithVirtualTerminalProcessingGetsTheSequencesThemselves) {
  RecordedConsole console(false);
  PrintError("Fehler\n");
  console.Restore();
  EXPECT_EQ(console.AttributeCalls(), 0);
  EXPECT_EQ(console.Text().rfind(L"\x1b[38;2;240;80;80mFehler\n\x1b[0m", 0), 0u)
      << testing::PrintToString(console.Text());
}

}  // namespace
}  // namespace kestrune::ui
