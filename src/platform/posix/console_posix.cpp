// The console on a POSIX terminal: ANSI colours, the title, UTF-8 output and the cancel signals.
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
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

namespace {

// A terminal that says it is dumb (TERM=dumb: an editor's shell buffer, a serial line) shows
// escape sequences as text: it is written to as a pipe is.
bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

bool SmartTerminal(int fd) {
  return isatty(fd) != 0 && !DumbTerminal();
}

// The title the terminal had is kept on its title stack (xterm's CSI 22 t) while ours is shown,
// and taken back from it at exit (CSI 23 t); terminals without the stack ignore both.
std::atomic<bool> titlePushed{false};
constexpr char kPushTitle[] = "\x1b[22;0t";
constexpr char kPopTitle[] = "\x1b[23;0t";

// Passes what the program writes on, keeping the line the cursor stands on (what came after the
// last newline or carriage return), so that it can be shown again after a stop and continue.
class LineTailBuffer final : public std::streambuf {
 public:
  explicit LineTailBuffer(std::streambuf* target) : target_(target) {}
  std::string Tail() const { return tail_; }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    Track(traits_type::to_char_type(ch));
    return target_->sputc(traits_type::to_char_type(ch));
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) Track(text[i]);
    return target_->sputn(text, count);
  }
  int sync() override { return target_->pubsync(); }

 private:
  static constexpr size_t kLongestTail = 2048;
  void Track(char c) {
    if (c == '\n' || c == '\r') {
      tail_.clear();
    } else if (tail_.size() < kLongestTail) {
      tail_ += c;
    }
  }
  std::streambuf* target_;
  std::string tail_;
};

LineTailBuffer* lineTail = nullptr;  // on std::cout for good once the console is set up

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

bool OutputIsConsole() {
  return SmartTerminal(STDOUT_FILENO);
}

void SetupConsole() {
  static std::once_flag once;
  std::call_once(once, [] {
    UseUtf8CharacterType();
    InstallOutputFilters(OutputIsConsole(), SmartTerminal(STDERR_FILENO));
    if (OutputIsConsole()) {
      // Never destroyed, as the filters are: the streams write through it until the very end.
      lineTail = new LineTailBuffer(std::cout.rdbuf());
      std::cout.rdbuf(lineTail);
    }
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
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, kResetAttributes, sizeof kResetAttributes - 1);
    if (titlePushed.exchange(false)) written = write(STDOUT_FILENO, kPopTitle, sizeof kPopTitle - 1);
  }
  posix::RestoreTerminalMode();
  if (posix::TerminalInput* input = posix::StdinInputIfCreated()) input->MarkModeRestored();
}

namespace posix {
void RedrawCurrentLine() {
  if (lineTail == nullptr) return;
  const std::string line = lineTail->Tail();
  std::cout << "\r" << line << std::flush;
}
}  // namespace posix

void SetConsoleTitle(std::string_view title) {
  if (!OutputIsConsole()) return;
  std::string clean;
  clean.reserve(title.size());
  for (char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    clean += (byte < 0x20 || byte == 0x7F) ? ' ' : c;  // a BEL or ESC would end the sequence early
  }
  if (!titlePushed.exchange(true)) std::cout << kPushTitle;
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
