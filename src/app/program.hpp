// The program entry: the command line, then console set-up, the drive and disc, and the menu.
#pragma once

namespace kestrune::app {

// Returns the process exit code: 0 after "Exit" (a cancel ends the process with 0 on its own),
// 1 when start-up cannot find, open or read a disc, 2 for a broken virtual drive, 64 for a command
// line that is not understood. A subcommand returns its own codes (app/command_line.hpp).
int RunProgram(int argc, char** argv);

}  // namespace kestrune::app
