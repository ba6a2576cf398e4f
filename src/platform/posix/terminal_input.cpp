#include "platform/posix/terminal_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/key_decoder.hpp"
#include "platform/posix/terminal_state.hpp"

namespace kestrune::platform::posix {

namespace {
constexpr size_t kReadChunk = 4096;
constexpr uint8_t kEscapeByte = 0x1B;
// How often a wait for input looks at the cancel flag.
constexpr int kCancelCheckMs = 100;
std::atomic<TerminalInput*> stdinInput{nullptr};
}  // namespace

TerminalInput::TerminalInput(int fd, bool isTerminal) : fd_(fd), terminal_(isTerminal) {
  if (terminal_ && tcgetattr(fd_, &original_) != 0) terminal_ = false;
}

struct termios TerminalInput::ModeSettings(Mode mode) const {
  struct termios wanted = original_;
  if (mode == Mode::Line) {
    wanted.c_lflag |= ICANON | ECHO;
    // ESC ends a typed line at once, as Enter does, so that it can cancel the prompt (see
    // TakeLineEscape) instead of waiting in the line for Enter.
    wanted.c_cc[VEOL] = kEscapeByte;
  } else if (mode == Mode::Key) {
    wanted.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    wanted.c_lflag |= ISIG;
    wanted.c_cc[VMIN] = 1;
    wanted.c_cc[VTIME] = 0;
  }
  return wanted;
}

void TerminalInput::SwitchTo(Mode mode) {
  if (!terminal_ || mode_ == mode) return;
  const struct termios wanted = ModeSettings(mode);
  // What a stop and continue (Ctrl+Z, fg) puts back; set before the terminal changes.
  if (this == stdinInput.load()) NoteModeForResume(wanted, mode != Mode::Original);
  // TCSANOW, not TCSAFLUSH: what the user already typed stays readable in the new mode.
  tcsetattr(fd_, TCSANOW, &wanted);
  mode_ = mode;
}

void TerminalInput::AfterResume() {
  if (this != stdinInput.load() || !TakeResumed()) return;
  // The shell may have set its own mode meanwhile; the one this program reads in is set again
  // (the handler did so already when it could), and the question or progress line is shown again
  // below what the shell printed.
  if (mode_ != Mode::Original) {
    const struct termios wanted = ModeSettings(mode_);
    tcsetattr(fd_, TCSANOW, &wanted);
  }
  RedrawCurrentLine();
}

void TerminalInput::SeeEnd() {
  ended_ = true;
  CancelIfDrained();
}

void TerminalInput::CancelIfDrained() {
  // What was read before the end is still taken as usual (a script's later answers); the end is
  // a cancel once none of it is left.
  if (ended_ && bytes_.empty() && pendingCodes_.empty()) CancelFlag().store(true);
}

bool TerminalInput::WaitReadable(int timeoutMs) {
  struct pollfd entry {
    fd_, POLLIN, 0
  };
  const int ready = poll(&entry, 1, timeoutMs);
  // POLLHUP and POLLERR count as readable: the read that follows reports the end.
  return ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool TerminalInput::WaitForInput() {
  // A cancel that was already requested when the wait began is known to the caller (the key that
  // ends the program is awaited then); one that comes during the wait ends it, also when its
  // signal came just before the wait could be interrupted. The program asked to end never waits.
  const bool cancelledBefore = CancelFlag().load();
  for (;;) {
    if (TerminationSignal() != 0) return false;
    if (!cancelledBefore && CancelFlag().load()) return false;
    AfterResume();
    struct pollfd entry {
      fd_, POLLIN, 0
    };
    if (poll(&entry, 1, kCancelCheckMs) > 0) return true;
  }
}

TerminalInput::ReadOutcome TerminalInput::ReadMore() {
  if (ended_) {
    CancelIfDrained();
    return ReadOutcome::End;
  }
  uint8_t chunk[kReadChunk];
  for (;;) {
    if (!WaitForInput()) return ReadOutcome::Interrupted;
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got > 0) {
      bytes_.insert(bytes_.end(), chunk, chunk + got);
      return ReadOutcome::Data;
    }
    if (got < 0 && errno == EINTR) {
      // The cancel handler is installed without SA_RESTART precisely so that this wait ends.
      if (CancelFlag().load()) return ReadOutcome::Interrupted;
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {  // someone made it non-blocking
      if (!WaitReadable(-1) && CancelFlag().load()) return ReadOutcome::Interrupted;
      continue;
    }
    SeeEnd();  // 0: end of file; other errors (EIO after a hang-up) end the input just the same
    return ReadOutcome::End;
  }
}

void TerminalInput::ReadIfReadable() {
  if (!ended_ && WaitReadable(0)) ReadMore();
}

bool TerminalInput::KeyAvailable() {
  std::cout.flush();  // a question without a newline must show before the wait for its answer
  AfterResume();
  if (!terminal_) {
    // Nothing types ahead on a pipe or file; the bytes are answers for the line reads. Whatever is
    // readable is taken on every poll, even with answers still buffered, so that the end is seen
    // (Ended()) by a loop that waits for a key no pipe will give.
    if (bytes_.size() < kMaxReadAhead) ReadIfReadable();
    CancelIfDrained();
    return false;
  }
  if (!pendingCodes_.empty() || !bytes_.empty()) return true;
  if (ended_) {
    CancelIfDrained();
    return false;
  }
  SwitchTo(Mode::Key);
  ReadIfReadable();
  return !bytes_.empty();
}

int TerminalInput::ReadKey() {
  std::cout.flush();
  if (!pendingCodes_.empty()) {
    const int code = pendingCodes_.front();
    pendingCodes_.pop_front();
    return code;
  }
  if (bytes_.empty()) {
    SwitchTo(Mode::Key);
    switch (ReadMore()) {
      case ReadOutcome::Data:
        break;
      case ReadOutcome::End:
        return kKeyEsc;
      case ReadOutcome::Interrupted:
        return kKeyInterrupted;
    }
  }
  if (!terminal_) {
    const int byte = bytes_.front();
    bytes_.pop_front();
    return byte;
  }
  for (;;) {
    std::vector<uint8_t> head(bytes_.begin(), bytes_.begin() + std::min(bytes_.size(), kMaxKeySequence));
    DecodedKey key = DecodeKey(head, !ended_);
    if (key.status == DecodedKey::Status::NeedMore) {
      SwitchTo(Mode::Key);
      if (WaitReadable(kEscapeWaitMs) && ReadMore() == ReadOutcome::Data) continue;
      key = DecodeKey(head, false);
    }
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(key.consumed));
    if (key.count == 2) pendingCodes_.push_back(key.codes[1]);
    return key.codes[0];
  }
}

bool TerminalInput::TakeLineEscapes() {
  for (size_t at = 0; at < bytes_.size(); ++at) {
    if (bytes_[at] != kEscapeByte) continue;
    // An ESC that ended the line: what follows it, if it is an escape sequence (an arrow key), is
    // still in the terminal's next line. Out of line mode the terminal hands it over at once.
    if (at + 1 == bytes_.size()) {
      SwitchTo(Mode::Key);
      if (WaitReadable(kEscapeWaitMs)) (void)ReadMore();
    }
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(at);
    std::vector<uint8_t> head(
        from, from + static_cast<std::ptrdiff_t>(std::min(bytes_.size() - at, kMaxKeySequence)));
    const DecodedKey key = DecodeKey(head, false);
    // Only a CSI or SS3 sequence (ESC [ or ESC O: arrows, function keys) is a key of its own; an
    // ESC before anything else was typed as ESC.
    const bool sequence = head.size() > 1 && (head[1] == '[' || head[1] == 'O');
    if (!sequence || key.codes[0] == kKeyEsc) {
      CancelFlag().store(true);
      bytes_.clear();  // nothing of the line is an answer
      // The terminal echoed the ESC as "^[" after the answer; it is taken off the screen again.
      if ((original_.c_lflag & ECHOCTL) != 0 && OutputIsConsole()) std::cout << "\b\b  \b\b" << std::flush;
      return true;
    }
    // A key of its own inside the answer: taken out of it, and its echo ("^[[A": the ESC shown as
    // two characters, the rest as typed) off the screen.
    const size_t taken = std::max<size_t>(key.consumed, 1);
    if ((original_.c_lflag & ECHOCTL) != 0 && OutputIsConsole()) {
      const std::string back(taken + 1, '\b');
      std::cout << back << std::string(taken + 1, ' ') << back << std::flush;
    }
    bytes_.erase(from, from + static_cast<std::ptrdiff_t>(taken));
    --at;
  }
  return false;
}

int TerminalInput::PeekLineByte() {
  if (bytes_.empty()) {
    SwitchTo(Mode::Line);
    if (ReadMore() != ReadOutcome::Data) return -1;
    // In a typed answer a lone ESC is a cancel, and an escape sequence is no part of it.
    if (terminal_ && TakeLineEscapes()) return -1;
    // The line is in: what is typed while the program acts on it is not echoed.
    SwitchTo(Mode::Key);
    if (bytes_.empty()) return PeekLineByte();
  }
  return bytes_.front();
}

int TerminalInput::TakeLineByte() {
  const int byte = PeekLineByte();
  if (byte >= 0) bytes_.pop_front();
  return byte;
}

bool TerminalInput::ConsumeBufferedNewline() {
  if (bytes_.empty()) ReadIfReadable();
  if (bytes_.empty() || bytes_.front() != '\n') return false;
  bytes_.pop_front();
  return true;
}

InputStreamBuf::int_type InputStreamBuf::underflow() {
  const int byte = input_.PeekLineByte();
  return byte < 0 ? traits_type::eof() : traits_type::to_int_type(static_cast<char>(byte));
}

InputStreamBuf::int_type InputStreamBuf::uflow() {
  const int byte = input_.TakeLineByte();
  return byte < 0 ? traits_type::eof() : traits_type::to_int_type(static_cast<char>(byte));
}

InputStreamBuf::int_type InputStreamBuf::pbackfail(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
  input_.PutBack(static_cast<uint8_t>(traits_type::to_char_type(c)));
  return c;
}

std::streamsize InputStreamBuf::showmanyc() {
  return static_cast<std::streamsize>(input_.BufferedBytes());
}

TerminalInput& StdinInput() {
  static TerminalInput* const input = [] {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    // Before the first change of mode, so the mode seen here is the one put back at exit.
    if (terminal) {
      InstallRestoreHooks();
      InstallSuspendHandlers();
    }
    auto* created = new TerminalInput(STDIN_FILENO, terminal);  // lives until the process ends
    stdinInput.store(created);
    return created;
  }();
  return *input;
}

TerminalInput* StdinInputIfCreated() {
  return stdinInput.load();
}

}  // namespace kestrune::platform::posix

namespace kestrune::platform {

bool KeyAvailable() {
  return posix::StdinInput().KeyAvailable();
}

int ReadKey() {
  return posix::StdinInput().ReadKey();
}

bool ConsumeBufferedNewline() {
  return posix::StdinInput().ConsumeBufferedNewline();
}

bool InputIsTerminal() {
  return isatty(STDIN_FILENO) != 0;
}

bool InputEnded() {
  return posix::StdinInput().Ended();
}

void InstallInputBuffer() {
  static posix::InputStreamBuf* const buffer = [] {
    auto* created = new posix::InputStreamBuf(posix::StdinInput());  // behind std::cin for good
    std::cin.rdbuf(created);
    return created;
  }();
  (void)buffer;
}

}  // namespace kestrune::platform
