#include "app/help.hpp"

#include <iostream>

#include "app/menu.hpp"
#include "platform/drive_list.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

void PrintHelpScreen() {
  std::cout << ui::TextColour(ui::kTitleColour) << ui::kBoldOn << "\n=== Help - Test Descriptions ===\n"
            << ui::kBoldOff;
  ui::ResetStyle();

  const auto entries = MenuEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& entry = entries[i];
    if (i == 0 || entries[i - 1].group != entry.group) {
      ui::SetTextAttribute(ui::kAttrGrey);
      std::cout << "-- " << MenuGroupName(entry.group) << " --\n\n";
      ui::ResetStyle();
    }
    ui::SetTextAttribute(ui::kAttrBrightCyan);
    std::cout << entry.helpTitle << "\n";
    ui::ResetStyle() << "   " << entry.description << "\n"
                     << "   Best for: " << entry.bestFor << "\n\n";
  }

  ui::SetTextAttribute(ui::kAttrGrey);
  std::cout << platform::DriveAccessNote() << "\n";
  ui::ResetStyle();
}

}  // namespace kestrune::app
