#include "platform/win32/console_events.hpp"

#include <csignal>
#include <mutex>
#include <thread>

#include "platform/console.hpp"

namespace kestrune::platform::win32 {

BOOL OnConsoleEvent(DWORD event, const ConsoleEventCalls& calls) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      CancelFlag().exchange(true);
      if (calls.cancelRead) calls.cancelRead();
      return TRUE;  // handled: the process keeps running and the loops stop at their next check
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The flag first: whoever meets the cancel knows it is the end, not a way back to the menu.
      TerminationSignalStore().store(SIGTERM);
      CancelFlag().exchange(true);
      if (calls.cancelRead) calls.cancelRead();
      // The process ends as soon as this returns: the main thread ends it first, after its way
      // out (EndForTerminationSignal).
      if (calls.waitForWayOut) calls.waitForWayOut(kEndGraceMs);
      return FALSE;
    default:
      return FALSE;
  }
}

DWORD SessionEndEvent(WPARAM ending, LPARAM how) {
  if (ending == FALSE) return 0;
  return (static_cast<DWORD>(how) & ENDSESSION_LOGOFF) != 0 ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT;
}

namespace {

ConsoleEventCalls* gSessionCalls = nullptr;  // set once, before the window exists

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYENDSESSION) return TRUE;  // the session may end; the work stops then
  if (message == WM_ENDSESSION) {
    if (const DWORD event = SessionEndEvent(wParam, lParam); event != 0 && gSessionCalls != nullptr)
      (void)OnConsoleEvent(event, *gSessionCalls);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void WatchSessionEnd(const ConsoleEventCalls& calls) {
  static std::once_flag once;
  std::call_once(once, [&calls] {
    gSessionCalls = new ConsoleEventCalls(calls);  // for the whole run
    std::thread([] {
      WNDCLASSW type{};
      type.lpfnWndProc = SessionWindowProc;
      type.hInstance = GetModuleHandleW(nullptr);
      type.lpszClassName = L"KestruneSessionEnd";
      if (RegisterClassW(&type) == 0) return;
      // A top-level window that is never shown: a message-only window hears no session end.
      HWND window = CreateWindowExW(0, type.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                    type.hInstance, nullptr);
      if (window == nullptr) return;
      MSG message{};
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    }).detach();
  });
}

}  // namespace kestrune::platform::win32
