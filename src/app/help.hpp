// The help screen (menu entry 18): what every menu operation does and what it is best for.
#pragma once

#include <string>
#include <vector>

namespace kestrune::app {

// One line of the help screen, wrapped to ui::kTextColumns, and how it is styled.
struct HelpLine {
  enum class Style { Title, Group, EntryTitle, Body, Note };
  Style style;
  std::string text;
};
std::vector<HelpLine> HelpScreenLines();

// Prints the screen; on a terminal a page at a time (ESC leaves it), through a pipe all at once.
void PrintHelpScreen();

}  // namespace kestrune::app
