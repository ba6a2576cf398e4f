#include "platform/posix/terminal_state.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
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

void RestoreAtExit() {
  RestoreTerminalMode();
}

// The reading mode to set again after a continue. Two slots, so the handler never reads one that
// is being written: the main thread fills the other and then flips the index.
struct termios resumeModes[2];
volatile sig_atomic_t resumeSlot = 0;
volatile sig_atomic_t resumeActive = 0;
volatile sig_atomic_t resumedFlag = 0;
volatile sig_atomic_t outputIsTerminal = 0;

void SetResumeMode() {
  if (resumeActive && tcgetpgrp(STDIN_FILENO) == getpgrp())
    tcsetattr(STDIN_FILENO, TCSANOW, &resumeModes[resumeSlot]);
  resumedFlag = 1;
}

void OnContinue(int) {
  const int savedErrno = errno;
  SetResumeMode();
  errno = savedErrno;
}

void InstallSuspendHandler();

// Only async-signal-safe calls. The stop itself is the default action of SIGTSTP, raised again
// with the handler out of the way; the process goes on from there once continued.
void OnSuspend(int) {
  const int savedErrno = errno;
  if (haveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  if (outputIsTerminal) {
    static constexpr char kResetAttributes[] = "\x1b[0m";
    [[maybe_unused]] const ssize_t written =
        write(STDOUT_FILENO, kResetAttributes, sizeof kResetAttributes - 1);
  }
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  std::raise(SIGTSTP);
  // Continued (or the stop was not possible: an orphaned process group is not stopped).
  InstallSuspendHandler();
  SetResumeMode();
  errno = savedErrno;
}

void InstallSuspendHandler() {
  struct sigaction action {};
  action.sa_handler = OnSuspend;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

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

void InstallSuspendHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    outputIsTerminal = isatty(STDOUT_FILENO) != 0 ? 1 : 0;
    struct sigaction current {};
    // A shell without job control starts its commands with SIGTSTP ignored: so it stays.
    if (sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    InstallSuspendHandler();
    struct sigaction action {};
    action.sa_handler = OnContinue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, nullptr);
  });
}

void NoteModeForResume(const struct termios& mode, bool active) {
  const sig_atomic_t next = resumeSlot == 0 ? 1 : 0;
  resumeModes[next] = mode;
  resumeSlot = next;
  resumeActive = active ? 1 : 0;
}

bool TakeResumed() {
  if (resumedFlag == 0) return false;
  resumedFlag = 0;
  return true;
}

void RestoreTerminalMode() {
  if (haveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

}  // namespace kestrune::platform::posix
