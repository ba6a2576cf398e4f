#include "platform/plain_output.hpp"

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace kestrune::platform {

// An empty NO_COLOR counts as not set.
EscapeFilter FilterFor(bool isTerminal, const char* noColor) {
  if (!isTerminal) return EscapeFilter::All;
  if (noColor != nullptr && noColor[0] != '\0') return EscapeFilter::Colours;
  return EscapeFilter::None;
}

// False means the target refused the output; a byte that is held or dropped counts as written.
bool EscapeFilterBuffer::Put(char c) {
  if (filter_ == EscapeFilter::None) return target_->sputc(c) != traits_type::eof();
  const auto byte = static_cast<unsigned char>(c);
  switch (state_) {
    case State::Text:
      if (byte == 0x1B) {
        state_ = State::Escape;
        // Starting afresh here also discards the previous sequence, which is not cleared when it
        // ends.
        held_.assign(1, c);
        return true;
      }
      return target_->sputc(c) != traits_type::eof();
    case State::Escape:
      held_ += c;
      if (c == '[') {
        state_ = State::Csi;
        return true;
      }
      if (c == ']') {
        state_ = State::Osc;
        return true;
      }
      // A two-byte sequence: dropped with every filter (only the All filter reaches the text).
      state_ = State::Text;
      // With the Colours filter the two held bytes are passed on.
      if (filter_ == EscapeFilter::All) return true;
      return target_->sputn(held_.data(), static_cast<std::streamsize>(held_.size())) ==
             static_cast<std::streamsize>(held_.size());
    case State::Csi: {
      held_ += c;
      if (byte < 0x40 || byte > 0x7E) return true;  // parameters and intermediates
      state_ = State::Text;
      // The final byte decides. With Colours, ESC [ 3 1 m is dropped at the 'm', while ESC [ 2 K
      // goes on as four bytes at the 'K'.
      const bool drop = filter_ == EscapeFilter::All || c == 'm';
      if (drop) return true;
      return target_->sputn(held_.data(), static_cast<std::streamsize>(held_.size())) ==
             static_cast<std::streamsize>(held_.size());
    }
    case State::Osc:
      // A title and the like: ends with BEL or ESC backslash; never colour, always dropped from
      // files, kept on a NO_COLOR terminal.
      held_ += c;
      if (byte == 0x07) {
        state_ = State::Text;
      } else if (byte == 0x1B) {
        state_ = State::OscEscape;
        return true;
      } else {
        return true;
      }
      break;
    case State::OscEscape:
      held_ += c;
      // An ESC not followed by a backslash does not end the sequence; both bytes stay part of it.
      state_ = c == '\\' ? State::Text : State::Osc;
      if (state_ == State::Osc) return true;
      break;
  }
  // Reached only by a break, when the end of an OSC sequence has just been added to held_.
  if (filter_ == EscapeFilter::All) return true;
  return target_->sputn(held_.data(), static_cast<std::streamsize>(held_.size())) ==
         static_cast<std::streamsize>(held_.size());
}

EscapeFilterBuffer::int_type EscapeFilterBuffer::overflow(int_type ch) {
  // An eof argument carries no character, so there is nothing to write and success is reported.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  return Put(traits_type::to_char_type(ch)) ? ch : traits_type::eof();
}

// Returns how many characters were accepted, stopping at the first one the target refuses.
std::streamsize EscapeFilterBuffer::xsputn(const char* text, std::streamsize count) {
  if (filter_ == EscapeFilter::None) return target_->sputn(text, count);
  for (std::streamsize i = 0; i < count; ++i) {
    if (!Put(text[i])) return i;
  }
  return count;
}

// Flushes the target only; an unfinished sequence stays in held_ until its remaining bytes arrive.
int EscapeFilterBuffer::sync() {
  return target_->pubsync();
}

void InstallOutputFilters(bool stdoutIsTerminal, bool stderrIsTerminal) {
  static std::once_flag once;
  std::call_once(once, [stdoutIsTerminal, stderrIsTerminal] {
    const char* noColor = std::getenv("NO_COLOR");
    const EscapeFilter out = FilterFor(stdoutIsTerminal, noColor);
    const EscapeFilter err = FilterFor(stderrIsTerminal, noColor);
    // Never destroyed: the standard streams are flushed after every static object of ours is
    // gone (by ios_base::Init at exit), and they still write through these buffers then. A
    // function-local static would be destroyed first and leave the streams a dangling buffer.
    if (out != EscapeFilter::None) {
      static EscapeFilterBuffer* const outFilter = new EscapeFilterBuffer(std::cout.rdbuf(), out);
      std::cout.rdbuf(outFilter);
    }
    if (err != EscapeFilter::None) {
      static EscapeFilterBuffer* const errFilter = new EscapeFilterBuffer(std::cerr.rdbuf(), err);
      std::cerr.rdbuf(errFilter);
    }
  });
}

}  // namespace kestrune::platform
