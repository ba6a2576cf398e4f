// The console on a POSIX terminal: ANSI colours, the title, UTF-8 output and the cancel signals.
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/console.hpp"
#include "platform/plain_output.hpp"
#include "platform/posix/terminal_input.hpp"
#include "platform/posix/terminal_state.hpp"
#include "platform/way_out.hpp"

namespace kestrune::platform {

bool OutputIsConsole() {
  return isatty(STDOUT_FILENO) != 0;
}

namespace {

// Only the character type: a user's LC_NUMERIC would put decimal commas into the reports.
void UseUtf8CharacterType() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  if (chosen != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C");
}

void OnCancelSignal(int signalNumber) {
  if (signalNumber != SIGINT) TerminationSignalStore().store(signalNumber);
  CancelFlag().exchange(true);
}

}  // namespace

void SetupConsole() {
  static std::once_flag once;
  std::call_once(once, [] {
    UseUtf8CharacterType();
    InstallOutputFilters(OutputIsConsole(), isatty(STDERR_FILENO) != 0);
    posix::InstallRestoreHooks();
    std::atexit([] { RestoreConsole(); });  // also puts the colours back after the last line
    InstallInputBuffer();
    InstallCancelHandler();
    // No prompt reads yet: keys typed during the start-up reads are not echoed into its output.
    if (posix::StdinInput().IsTerminal()) posix::StdinInput().Quiet();
  });
}

void RestoreConsole() {
  std::fflush(stdout);
  if (OutputIsConsole()) {
    static constexpr char kResetAttributes[] = "\x1b[0m";
    [[maybe_unused]] const ssize_t written =
        write(STDOUT_FILENO, kResetAttributes, sizeof kResetAttributes - 1);
  }
  posix::RestoreTerminalMode();
  if (posix::TerminalInput* input = posix::StdinInputIfCreated()) input->MarkModeRestored();
}

void SetConsoleTitle(std::string_view title) {
  if (!OutputIsConsole()) return;
  std::string clean;
  clean.reserve(title.size());
  for (char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    clean += (byte < 0x20 || byte == 0x7F) ? ' ' : c;  // a BEL or ESC would end the sequence early
  }
  std::cout << "\x1b]0;" << clean << '\x07' << std::flush;
}

void SetTextAttribute(uint16_t attribute) {
  std::cout << AnsiForAttribute(attribute);
}

int ConsoleColumns() {
  winsize size{};
  if (OutputIsConsole() && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 0;
}

int ConsoleRows() {
  winsize size{};
  if (OutputIsConsole() && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
    return size.ws_row;
  return 0;
}

void EndForTerminationSignal() {
  const int signalNumber = TerminationSignal() != 0 ? TerminationSignal() : SIGTERM;
  RunWayOutActions();
  std::cout.flush();
  RestoreConsole();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
  _exit(128 + signalNumber);
}

void InstallCancelHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read waiting for the keyboard returns with EINTR
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  });
}

}  // namespace kestrune::platform
