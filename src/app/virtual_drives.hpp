// Attaching the virtual drives named on the command line, and the clock of the run.
#pragma once

#include <ostream>
#include <vector>

#include "app/options.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::app {

// Loads every source first; on the first failure prints its message (which names the file and
// the field) to `errors` and attaches nothing. Otherwise attaches each drive as "virtual:<name>"
// and, when any of them runs on simulated or instant time, installs one simulated clock that all
// of them share; the program measures and waits on it until a drive is opened for use.
bool AttachVirtualDrives(const std::vector<VirtualDriveSource>& sources, std::ostream& errors);

// Writes out the command journal file of every attached drive that keeps one, so that it holds
// every command sent so far.
void FlushVirtualDriveJournals();

// From now on the program measures and waits on the clock of the drive it uses: a real drive's is
// the system's, a virtual drive's on simulated time the one its commands move. Called whenever a
// drive is opened for use, so a real drive in a run with virtual ones is timed for real.
void UseClockOf(const drive::ScsiDrive& drive);

}  // namespace kestrune::app
