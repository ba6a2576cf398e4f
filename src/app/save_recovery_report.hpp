// What settling an earlier, interrupted save under a base did, told where nothing may be asked
// (--verify, the command line): the menu's path question says the same and also offers to remove
// the pieces.
#pragma once

#include <ostream>

#include "rip/interrupted_save.hpp"

namespace kestrune::app {

// Prints the recovery's message: on `errors`, with the files it names, when the record was damaged
// or the settling failed; else on `out`, with the pieces of a save without a record named but not
// removed. False when the base cannot be used as it is.
bool ReportSaveRecovery(const rip::SaveRecovery& recovery, std::ostream& out, std::ostream& errors);

}  // namespace kestrune::app
