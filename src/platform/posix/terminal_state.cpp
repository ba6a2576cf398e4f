#include "platform/posix/terminal_state.hpp"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace kestrune::platform::posix {

namespace {

// Plain data so that a signal handler may read it: written once before the flag is raised.
struct termios savedMode;
volatile sig_atomic_t haveSavedMode = 0;
std::terminate_handler previousTerminate = nullptr;

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Only async-signal-safe calls: tcsetattr, then the default action by re-raising.
void OnFatalSignal(int signalNumber) {
  if (haveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void OnTerminate() {
  RestoreTerminalMode();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

void RestoreAtExit() { RestoreTerminalMode(); }

}  // namespace

void InstallRestoreHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedMode) == 0) haveSavedMode = 1;
    std::atexit(RestoreAtExit);
    previousTerminate = std::set_terminate(OnTerminate);
    for (int signalNumber : kFatalSignals) {
      struct sigaction current {};
      // A handler someone else installed (a sanitizer, a debugger helper) is left in charge.
      if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = OnFatalSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND | SA_NODEFER;
      sigaction(signalNumber, &action, nullptr);
    }
  });
}

void RestoreTerminalMode() {
  if (haveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

}  // namespace kestrune::platform::posix
