/*
 * Searches the recent output folders for what interrupted saves left behind, then names it or,
 * with the user's yes, settles it. Both start-up functions begin with FindSaves and print nothing
 * when it finds nothing. Settling goes base by base in a fixed order: take the lock, recover the
 * save, then remove the leftover pieces. RememberOutputFolderOf feeds the search, as it stores the
 * folder of a saved copy in the settings that FindSaves reads.
 */
#include "app/interrupted_saves_offer.hpp"

#include <iostream>
#include <set>
#include <vector>

#include "identity/settings_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/printable_text.hpp"
#include "rip/interrupted_save.hpp"
#include "rip/leftover_scan.hpp"
#include "rip/output_path.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

std::vector<rip::InterruptedSaveFound> FindSaves(const std::string& settingsPath) {
  const identity::SettingsLoad settings = identity::LoadSettings(settingsPath);
  std::vector<rip::InterruptedSaveFound> saves;
  if (!settings.usable) return saves;  // said where the settings are used
  // The same base can turn up through two entries of the folder list. insert copies the string
  // before save is moved from, and its second member is false for a base already seen, which is
  // then skipped.
  std::set<std::string> seen;
  for (const std::string& folder : settings.settings.recentFolders)
    for (rip::InterruptedSaveFound& save : rip::FindInterruptedSaves(folder))
      if (seen.insert(save.base).second) saves.push_back(std::move(save));
  return saves;
}

void NameSaves(const std::vector<rip::InterruptedSaveFound>& saves, std::ostream& out) {
  out << "Files left by an interrupted save of an earlier copy:\n";
  for (const rip::InterruptedSaveFound& save : saves)
    for (const std::string& file : save.files) out << "  " << platform::PrintableText(file) << "\n";
}

// Only while no copy is writing under the base (a copy started since the question was asked): its
// pieces are its own. The lock goes with its file when this is done, a stale one of the crash too.
void Settle(const std::string& savedBase) {
  const std::string base = platform::PrintableText(savedBase);
  platform::FileLock lock;
  // Busy and Failed both return with nothing recovered or removed: a lock that cannot be made is
  // no proof that the base is free.
  switch (lock.Acquire(rip::BaseLockPath(savedBase))) {
    case platform::FileLock::Result::Locked:
      break;
    case platform::FileLock::Result::Busy:
      ui::PrintWarning(base + " is being written by another copy: left alone.\n");
      return;
    case platform::FileLock::Result::Failed:
      ui::PrintError(base + ": not settled, its lock cannot be made (" +
                     platform::PrintableText(lock.Reason()) + ").\n");
      return;
  }
  const rip::SaveRecovery recovery = rip::RecoverInterruptedSave(savedBase);
  const std::string message = rip::RecoveryMessage(recovery);
  // These two outcomes return before the removal below, so the pieces listed as leftovers stay on
  // disk.
  if (recovery.outcome == rip::SaveRecoveryOutcome::Damaged ||
      recovery.outcome == rip::SaveRecoveryOutcome::Failed) {
    ui::PrintError(base + ": " + message + "\n");
    for (const std::string& file : recovery.named) std::cout << "  " << platform::PrintableText(file) << "\n";
    return;
  }
  if (!message.empty()) std::cout << base << ": " << message << "\n";
  const std::vector<std::string> kept = rip::RemoveLeftovers(recovery.leftovers);
  for (const std::string& file : kept) {
    ui::PrintWarning("Cannot remove ");
    std::cout << platform::PrintableText(file) << "\n";
  }
  // RemoveLeftovers returns the files it could not delete, so the difference is what went: 5
  // leftovers with 2 kept give "3 pieces", and a difference of 0 prints nothing.
  if (const size_t removed = recovery.leftovers.size() - kept.size(); removed > 0)
    std::cout << base << ": " << removed << (removed == 1 ? " piece" : " pieces")
              << " of an unfinished save removed.\n";
}

bool IsFullPath(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  // The size test comes first so that both characters exist. The cast is needed because isalpha is
  // undefined for a negative char, which a non-ASCII byte can be.
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

}  // namespace

void OfferToSettleInterruptedSaves(const std::string& settingsPath) {
  const std::vector<rip::InterruptedSaveFound> saves = FindSaves(settingsPath);
  if (saves.empty()) return;
  ui::SetTextAttribute(ui::kAttrBrightYellow);
  NameSaves(saves, std::cout);
  ui::ResetStyle();
  std::cout << "Finish or undo those saves and remove the leftovers? (y/n) ";
  if (!ui::AskYesNo()) {
    std::cout << "Kept.\n";
    return;
  }
  // One answer covers the whole list, but the bases are settled separately: Settle returns after a
  // reported failure and the loop goes on with the next.
  for (const rip::InterruptedSaveFound& save : saves) Settle(save.base);
}

void NameInterruptedSaves(std::ostream& out, const std::string& settingsPath) {
  const std::vector<rip::InterruptedSaveFound> saves = FindSaves(settingsPath);
  if (saves.empty()) return;
  NameSaves(saves, out);
  out << "Nothing is changed here; the menu offers to settle them when it starts.\n";
}

// With /home/u as the current directory, the folder "rips" is stored as /home/u/rips, and an empty
// folder as /home/u itself.
std::string RememberOutputFolderOf(const std::string& base, const std::string& settingsPath) {
  std::string folder = platform::FolderOf(base);
  // The menu works in a folder of its own on Windows: a relative folder would be looked for there.
  if (!IsFullPath(folder))
    folder = folder.empty() ? platform::CurrentDirectory()
                            : platform::JoinPath(platform::CurrentDirectory(), folder);
  return identity::RememberOutputFolder(folder, settingsPath);
}

}  // namespace kestrune::app
