// What follows a successful disc read, at start-up and after a rescan: CD-TEXT, ISRC codes, the
// AccurateRip lookup and the disc information block.
#pragma once

#include "app/app_context.hpp"

namespace kestrune::app {

// The AccurateRip disc lookup: prints the disc's AccurateRip identifiers and whether the database
// knows the disc.
void RunDiscLookup(AppContext& context);

void LoadDiscDetails(AppContext& context);

}  // namespace kestrune::app
