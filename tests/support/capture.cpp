/*
 * Lets a test stand in for the terminal: printed output lands in one string buffer, std::cin reads
 * from another, and key presses come from a queue. The stream swaps start in a constructor and are
 * undone in the destructor, so nested ones must end in reverse order. Plain passes the captured
 * text through StripAnsi.
 */
#include "support/capture.hpp"

#include <iostream>
#include <iterator>

namespace kestrune::test {

// buffer_ is declared before saved_, so it already exists when its stream buffer is handed to
// std::cout.
CaptureStdout::CaptureStdout() : saved_(std::cout.rdbuf(buffer_.rdbuf())) {}

CaptureStdout::~CaptureStdout() {
  std::cout.rdbuf(saved_);
}

std::string CaptureStdout::Plain() const {
  return StripAnsi(Text());
}

FeedStdin::FeedStdin(const std::string& text) : buffer_(text), saved_(std::cin.rdbuf(buffer_.rdbuf())) {
  std::cin.clear();
}

FeedStdin::~FeedStdin() {
  std::cin.rdbuf(saved_);
  std::cin.clear();
}

std::string FeedStdin::Remaining() {
  return std::string(std::istreambuf_iterator<char>(buffer_.rdbuf()), std::istreambuf_iterator<char>());
}

ScriptedKeys::ScriptedKeys(std::initializer_list<int> keys) : keys_(keys) {
  ui::InstallKeySource(this);
}

ScriptedKeys::~ScriptedKeys() {
  ui::InstallKeySource(nullptr);
}

void ScriptedKeys::Type(std::initializer_list<int> keys) {
  keys_.insert(keys_.end(), keys);
}

int ScriptedKeys::ReadKey() {
  if (keys_.empty()) return ui::kKeyEsc;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

bool ScriptedKeys::ConsumeBufferedNewline() {
  std::streambuf* input = std::cin.rdbuf();
  // in_avail comes first so that an exhausted input is not read; any character other than a
  // newline stays unread.
  if (input == nullptr || input->in_avail() <= 0 || input->sgetc() != '\n') return false;
  input->sbumpc();
  return true;
}

std::string StripAnsi(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) break;
    const char kind = text[i + 1];
    if (kind == '[') {  // CSI: parameters and intermediates up to a final byte 0x40-0x7E
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      // j rests on the final byte and the loop's ++i steps past it: in ESC [ 3 1 m X, j stops at 4
      // and X at 5 is kept.
      i = j;
    } else if (kind == ']') {  // OSC: up to BEL or ESC backslash
      size_t j = i + 2;
      while (j < text.size() && text[j] != '\a' &&
             !(text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\'))
        ++j;
      // An ESC terminator has two bytes, so i must land on its backslash.
      i = (j < text.size() && text[j] == '\x1b') ? j + 1 : j;
    } else {
      i += 1;  // a two-byte escape
    }
  }
  return out;
}

}  // namespace kestrune::test
