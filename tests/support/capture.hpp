// Captures what a component prints to std::cout, for tests that read a printer's output.
#pragma once

#include <deque>
#include <initializer_list>
#include <iosfwd>
#include <sstream>
#include <streambuf>
#include <string>

#include "ui/prompts.hpp"

namespace kestrune::test {

// Swaps std::cout's buffer for a string buffer for the lifetime of the object.
class CaptureStdout {
 public:
  CaptureStdout();
  ~CaptureStdout();
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;

  std::string Text() const { return buffer_.str(); }  // the bytes as printed
  std::string Plain() const;                          // with escape sequences removed
  void Clear() { buffer_.str({}); }

 private:
  std::ostringstream buffer_;
  std::streambuf* saved_;
};

// Feeds std::cin from a string for the lifetime of the object.
class FeedStdin {
 public:
  explicit FeedStdin(const std::string& text);
  ~FeedStdin();
  FeedStdin(const FeedStdin&) = delete;
  FeedStdin& operator=(const FeedStdin&) = delete;

  std::string Remaining();  // what the program has not read yet

 private:
  std::istringstream buffer_;
  std::streambuf* saved_;
};

// A keyboard that types the given key codes, installed as the prompts' key source for the
// lifetime of the object. Once the keys run out nothing is waiting, and a blocking read gets ESC
// (as at the end of input).
class ScriptedKeys : public ui::KeySource {
 public:
  explicit ScriptedKeys(std::initializer_list<int> keys = {});
  ~ScriptedKeys() override;
  ScriptedKeys(const ScriptedKeys&) = delete;
  ScriptedKeys& operator=(const ScriptedKeys&) = delete;

  void Type(std::initializer_list<int> keys);
  bool KeyAvailable() override { return !keys_.empty(); }
  int ReadKey() override;
  bool ConsumeBufferedNewline() override;  // from std::cin (a FeedStdin)
  size_t Left() const { return keys_.size(); }

 private:
  std::deque<int> keys_;
};

// Removes ANSI escape sequences (CSI, OSC and two-byte escapes) from terminal output.
std::string StripAnsi(const std::string& text);

}  // namespace kestrune::test
