// The disc quality scans of the menu (entries 2 to 6): each runs its scan on the context, writes its
// files to the reports folder and prints where they went.
#pragma once

#include "app/app_context.hpp"

namespace kestrune::app {

MenuOutcome RunC2ScanEntry(AppContext& context);
MenuOutcome RunBlerScanEntry(AppContext& context);
MenuOutcome RunDiscRotEntry(AppContext& context);
MenuOutcome RunSurfaceMapEntry(AppContext& context);
MenuOutcome RunMultiPassEntry(AppContext& context);

// The passes the multi-pass verification takes, and the scan itself with them (no question asked).
inline constexpr int kMinPasses = 2;
inline constexpr int kMaxPasses = 10;
inline constexpr int kDefaultPasses = 3;
MenuOutcome RunMultiPassScan(AppContext& context, int passes);

}  // namespace kestrune::app
