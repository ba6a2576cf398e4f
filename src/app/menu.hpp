// The nineteen menu entries, one table that draws the menu and the help screen and dispatches the
// choice; and the menu loop.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "app/app_context.hpp"

namespace kestrune::app {

enum class MenuGroup { Ripping, DiscQuality, DiscInfo, Drive, Utility };

std::string_view MenuGroupName(MenuGroup group);

using MenuHandler = MenuOutcome (*)(AppContext& context);

struct MenuEntry {
  int number;
  MenuGroup group;
  std::string_view label;        // the menu line
  std::string_view helpTitle;    // the help screen's title of the entry
  std::string_view description;  // help text; its line breaks carry their own indentation
  std::string_view bestFor;
  bool asksScanSpeed;  // PromptScanSpeed runs first; "back to menu" skips the handler
  MenuHandler handler;
};

inline constexpr int kMenuEntryCount = 19;
inline constexpr int kExitEntry = 19;

std::span<const MenuEntry> MenuEntries();

// Whether a terminal of this many rows sees the menu in two columns (0: not a terminal).
bool MenuInTwoColumns(int rows);
void PrintMenu();

// Runs one entry by number, including its scan speed prompt.
MenuOutcome RunMenuEntry(int number, AppContext& context);

// Draws the menu, reads a choice, runs it and waits for a key, until an entry ends the program;
// returns its exit code.
int RunMenuLoop(AppContext& context);

}  // namespace kestrune::app
