// At start-up: what crashes left of saves in the output folders of recent copies, named, and
// settled with the user's yes (the question's default is no).
#pragma once

#include <string>

namespace kestrune::app {

// ask: whether a question may be asked (a terminal); otherwise the pieces are only named.
// settingsPath: "" for the settings file's own place.
void OfferToSettleInterruptedSaves(bool ask, const std::string& settingsPath = "");

}  // namespace kestrune::app
