// Attaching the virtual drives named on the command line, and the clock of the run.
#pragma once

#include <ostream>
#include <vector>

#include "app/options.hpp"

namespace kestrune::app {

// Loads every source first; on the first failure prints its message (which names the file and
// the field) to `errors` and attaches nothing. Otherwise attaches each drive as "virtual:<name>"
// and, when any of them runs on simulated or instant time, installs one simulated clock that all
// of them share; the program then measures and waits on it.
bool AttachVirtualDrives(const std::vector<VirtualDriveSource>& sources, std::ostream& errors);

}  // namespace kestrune::app
