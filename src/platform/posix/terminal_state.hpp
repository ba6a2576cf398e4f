// The terminal's original mode and its restoring at every way the process can end.
#pragma once

#include <termios.h>

namespace kestrune::platform::posix {

// Remembers the mode of the terminal on standard input (when it is one) and arranges for it to be
// put back at exit(), at std::terminate and on the fatal signals (SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE, SIGILL, which are then re-raised with their default action). Idempotent; call before
// the first change of the terminal's mode.
void InstallRestoreHooks();

// Puts the remembered mode back (nothing when none was remembered).
void RestoreTerminalMode();

// Ctrl+Z (SIGTSTP) puts the terminal's original mode back and resets the colours before the
// process stops, so the shell gets the terminal as it gave it; when the process continues (fg,
// SIGCONT) the mode noted last is set again (only in the foreground: a background process that
// touched the terminal would be stopped again) and TakeResumed() says so once.
void InstallSuspendHandlers();
// The mode the program reads in now: what a continue sets again (active false: none).
void NoteModeForResume(const struct termios& mode, bool active);
// True once after each continue.
bool TakeResumed();

// Writes the line the cursor stands on again (the question, the progress line), as it was
// written, on the line the cursor is on now. Defined with the console's output.
void RedrawCurrentLine();

}  // namespace kestrune::platform::posix
