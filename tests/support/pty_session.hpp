// Runs a program in a pseudo-terminal and talks to it as a person at a keyboard would.
//
// Every wait has a time-out, so a program that hangs fails the test instead of blocking the run.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::test {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kDefaultExpectTimeout = 20s;

class PtySession {
 public:
  PtySession() = default;
  ~PtySession();  // kills the child if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // The size of the terminal the next Spawn makes (columns x rows); 120 x 40 unless set.
  void SetWindowSize(unsigned short columns, unsigned short rows) {
    columns_ = columns;
    rows_ = rows;
  }

  // Starts args[0] with the arguments args[1..] in a new terminal (120 x 40 unless SetWindowSize
  // said otherwise) in canonical mode with echo. env: "NAME=value" entries added to (or replacing in) the
  // current environment. workingDirectory: the child's current directory ("" = this process's).
  bool Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& workingDirectory = "");

  // Waits until `text` appears in the visible output after the end of the previous match, and
  // moves past it. False on time-out or when the program ended without printing it.
  bool Expect(std::string_view text, std::chrono::milliseconds timeout = kDefaultExpectTimeout);

  // As Expect, for a long report on the way: each "-- More" page prompt shown before `text` is
  // answered with a space (the key a reader presses for the next page).
  bool ExpectPaged(std::string_view text, std::chrono::milliseconds timeout = kDefaultExpectTimeout);

  // Reads whatever arrives within `quiet` (the program's output up to now).
  void Drain(std::chrono::milliseconds quiet = 200ms);

  void Send(std::string_view bytes);
  void SendLine(std::string_view text);  // the text and the Enter key (carriage return)
  // End of input: the terminal's end-of-file character, which ends a line read.
  void CloseInput();
  void SendInterrupt();               // Ctrl+C as the terminal delivers it (SIGINT to the foreground group)
  void SendSignal(int signalNumber);  // as the system sends it (SIGTERM at shutdown, SIGHUP on hang-up)

  // Waits for the program to end; its exit code, 128 + signal when a signal ended it, or nullopt
  // on time-out (the child is then killed).
  // True while the program runs (it has not ended yet).
  bool Running() { return !ReapChild(false); }
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = kDefaultExpectTimeout);

  // The output with escape sequences removed and the terminal's CR LF turned into LF.
  std::string Visible() const;
  // The output after the last match.
  std::string VisibleSinceMatch() const;
  const std::string& Raw() const { return raw_; }

  // The terminal mode the program found, and the one it left (read once it has ended).
  const termios& TermiosBefore() const { return before_; }
  std::optional<termios> TermiosAfter() const { return after_; }
  // True when the modes a program may change (line discipline, echo, signals, input and output
  // processing, VMIN/VTIME) are as they were at the start.
  bool TerminalRestored() const;

 private:
  bool ReadAvailable(std::chrono::milliseconds wait);  // false once the terminal is closed
  bool ReapChild(bool block);

  unsigned short columns_ = 120;
  unsigned short rows_ = 40;
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exitCode_ = -1;
  std::string raw_;
  size_t matchEnd_ = 0;  // offset into Visible()
  termios before_{};
  std::optional<termios> after_;
};

}  // namespace kestrune::test
