/*
 * Starts one child program on a new pseudo-terminal, collects its output and types to it through
 * the master side. Spawn comes first and sets the master_ and pid_ that the other methods work on.
 * No background thread reads: output reaches raw_ only through ReadAvailable, so Expect, Drain,
 * Send and WaitExit all read while they wait. Matching runs on Visible(), the cleaned form of
 * raw_, and matchEnd_ marks how far earlier matches got.
 */
#include "support/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/capture.hpp"

extern char** environ;

namespace kestrune::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTypingPause{60};

// Control characters not set here stay 0, which Linux takes as disabled. TerminalRestored compares
// the program's final mode with this one.
termios StartingMode() {
  termios t{};
  // The mode a login terminal starts in: canonical lines with echo, signals, CR to NL on input,
  // NL to CR NL on output.
  t.c_iflag = ICRNL | IXON | BRKINT | IMAXBEL | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | HUPCL;
  t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | ISIG | IEXTEN;
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = 0x1C;
  t.c_cc[VERASE] = 0x7F;
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1A;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

// Order decides who wins: inherited variables, then TERM, then the caller's entries. With
// TERM=dumb and A=1 inherited and an extra A=2, the result holds TERM=xterm-256color and A=2, once
// each; an extra TERM entry would replace the one set here.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  env.emplace_back("TERM=xterm-256color");
  for (const std::string& entry : extra) env.push_back(entry);
  // Later entries win: drop earlier ones with the same name.
  std::vector<std::string> merged;
  for (size_t i = 0; i < env.size(); ++i) {
    const std::string name = env[i].substr(0, env[i].find('='));
    bool overridden = false;
    for (size_t j = i + 1; j < env.size(); ++j) {
      if (env[j].substr(0, env[j].find('=')) == name) overridden = true;
    }
    if (!overridden) merged.push_back(env[i]);
  }
  return merged;
}

}  // namespace

PtySession::~PtySession() {
  // A child already reaped is skipped, since the system may have given its number to another
  // process. Otherwise the waitpid after the kill keeps a zombie from staying behind.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
}

bool PtySession::Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& workingDirectory) {
  if (args.empty() || pid_ > 0) return false;
  before_ = StartingMode();
  winsize size{};
  size.ws_row = rows_;
  size.ws_col = columns_;

  // Everything the child needs is prepared before the fork.
  std::vector<std::string> argStorage = args;
  // The pointers in argv and envp lead into argStorage and envStorage, so neither vector may
  // change before execve.
  std::vector<char*> argv;
  for (std::string& a : argStorage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStorage = MergedEnvironment(env);
  std::vector<char*> envp;
  for (std::string& e : envStorage) envp.push_back(e.data());
  envp.push_back(nullptr);

  termios mode = before_;
  const pid_t pid = forkpty(&master_, nullptr, &mode, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    // execve does not search PATH, and a relative args[0] is resolved after the chdir above. Spawn
    // still returns true when this fails; WaitExit then reports 127, or 126 for the directory.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  pid_ = pid;
  // ReadAvailable reads until EAGAIN; on a blocking descriptor its last read would hang until the
  // program printed again.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool PtySession::ReadAvailable(std::chrono::milliseconds wait) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  const int ready = poll(&p, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      raw_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;  // EIO: every slave side is closed, the program has ended
  }
}

bool PtySession::ReapChild(bool block) {
  if (exited_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r != pid_) return false;
  exited_ = true;
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  // A program ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) exitCode_ = 128 + WTERMSIG(status);
  // The slave's mode, read through the master, as the program left it.
  termios after{};
  if (master_ >= 0 && tcgetattr(master_, &after) == 0) after_ = after;
  return true;
}

bool PtySession::Expect(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::string visible = Visible();
    const size_t at = visible.find(text, matchEnd_);
    if (at != std::string::npos) {
      matchEnd_ = at + text.size();
      return true;
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (!ReadAvailable(std::min<std::chrono::milliseconds>(left, 100ms))) {
      // The terminal closed: whatever the program printed is all there is.
      const std::string last = Visible();
      const size_t found = last.find(text, matchEnd_);
      if (found == std::string::npos) return false;
      matchEnd_ = found + text.size();
      return true;
    }
  }
}

bool PtySession::ExpectPaged(std::string_view text, std::chrono::milliseconds timeout) {
  constexpr std::string_view kMore = "-- More (";
  const auto deadline = Clock::now() + timeout;
  // Kept apart from matchEnd_, which a failed Expect leaves where it was: searching from there
  // would answer the same page prompt again on the next round.
  size_t pagesFrom = matchEnd_;
  for (;;) {
    const auto now = Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (Expect(text, std::min<std::chrono::milliseconds>(std::max(left, 0ms), 200ms))) return true;
    if (now >= deadline || !Running()) return false;
    const std::string visible = Visible();
    for (size_t at = visible.find(kMore, pagesFrom); at != std::string::npos;
         at = visible.find(kMore, pagesFrom)) {
      pagesFrom = at + kMore.size();
      Send(" ");
    }
  }
}

void PtySession::Drain(std::chrono::milliseconds quiet) {
  const auto deadline = Clock::now() + quiet;
  while (Clock::now() < deadline && ReadAvailable(20ms)) {
  }
}

void PtySession::Send(std::string_view bytes) {
  // A person answers a prompt some moments after it shows; typing into the very instant the
  // prompt appears would test a race no keyboard can produce.
  Drain(kTypingPause);
  size_t done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The program may itself be stuck writing to a full terminal, so taking its output lets it
      // get back to reading input.
      ReadAvailable(10ms);  // let the program make room
    } else {
      return;
    }
  }
}

void PtySession::SendLine(std::string_view text) {
  Send(text);
  // ICRNL in the starting mode turns this into the newline that ends a line read.
  Send("\r");
}

void PtySession::CloseInput() {
  // In canonical mode the end-of-file character at the start of a line makes read() return 0.
  Send("\x04");
}

void PtySession::SendInterrupt() {
  // The byte matches VINTR and raises SIGINT only while ISIG is on; a program that has turned ISIG
  // off reads it as plain input.
  Send("\x03");
}

void PtySession::SendSignal(int signalNumber) {
  if (pid_ > 0 && !exited_) kill(pid_, signalNumber);
}

std::optional<int> PtySession::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!ReapChild(false)) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      ReapChild(true);
      return std::nullopt;
    }
    // Keep reading, so a program that prints on its way out is never blocked by a full terminal.
    if (!ReadAvailable(20ms)) usleep(10'000);
  }
  ReadAvailable(0ms);
  return exitCode_;
}

std::string PtySession::Visible() const {
  const std::string plain = StripAnsi(raw_);
  std::string out;
  out.reserve(plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    // A carriage return with no newline after it stays in the text.
    if (plain[i] == '\r' && i + 1 < plain.size() && plain[i + 1] == '\n') continue;
    out += plain[i];
  }
  return out;
}

std::string PtySession::VisibleSinceMatch() const {
  const std::string visible = Visible();
  return matchEnd_ < visible.size() ? visible.substr(matchEnd_) : std::string();
}

bool PtySession::TerminalRestored() const {
  // ReapChild fills after_, so the answer is false until WaitExit or Running has noticed the exit.
  if (!after_) return false;
  const termios& a = *after_;
  const termios& b = before_;
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace kestrune::test
