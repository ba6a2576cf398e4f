#include "app/interrupted_saves_offer.hpp"

#include <cctype>
#include <iostream>
#include <vector>

#include "app/save_recovery_report.hpp"
#include "identity/settings_file.hpp"
#include "platform/printable_text.hpp"
#include "rip/interrupted_save.hpp"
#include "rip/leftover_scan.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

bool AnsweredYes() {
  std::cout.flush();
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  std::string word;
  for (const char c : line)
    if (c != ' ' && c != '\t' && c != '\r')
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "y" || word == "yes";
}

}  // namespace

void OfferToSettleInterruptedSaves(bool ask, const std::string& settingsPath) {
  const identity::SettingsLoad settings = identity::LoadSettings(settingsPath);
  if (!settings.usable) return;  // said where the settings are used
  std::vector<rip::InterruptedSaveFound> found;
  for (const std::string& folder : settings.settings.recentFolders)
    for (rip::InterruptedSaveFound& save : rip::FindInterruptedSaves(folder))
      found.push_back(std::move(save));
  if (found.empty()) return;
  ui::PrintWarning("Files left by an interrupted save of an earlier copy:\n");
  for (const rip::InterruptedSaveFound& save : found)
    for (const std::string& file : save.files) std::cout << "  " << platform::PrintableText(file) << "\n";
  if (!ask) {
    std::cout << "They are settled when a copy is saved under the same name again.\n";
    return;
  }
  std::cout << "Finish or undo those saves and remove the leftovers? (y/n) ";
  if (!AnsweredYes()) {
    std::cout << "Kept.\n";
    return;
  }
  for (const rip::InterruptedSaveFound& save : found) {
    const rip::SaveRecovery recovery = rip::RecoverInterruptedSave(save.base);
    if (!ReportSaveRecovery(recovery, std::cout, std::cerr)) continue;
    for (const std::string& file : rip::RemoveLeftovers(recovery.leftovers)) {
      ui::PrintWarning("Cannot remove ");
      std::cout << platform::PrintableText(file) << "\n";
    }
  }
}

}  // namespace kestrune::app
