// What crashes left of saves in the output folders of recent copies: named at start-up, and in the
// menu settled with the user's yes (the question's default is no).
#pragma once

#include <ostream>
#include <string>

namespace kestrune::app {

// settingsPath: "" for the settings file's own place (here and below).

// The menu's start-up: names the saves found and asks once whether to settle them; with a yes each
// is finished or undone from its commit record, and the pieces of saves without one are removed.
// Prints nothing when nothing is found.
void OfferToSettleInterruptedSaves(const std::string& settingsPath = "");

// Where nothing may be asked (the command line): only names what was found, on out.
void NameInterruptedSaves(std::ostream& out, const std::string& settingsPath = "");

// After a saved copy under base: its folder, in full, goes first among the recent output folders.
// "" or the note for the user, as identity::RememberOutputFolder.
std::string RememberOutputFolderOf(const std::string& base, const std::string& settingsPath = "");

}  // namespace kestrune::app
