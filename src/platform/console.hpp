// The console: output set-up, 16-colour text attributes, title, the cancel flag and its handler,
// and keyboard/line input sharing one buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace kestrune::platform {

// Prepares the console: virtual-terminal sequences, UTF-8 output, and the restoring of the
// terminal's original mode at every exit (normal exit, cancel, fatal signal); also installs the
// shared input buffer and the cancel handler. Idempotent.
void SetupConsole();

// Puts the terminal back into the mode it had before SetupConsole(). Safe to call repeatedly.
void RestoreConsole();

void SetConsoleTitle(std::string_view title);

// Columns of the terminal standard output goes to; 0 when it is not a terminal or does not say.
int ConsoleColumns();
// Rows of that terminal's window; 0 when it is not a terminal or does not say.
int ConsoleRows();

// The Windows console text attributes 0x00-0x0F (intensity bit 0x08); on Linux written to standard
// output as the equivalent ANSI colour sequence.
void SetTextAttribute(uint16_t attribute);

// The ANSI sequence SetTextAttribute writes for an attribute (tests).
std::string_view AnsiForAttribute(uint16_t attribute);

// The process-wide cancel request. Set by Ctrl+C (SIGINT, SIGTERM, SIGHUP on Linux; console
// control events on Windows), by the end of standard input, and by the program itself; never
// cleared.
std::atomic<bool>& CancelFlag();

// Installs the handler that sets CancelFlag() on a cancel event; without SA_RESTART, so a blocked
// read returns.
void InstallCancelHandler();

// The signal that asked the program to end (SIGTERM or SIGHUP on Linux: a shutdown, a closed
// terminal; SIGTERM on Windows for a console close, logoff or shutdown), 0 when none came. It sets
// CancelFlag() too, so the work in progress stops at its next cancel check and cleans up; the program then
// ends without waiting for a key.
int TerminationSignal();
// Ends the process as the termination signal asks, after the way-out actions (platform/way_out.hpp)
// and restoring the terminal: the signal's default action, so the parent sees how the program
// ended.
[[noreturn]] void EndForTerminationSignal();
// Where the platform's signal handlers record the termination signal (lock-free).
std::atomic<int>& TerminationSignalStore();

// Keyboard: Windows-style key codes on every platform (names in platform/key_decoder.hpp). 27 is
// a lone ESC; an extended key arrives as two codes: 224 then the key's code (arrows 72/80/75/77,
// Home 71, End 79, PgUp 73, PgDn 81, Ins 82, Del 83, F11/F12 133/134, any other escape sequence
// 255), or 0 then the code (F1-F10 59-68). An escape sequence is consumed whole and never yields
// 27. Enter is 13 or 10.
// On a terminal key polls run in non-canonical mode without echo (Ctrl+C still raises SIGINT).
// When standard input is not a terminal, KeyAvailable() is false and ReadKey() reads the next byte.
// At the end of input KeyAvailable() is false, ReadKey() returns 27, and both set CancelFlag().
// A cancel that interrupts ReadKey()'s wait makes it return 3 (the code of Ctrl+C).
bool KeyAvailable();
int ReadKey();

// Installs the shared input buffer behind std::cin (line reads in canonical mode with echo), so
// that keys and lines draw from the same bytes. At the end of input the line read fails and
// CancelFlag() is set. Called by SetupConsole().
void InstallInputBuffer();

// True when the next unread byte of the input buffer is already buffered (no read would block)
// and is a newline; then it is consumed. Used to drop the newline left behind by a number read.
bool ConsumeBufferedNewline();

// True when standard input is a terminal.
bool InputIsTerminal();
// True when standard output is a terminal (a console on Windows), where a line can be redrawn.
bool OutputIsConsole();

// True once the end of standard input has been seen. What was read before the end may still be
// buffered for the line reads, and CancelFlag() is set only when that is used up; a loop that
// waits for a key stops here instead, since no key can come any more (a pipe or file gives none).
// KeyAvailable() looks for the end on a pipe or file, even with bytes still buffered.
bool InputEnded();

}  // namespace kestrune::platform
