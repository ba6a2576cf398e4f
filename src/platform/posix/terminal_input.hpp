// Keyboard polls and line reads drawing from one buffer of input bytes.
//
// The bytes read from the input descriptor wait in one queue: a line read (std::cin) and a key
// read (KeyAvailable/ReadKey) both take from its front, so a key typed during a scan is neither
// lost nor read twice. On a terminal, line reads run in canonical mode with echo and key polls in
// non-canonical mode without echo (signals stay on, so Ctrl+C still raises SIGINT). Echo is on
// only while a line is being typed: from the start (Quiet()) and again as soon as a line has been
// read, the terminal is in key mode, so keys typed while the program works (a copy, a scan, the
// start-up reads) never show in the middle of its output. The program's own cancel checks take
// them; ESC among them still cancels.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <streambuf>

namespace kestrune::platform::posix {

// ReadKey()'s answer when a signal interrupted the wait for a key and a cancel is requested: the
// code of Ctrl+C, as _getch reports it.
inline constexpr int kKeyInterrupted = 3;

// How much of a pipe or file a key poll reads ahead of the line reads. A script's answers fit many
// times over; a source that never ends (`yes | kestrune`) is not read into memory without bound.
// With more than this unread, a poll no longer looks for the end.
inline constexpr size_t kMaxReadAhead = 64 * 1024;

// How long a lone ESC waits for the rest of an escape sequence. Terminals send a sequence in one
// write; a person cannot type ESC and the next key this fast.
inline constexpr int kEscapeWaitMs = 40;

class TerminalInput {
 public:
  enum class Mode { Original, Line, Key };

  // isTerminal: fd is a terminal whose current mode counts as the original one.
  TerminalInput(int fd, bool isTerminal);

  bool IsTerminal() const { return terminal_; }
  Mode CurrentMode() const { return mode_; }

  // The keyboard side. At the end of input KeyAvailable() is false and ReadKey() returns 27; both
  // then set CancelFlag(). Not a terminal: KeyAvailable() is false and ReadKey() gives the next byte.
  // Bytes read before the end are still taken first: the cancel comes once none is left.
  bool KeyAvailable();
  int ReadKey();

  // The end of input has been seen, though bytes read before it may still be buffered. On a pipe
  // or file every KeyAvailable() looks for it.
  bool Ended() const { return ended_; }

  // The line side (the stream buffer behind std::cin): the next byte without taking it, or taking
  // it; -1 at the end of input (CancelFlag() set) or when a cancel interrupted the wait.
  int PeekLineByte();
  int TakeLineByte();
  void PutBack(uint8_t byte) { bytes_.push_front(byte); }
  size_t BufferedBytes() const { return bytes_.size(); }

  // Takes a '\n' that is next in the buffer (or readable at once); never waits.
  bool ConsumeBufferedNewline();

  // No read is waiting now: keys typed from here on are not echoed (key mode). Terminal only.
  void Quiet() { SwitchTo(Mode::Key); }

  // The terminal was put back into its original mode behind this object's back.
  void MarkModeRestored() { mode_ = Mode::Original; }

 private:
  enum class ReadOutcome { Data, End, Interrupted };

  void SwitchTo(Mode mode);
  struct termios ModeSettings(Mode mode) const;
  // After a stop and continue (Ctrl+Z, fg): the reading mode set again, the current line redrawn.
  void AfterResume();
  bool WaitReadable(int timeoutMs);
  ReadOutcome ReadMore();  // blocks until bytes, the end, or an interrupting cancel
  bool WaitForInput();     // until readable; false for a cancel that came during the wait
  void ReadIfReadable();   // takes what can be read without waiting
  void SeeEnd();
  void CancelIfDrained();  // sets CancelFlag() when the input has ended and nothing is left
  // The ESC bytes of a line just read: a lone ESC sets CancelFlag() and empties the buffer (true);
  // an escape sequence is taken out of the line.
  bool TakeLineEscapes();

  int fd_;
  bool terminal_;
  struct termios original_ {};
  Mode mode_ = Mode::Original;
  bool ended_ = false;
  std::deque<uint8_t> bytes_;
  std::deque<int> pendingCodes_;  // the second code of an extended key
};

// The stream buffer installed behind std::cin.
class InputStreamBuf final : public std::streambuf {
 public:
  explicit InputStreamBuf(TerminalInput& input) : input_(input) {}

 protected:
  int_type underflow() override;
  int_type uflow() override;
  int_type pbackfail(int_type c) override;
  std::streamsize showmanyc() override;

 private:
  TerminalInput& input_;
};

// The input of this process (standard input), created on first use.
TerminalInput& StdinInput();
// nullptr until StdinInput() was first called.
TerminalInput* StdinInputIfCreated();

}  // namespace kestrune::platform::posix
