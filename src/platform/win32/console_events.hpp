// Console control events and the end of the user's session. Ctrl+C and Ctrl+Break cancel the work
// in progress; a closing console window, a log-off and a shut-down end the program as SIGTERM does
// on Linux: the work stops at its next cancel check, the main thread's way out (partial files
// removed, the drive's speed put back, journals written) runs, and the process ends before the
// system's few seconds are up.
#pragma once

#include <windows.h>

#include <functional>

namespace kestrune::platform::win32 {

// How long a closing console or an ending session waits for the main thread's way out: the system
// ends the process itself after about five seconds.
inline constexpr DWORD kEndGraceMs = 4500;

// What the handler does besides setting the flags (tests stand in for both).
struct ConsoleEventCalls {
  std::function<void()> cancelRead;             // ends a console read that waits
  std::function<void(DWORD ms)> waitForWayOut;  // returns when the main thread has ended the process
};

// The console control handler's work, on the thread the system calls it on; its answer.
BOOL OnConsoleEvent(DWORD event, const ConsoleEventCalls& calls);

// The console event a session's end stands for (WM_ENDSESSION's wParam and lParam): the log-off or
// shut-down event, or 0 when the session goes on.
DWORD SessionEndEvent(WPARAM ending, LPARAM how);

// A program that uses user32.dll (the console window's placement does) is sent no log-off or
// shut-down control event: a hidden window of its own hears the session's end instead and hands
// it to OnConsoleEvent. Started once; a system that cannot make the window keeps the control
// events alone.
void WatchSessionEnd(const ConsoleEventCalls& calls);

}  // namespace kestrune::platform::win32
