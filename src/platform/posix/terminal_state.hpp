// The terminal's original mode and its restoring at every way the process can end.
#pragma once

namespace kestrune::platform::posix {

// Remembers the mode of the terminal on standard input (when it is one) and arranges for it to be
// put back at exit(), at std::terminate and on the fatal signals (SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE, SIGILL, which are then re-raised with their default action). Idempotent; call before
// the first change of the terminal's mode.
void InstallRestoreHooks();

// Puts the remembered mode back (nothing when none was remembered).
void RestoreTerminalMode();

}  // namespace kestrune::platform::posix
