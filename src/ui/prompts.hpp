// Cancellation and the numeric prompts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/key_decoder.hpp"

namespace kestrune::ui {

// The messages ExitOnCancel is given by the prompts and by the pregap search.
inline constexpr std::string_view kCancelledByUser = "\n\n*** Cancelled by user ***\n";
inline constexpr std::string_view kOperationCancelledByUser = "\n\n*** Operation cancelled by user ***\n";

// Key codes of ReadKey() that matter here.
using platform::IsExtendedKeyPrefix;
using platform::kKeyEsc;

// The keyboard that prompts and loops poll: the console's (platform::KeyAvailable/ReadKey, whose
// buffer the line reads of std::cin share) unless another source is installed, as tests do.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool KeyAvailable() = 0;
  virtual int ReadKey() = 0;  // Windows-style codes: 27 lone ESC, 224 + code for extended keys
  // Consumes the newline an answer left in the line input when it is already buffered.
  virtual bool ConsumeBufferedNewline() = 0;
  // No key can come any more (platform::InputEnded()).
  virtual bool InputEnded() { return false; }
};
void InstallKeySource(KeySource* source);  // nullptr: back to the console's keyboard
bool KeyAvailable();
int ReadKey();
bool InputEnded();

// ReadKey(), with the second code of an extended key read and dropped: one whole key press.
// Returns the first code (0 or 224 for an extended key).
int ReadWholeKey();

// The process-wide cancel request (Ctrl+C, end of input, or the program itself); never cleared.
std::atomic<bool>& CancelFlag();
inline bool CancelRequested() {
  return CancelFlag().load();
}
void RequestCancel();

// True when a cancel is requested: the flag, or ESC waiting on the keyboard. An extended key
// (0 or 224 and its second code) and every other key are dropped.
bool PollCancel();

// Drops every waiting key; returns true when one of them was ESC (extended keys are consumed whole).
bool DrainKeysForEsc();

// Sets the cancel flag, prints the message and "Press any key to exit...", waits for a key and
// ends the process with exit code 0 (after restoring the terminal). Inside a CancelScope the
// scope's clean-up runs first, and a cancel that came from the end of standard input is told
// with the scope's words instead of the message.
[[noreturn]] void ExitOnCancel(std::string_view message);

// Work under way whose end at a cancel needs more than the prompt's own words: while the scope
// lives, ExitOnCancel first runs `cleanUp` (removing files that must not outlive the work) and,
// when standard input has ended, prints `inputEnded` in place of its message. So a script whose
// answers run out during the work is told so, whichever prompt or loop met the end. Scopes nest;
// the innermost speaks.
class CancelScope {
 public:
  CancelScope(std::string inputEnded, std::function<void()> cleanUp);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  friend void ExitOnCancel(std::string_view message);
  std::string inputEnded_;
  std::function<void()> cleanUp_;
  CancelScope* outer_;
};

// Reads a number in [min, max] after the caller printed the question. Enter alone takes the
// default; anything else that is not a number in range is refused with the reason and the
// question asks again ("Choice [N]: "), so a typo never starts an operation nobody chose. A cancel
// ends the program through ExitOnCancel. The answer's newline (also Enter's) is left unread.
int PromptNumber(int min, int max, int defaultValue);

// PromptNumber for callers that keep track of the line: lineConsumed says the answer's whole
// line, its newline included, is already read (Enter), so the caller must not drop another.
struct NumberAnswer {
  int value = 0;
  bool lineConsumed = false;
};
NumberAnswer PromptNumberOrEnter(int min, int max, int defaultValue);

// The check of one typed word against a numbered question: its value, or the reason it is no
// answer ("\"abc\" is not a number. ...", "20 is not one of the choices. ...").
struct ChoiceCheck {
  bool valid = false;
  int value = 0;
  std::string reason;
};
ChoiceCheck CheckChoice(std::string_view word, int min, int max);

// The prompt of a numbered question, showing the default Enter takes: "Choice [1]: ".
std::string ChoicePrompt(int defaultValue);

// A yes-or-no question, after the caller printed it: on a terminal one key answers (y is yes,
// any other key no, Enter too) and an Enter typed right after it is dropped, so that it never
// answers the next question; from a pipe or file one line answers ("y" or "yes", any case, is
// yes). ESC, a cancel or the end of input ends the program through ExitOnCancel.
bool AskYesNo();
// Whether a typed line says yes: "y" or "yes" in any case, blanks around it allowed.
bool IsYesLine(std::string_view line);

// The hint under a question or a progress line, saying what ESC does there.
inline constexpr std::string_view kEscLeavesHint = "ESC: leave Kestrune";
inline constexpr std::string_view kEscCancelsHint = "ESC: cancel";

// The scan speed menu: -1 back to menu, 4, 8 or 16 for that multiplier, 0 for maximum.
// The answer's line is consumed.
int32_t PromptScanSpeed();

// Clears std::cin's error state and, when the newline that ended an answer is still unread in the
// input buffer, consumes it. Never waits for input.
void ConsumeAnswerNewline();

// Waits for one key (the "Press any key" lines); an extended key is consumed whole.
int WaitForKey();

// Leaves the console as it was found: resets the colours, flushes and restores the terminal mode.
// Called at every ending of the program.
void LeaveConsole();

// LeaveConsole(), then ends the process with the given code.
[[noreturn]] void EndProgram(int exitCode);

}  // namespace kestrune::ui
