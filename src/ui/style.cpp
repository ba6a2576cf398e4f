/*
 * Turns text into coloured console output by writing escape sequences to std::cout in front of it
 * and going back to the base style afterwards. The message printers and the box printers share
 * that pattern, so whatever is printed next starts from the base colours. SetTextAttribute is the
 * exception: its attribute stays on until something calls ResetStyle.
 */
#include "ui/style.hpp"

#include <iostream>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "ui/pager.hpp"

namespace kestrune::ui {

namespace {

std::string ColourEscape(int selector, Rgb c) {
  return "\x1b[" + std::to_string(selector) + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
         std::to_string(c.b) + "m";
}

void PrintInColour(Rgb colour, std::string_view text) {
  std::cout << TextColour(colour) << text;
  ResetStyle();
}

}  // namespace

std::string TextColour(Rgb c) {
  return ColourEscape(38, c);
}
std::string BackgroundColour(Rgb c) {
  return ColourEscape(48, c);
}

// The full reset also drops the base colours, so they have to be sent again after it. Returning
// std::cout lets callers chain their text.
std::ostream& ResetStyle() {
  return std::cout << kResetAll << BackgroundColour(kBaseBackground) << TextColour(kBaseText);
}

void PrintError(std::string_view text) {
  PrintInColour(kErrorColour, text);
}
void PrintWarning(std::string_view text) {
  PrintInColour(kWarningColour, text);
}
void PrintSuccess(std::string_view text) {
  PrintInColour(kSuccessColour, text);
}
void PrintInfo(std::string_view text) {
  PrintInColour(kInfoColour, text);
}

void SetTextAttribute(uint16_t attribute) {
  // Where the console understands escape sequences the attribute travels in the same stream as the
  // text, so it can never overtake text still buffered in std::cout.
  const std::string_view ansi = platform::AnsiForAttribute(attribute);
  if (!ansi.empty()) {
    std::cout << ansi;
    return;
  }
  // Here the attribute doesn't travel in the stream, so text still buffered would otherwise come
  // out in the new colour.
  std::cout.flush();
  platform::SetTextAttribute(attribute);
}

void PrintBoxTop(std::string_view title, size_t columns) {
  // With 54 columns and a 5-letter title, 48 - 5 = 43 dashes follow, and 3 + 1 + 5 + 1 + 43 + 1 is
  // 54 again.
  const size_t fillWidth = columns - 6;  // "┌── ", the blank after the title, "┐"
  std::cout << TextColour(kInfoColour) << "┌──" << ' ' << TextColour(kTitleColour) << kBoldOn << title
            << kBoldOff << TextColour(kInfoColour) << ' ';
  for (size_t i = title.size(); i < fillWidth; ++i) std::cout << "─";
  std::cout << "┐\n";
  ResetStyle();
}

void PrintBoxLine(std::string_view text) {
  constexpr size_t kRoom = kBoxColumns - 4;  // "│ " and " │"
  std::vector<std::string> pieces;
  for (const std::string& line : WrapLine(text, static_cast<int>(kRoom), 0)) {
    std::string_view rest = line;
    while (TextColumns(rest) > kRoom) {
      size_t cut = 0;
      for (size_t columns = 0; cut < rest.size() && columns < kRoom; ++columns) {
        // A column is one lead byte plus its continuation bytes (10xxxxxx), so a cut never splits
        // a UTF-8 character.
        ++cut;
        while (cut < rest.size() && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) ++cut;
      }
      pieces.emplace_back(rest.substr(0, cut));
      rest.remove_prefix(cut);
    }
    pieces.emplace_back(rest);
  }
  for (const std::string& piece : pieces) {
    std::cout << TextColour(kInfoColour) << "│ ";
    ResetStyle() << piece << std::string(kRoom - TextColumns(piece), ' ');
    std::cout << TextColour(kInfoColour) << " │";
    ResetStyle() << "\n";
  }
}

void PrintBoxBottom(size_t columns) {
  // As wide as the top: its corner stands under the top's.
  std::cout << TextColour(kInfoColour) << "└";
  for (size_t i = 0; i < columns - 2; ++i) std::cout << "─";
  std::cout << "┘\n";
  ResetStyle();
}

}  // namespace kestrune::ui
