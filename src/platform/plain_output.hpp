// Output that is not a terminal is plain: the colour and cursor sequences the program writes are
// meant for a terminal, and in a file or a pipe they are noise. NO_COLOR (https://no-color.org)
// asks a terminal for text without colours.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace kestrune::platform {

enum class EscapeFilter {
  None,     // everything passes (a terminal)
  Colours,  // colour sequences (SGR, ESC [ ... m) are dropped, cursor sequences pass (NO_COLOR)
  All,      // every escape sequence is dropped (a file or a pipe)
};

// The filter for a stream: All when it is not a terminal, Colours when NO_COLOR is set to
// anything, else None.
EscapeFilter FilterFor(bool isTerminal, const char* noColor);

// A stream buffer that passes the text written to it on to `target`, without the escape sequences
// the filter drops. Sequences split across writes are recognised.
class EscapeFilterBuffer final : public std::streambuf {
 public:
  EscapeFilterBuffer(std::streambuf* target, EscapeFilter filter) : target_(target), filter_(filter) {}

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  bool Put(char c);

  std::streambuf* target_;
  EscapeFilter filter_;
  enum class State { Text, Escape, Csi, Osc, OscEscape } state_ = State::Text;
  std::string held_;  // the sequence read so far (passed on whole when it is not dropped)
};

// Installs the filter the stream's destination needs on std::cout and std::cerr (once).
void InstallOutputFilters(bool stdoutIsTerminal, bool stderrIsTerminal);

}  // namespace kestrune::platform
