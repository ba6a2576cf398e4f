// Standard input on Windows as one byte buffer that the key reads and the line reads behind
// std::cin share: a console is read key by key as UTF-16 (ReadConsoleInputW: a typed answer is
// echoed and edited here, and ESC cancels it) and kept as UTF-8, redirected input (a pipe, a
// file) as the bytes it holds. The buffer knows exactly what it holds, so the newline
// left behind by a number answer can be dropped without waiting for the next line.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <streambuf>
#include <string>

namespace kestrune::platform::win32 {

class ConsoleInput {
 public:
  explicit ConsoleInput(HANDLE handle);

  bool IsConsole() const { return console_; }

  // Line reads: the next byte, waiting for it; -1 at the end of input or when a cancel ends the
  // wait. The end of input sets the cancel flag.
  int PeekLineByte();
  int TakeLineByte();
  void PutBack(uint8_t byte) { bytes_.push_front(byte); }
  size_t BufferedBytes() const { return bytes_.size(); }

  // The next byte is a newline that is here already (or in a pipe, ready to be read); it is taken.
  bool ConsumeBufferedNewline();

  // Keys: what a console user typed ahead (bytes left of a line first, then _kbhit/_getch); on
  // redirected input no key is ever waiting and a key read takes the next byte.
  bool KeyAvailable();
  int ReadKey();

  // The end of redirected input has been seen (what came before it may still be buffered).
  bool Ended() const { return ended_; }

  // QuickEdit (selecting with the mouse) where the user has it on stays on only while the program
  // waits for an answer or a key: during the work, which polls for keys, a click would hold all
  // output and with it the work (a copy stalls). The console's mode is put back at exit.
  void AllowQuickEdit(bool allowed);

 private:
  bool Fill();         // one read that may wait; false at the end or on a cancel
  void FillIfReady();  // takes what a pipe holds, without waiting; notes its end
  bool FillFromConsole();
  bool FillFromRedirected();
  void Append(const std::string& utf8);

  HANDLE handle_;
  bool console_;
  std::deque<uint8_t> bytes_;
  bool ended_ = false;
  bool quickEdit_ = false;              // the user's console has QuickEdit on
  bool quickEditAllowed_ = true;        // as it is now
  bool pendingCarriageReturn_ = false;  // a line read ended on CR; its LF may come in the next read
};

// Ends a console line read that waits on another thread (called by the Ctrl+C handler).
void CancelConsoleRead();

// The stream buffer behind std::cin.
class ConsoleInputBuf final : public std::streambuf {
 public:
  explicit ConsoleInputBuf(ConsoleInput& input) : input_(input) {}

 protected:
  int_type underflow() override;
  int_type uflow() override;
  int_type pbackfail(int_type c) override;
  std::streamsize showmanyc() override;

 private:
  ConsoleInput& input_;
};

}  // namespace kestrune::platform::win32
