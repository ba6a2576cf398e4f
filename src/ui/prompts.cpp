#include "ui/prompts.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <thread>

#include "platform/console.hpp"
#include "platform/printable_text.hpp"
#include "platform/way_out.hpp"
#include "ui/style.hpp"

namespace kestrune::ui {

namespace {

constexpr std::streamsize kDiscardLimit = 10000;
constexpr int kDefaultScanSpeedChoice = 2;
// How long after a yes-or-no key an Enter still counts as part of that answer.
constexpr std::chrono::milliseconds kEnterAfterAnswer{600};

std::atomic<KeySource*> gKeySource{nullptr};
CancelScope* gCancelScope = nullptr;  // the innermost; main thread only

// The keys typed before the question (while the program was busy, unseen): ESC among them ends
// the program; the others are dropped, so that none becomes an answer nobody saw typed.
void DropWaitingKeyOrExitOnEsc() {
  if (DrainKeysForEsc()) ExitOnCancel(kCancelledByUser);
}

using PromptAnswer = NumberAnswer;

// The longest answer kept for the reason line; the rest of a longer one is read and dropped.
constexpr size_t kLongestAnswerShown = 40;

bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Skips the blanks before an answer; the first other byte stays unread.
int SkipBlanks() {
  std::cout.flush();
  int c = std::cin.peek();
  while (IsBlank(c)) {
    std::cin.get();
    c = std::cin.peek();
  }
  return c;
}

// A typo is no answer: the question is asked again, saying why, with its default shown, until a
// number in range comes or Enter takes the default. A valid answer leaves the rest of its line
// unread; `leaveNewline` puts back the newline of an Enter too, for callers that drop it.
PromptAnswer ReadNumber(int min, int max, int defaultValue, bool leaveNewline) {
  for (;;) {
    if (CancelRequested()) ExitOnCancel(kCancelledByUser);
    DropWaitingKeyOrExitOnEsc();
    int c = SkipBlanks();
    if (CancelRequested()) ExitOnCancel(kCancelledByUser);
    // The console's input ends only with a cancel; a stream that simply runs dry has no answer
    // to ask for again.
    if (c == std::char_traits<char>::eof()) return {defaultValue, true};
    if (c == '\n') {
      std::cin.get();
      if (leaveNewline) std::cin.unget();
      return {defaultValue, !leaveNewline};
    }
    std::string word;
    while (c != std::char_traits<char>::eof() && c != '\n' && !IsBlank(c)) {
      std::cin.get();
      if (word.size() < kLongestAnswerShown) word += static_cast<char>(c);
      c = std::cin.peek();
    }
    if (CancelRequested()) ExitOnCancel(kCancelledByUser);
    const ChoiceCheck check = CheckChoice(word, min, max);
    if (check.valid) return {check.value, false};
    // A Ctrl+C or the end of input makes the read fail; waiting for the rest of a line that will
    // never come would hold the cancel up, so check before discarding.
    std::cin.clear();
    std::cin.ignore(kDiscardLimit, '\n');
    if (CancelRequested()) ExitOnCancel(kCancelledByUser);
    DropWaitingKeyOrExitOnEsc();
    std::cout << check.reason << "\n" << ChoicePrompt(defaultValue);
  }
}

}  // namespace

void InstallKeySource(KeySource* source) {
  gKeySource.store(source);
}

bool KeyAvailable() {
  KeySource* source = gKeySource.load();
  return source ? source->KeyAvailable() : platform::KeyAvailable();
}

int ReadKey() {
  KeySource* source = gKeySource.load();
  return source ? source->ReadKey() : platform::ReadKey();
}

bool InputEnded() {
  KeySource* source = gKeySource.load();
  return source ? source->InputEnded() : platform::InputEnded();
}

int ReadWholeKey() {
  const int key = ReadKey();
  if (IsExtendedKeyPrefix(key)) (void)ReadKey();
  return key;
}

std::atomic<bool>& CancelFlag() {
  return platform::CancelFlag();
}

void RequestCancel() {
  (void)CancelFlag().exchange(true);
}

bool PollCancel() {
  if (CancelRequested()) return true;
  if (!KeyAvailable()) return false;
  return ReadWholeKey() == kKeyEsc;
}

bool DrainKeysForEsc() {
  bool esc = false;
  while (KeyAvailable()) {
    if (ReadWholeKey() == kKeyEsc) esc = true;
  }
  return esc;
}

void ConsumeAnswerNewline() {
  std::cin.clear();
  KeySource* source = gKeySource.load();
  (void)(source ? source->ConsumeBufferedNewline() : platform::ConsumeBufferedNewline());
}

int WaitForKey() {
  std::cout.flush();
  // The program is asked to end: no key is waited for.
  if (platform::TerminationSignal() != 0) return 3;
  const int key = ReadWholeKey();
  // From a pipe or file a key is a line: the newline after it is no answer to the next question.
  if (!platform::InputIsTerminal() && key != '\n' && key != '\r') ConsumeAnswerNewline();
  return key;
}

void LeaveConsole() {
  std::cout << kResetAll;
  std::cout.flush();
  platform::RestoreConsole();
}

void EndProgram(int exitCode) {
  platform::RunWayOutActions();
  LeaveConsole();
  std::exit(exitCode);
}

CancelScope::CancelScope(std::string inputEnded, std::function<void()> cleanUp)
    : inputEnded_(std::move(inputEnded)), cleanUp_(std::move(cleanUp)), outer_(gCancelScope) {
  gCancelScope = this;
}

CancelScope::~CancelScope() {
  gCancelScope = outer_;
}

void ExitOnCancel(std::string_view message) {
  RequestCancel();
  // The process ends without unwinding: what the work in progress would remove on its way out
  // goes now.
  for (CancelScope* scope = gCancelScope; scope != nullptr; scope = scope->outer_) {
    if (scope->cleanUp_) scope->cleanUp_();
  }
  if (gCancelScope != nullptr && InputEnded()) message = gCancelScope->inputEnded_;
  std::cout << message;
  if (platform::TerminationSignal() != 0) {
    std::cout << kResetAll;
    platform::EndForTerminationSignal();
  }
  std::cout << "Press any key to exit...\n";
  (void)WaitForKey();
  EndProgram(0);
}

ChoiceCheck CheckChoice(std::string_view word, int min, int max) {
  const std::string shown = platform::PrintableText(word);
  const std::string range = "Type a number from " + std::to_string(min) + " to " + std::to_string(max) +
                            ", or Enter for the default.";
  const bool digits =
      !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Two lines, so that each fits 80 columns whatever was typed (the word is cut at 40).
  if (!digits) return {false, 0, "\"" + shown + "\" is not a number.\n" + range};
  const size_t first = std::min(word.find_first_not_of('0'), word.size() - 1);
  const std::string_view significant = word.substr(first);
  // More digits than an int holds is out of range as surely as 20 is at a menu of 19.
  long long value = significant.size() > 9 ? std::numeric_limits<long long>::max() : 0;
  if (significant.size() <= 9) {
    for (const char c : significant) value = value * 10 + (c - '0');
  }
  if (value < min || value > max) return {false, 0, shown + " is not one of the choices.\n" + range};
  return {true, static_cast<int>(value), ""};
}

std::string ChoicePrompt(int defaultValue) {
  return "Choice [" + std::to_string(defaultValue) + "]: ";
}

int PromptNumber(int min, int max, int defaultValue) {
  return ReadNumber(min, max, defaultValue, /*leaveNewline=*/true).value;
}

NumberAnswer PromptNumberOrEnter(int min, int max, int defaultValue) {
  return ReadNumber(min, max, defaultValue, /*leaveNewline=*/false);
}

bool IsYesLine(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return false;
  std::string word(line.substr(first, line.find_last_not_of(" \t\r") + 1 - first));
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "y" || word == "yes";
}

bool AskYesNo() {
  if (CancelRequested()) ExitOnCancel(kCancelledByUser);
  DropWaitingKeyOrExitOnEsc();
  std::cout.flush();
  if (!platform::InputIsTerminal()) {
    std::string line;
    if (!std::getline(std::cin, line) || CancelRequested()) ExitOnCancel(kCancelledByUser);
    return IsYesLine(line);
  }
  if (platform::OutputIsConsole()) {
    SetTextAttribute(kAttrGrey);
    std::cout << "(" << kEscLeavesHint << ") ";
    ResetStyle();
    std::cout.flush();
  }
  const int key = ReadWholeKey();
  // Ctrl+D is the end of input at a terminal too, as it is for a typed line: no answer.
  constexpr int kCtrlD = 0x04;
  if (key == kKeyEsc || key == kCtrlD || CancelRequested()) ExitOnCancel(kCancelledByUser);
  const bool yes = key == 'y' || key == 'Y';
  std::cout << (yes ? "y" : "n") << "\n";
  std::cout.flush();
  // Many type Enter after the letter out of habit: that Enter belongs to this answer.
  if (key != '\r' && key != '\n') {
    const auto until = std::chrono::steady_clock::now() + kEnterAfterAnswer;
    while (std::chrono::steady_clock::now() < until && !CancelRequested()) {
      if (KeyAvailable()) {
        const int next = ReadWholeKey();
        if (next == kKeyEsc) ExitOnCancel(kCancelledByUser);
        if (next == '\r' || next == '\n') break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  return yes;
}

int32_t PromptScanSpeed() {
  std::cout << "\n=== Scan Speed ===\n"
            << "Slower speeds are more accurate for damaged discs.\n"
            << "0. Back to menu\n"
            << "1. 4x (recommended for damaged discs)\n"
            << "2. 8x (balanced)\n"
            << "3. 16x (faster, less accurate)\n"
            << "4. Max speed\n"
            << ChoicePrompt(kDefaultScanSpeedChoice);
  const PromptAnswer answer = ReadNumber(0, 4, kDefaultScanSpeedChoice, /*leaveNewline=*/false);
  if (!answer.lineConsumed) {
    std::cin.clear();
    std::cin.ignore(kDiscardLimit, '\n');
  }
  switch (answer.value) {
    case 0:
      return -1;
    case 1:
      std::cout << "Using 4x speed\n";
      return 4;
    case 2:
      std::cout << "Using 8x speed\n";
      return 8;
    case 3:
      std::cout << "Using 16x speed\n";
      return 16;
    default:
      std::cout << "Using max speed\n";
      return 0;
  }
}

}  // namespace kestrune::ui
