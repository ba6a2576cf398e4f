/*
 * Turns the menu table into styled, wrapped lines of help text and prints them. HelpScreenLines
 * builds the whole screen in memory from MenuEntries, so a changed entry shows up without an edit
 * here. PrintHelpScreen then asks the pager before each line and picks the colour by the line's
 * style.
 */
#include "app/help.hpp"

#include <iostream>
#include <string_view>

#include "app/menu.hpp"
#include "platform/drive_list.hpp"
#include "ui/pager.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

constexpr std::string_view kBestFor = "   Best for: ";

void Add(std::vector<HelpLine>& lines, HelpLine::Style style, std::string_view text, size_t indent) {
  for (std::string& line : ui::WrapLine(text, ui::kTextColumns, indent))
    lines.push_back(HelpLine{style, std::move(line)});
}

}  // namespace

std::vector<HelpLine> HelpScreenLines() {
  using Style = HelpLine::Style;
  std::vector<HelpLine> lines;
  lines.push_back({Style::Body, ""});
  lines.push_back({Style::Title, "=== Help - Test Descriptions ==="});
  const auto entries = MenuEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& entry = entries[i];
    // A heading appears wherever the group differs from the previous entry's, so entries of one
    // group must be adjacent in the table.
    if (i == 0 || entries[i - 1].group != entry.group) {
      lines.push_back({Style::Group, "-- " + std::string(MenuGroupName(entry.group)) + " --"});
      lines.push_back({Style::Body, ""});
    }
    Add(lines, Style::EntryTitle, entry.helpTitle, 0);
    // The description's own line breaks carry their indentation; a line too long for the
    // console goes on at that indentation.
    const std::string description = "   " + std::string(entry.description);
    // The <= lets the text after the last break through. With "   A\nB", 6 characters long, the
    // first pass takes 0 to 4; the second starts at 5, finds no break, ends at 6, and from becomes
    // 7, which stops the loop.
    for (size_t from = 0; from <= description.size();) {
      const size_t end = std::min(description.find('\n', from), description.size());
      const std::string_view line = std::string_view(description).substr(from, end - from);
      // A blank line has no character other than spaces, so find_first_not_of gives npos; min
      // brings that down to the line's length.
      const size_t indent = std::min(line.find_first_not_of(' '), line.size());
      Add(lines, Style::Body, line, indent);
      from = end + 1;
    }
    // Continuation lines are indented by the 13 characters of the prefix, so they start under the
    // text, not under the words "Best for".
    Add(lines, Style::Body, std::string(kBestFor) + std::string(entry.bestFor), kBestFor.size());
    lines.push_back({Style::Body, ""});
  }
  Add(lines, Style::Note, platform::DriveAccessNote(), 0);
  return lines;
}

void PrintHelpScreen() {
  ui::Pager pager(ui::PageRows());
  for (const HelpLine& line : HelpScreenLines()) {
    if (!pager.NextLine()) break;
    switch (line.style) {
      case HelpLine::Style::Title:
        std::cout << ui::TextColour(ui::kTitleColour) << ui::kBoldOn << line.text << ui::kBoldOff;
        ui::ResetStyle();
        std::cout << "\n";
        break;
      case HelpLine::Style::Group:
      case HelpLine::Style::Note:
        ui::SetTextAttribute(ui::kAttrGrey);
        std::cout << line.text << "\n";
        ui::ResetStyle();
        break;
      case HelpLine::Style::EntryTitle:
        ui::SetTextAttribute(ui::kAttrBrightCyan);
        std::cout << line.text << "\n";
        ui::ResetStyle();
        break;
      case HelpLine::Style::Body:
        std::cout << line.text << "\n";
        break;
    }
  }
  std::cout.flush();
}

}  // namespace kestrune::app
