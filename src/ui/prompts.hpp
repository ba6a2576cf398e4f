// Cancellation and the numeric prompts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace kestrune::ui {

// The process-wide cancel request (Ctrl+C, end of input, or the program itself); never cleared.
std::atomic<bool>& CancelFlag();
inline bool CancelRequested() { return CancelFlag().load(); }
void RequestCancel();

// True when a cancel is requested: the flag, or ESC waiting on the keyboard. An extended key
// (0 or 224 and its second code) and every other key are dropped.
bool PollCancel();

// Drops every waiting key; returns true when one of them was ESC (extended keys are consumed whole).
bool DrainKeysForEsc();

// Sets the cancel flag, prints the message and "Press any key to exit...", waits for a key and
// ends the process with exit code 0 (after restoring the terminal).
[[noreturn]] void ExitOnCancel(std::string_view message);

// Reads a number in [min, max] after the caller printed the question; anything else gives the
// default with the "Invalid choice" line. A cancel ends the program through ExitOnCancel.
int PromptNumber(int min, int max, int defaultValue);

// The scan speed menu: -1 back to menu, 4, 8 or 16 for that multiplier, 0 for maximum.
int32_t PromptScanSpeed();

// Waits for one key (the "Press any key" lines).
int WaitForKey();

}  // namespace kestrune::ui
