#include "ui/prompts.hpp"

#include <cstdlib>
#include <iostream>
#include <limits>

#include "platform/console.hpp"
#include "platform/way_out.hpp"
#include "ui/style.hpp"

namespace kestrune::ui {

namespace {

constexpr std::streamsize kDiscardLimit = 10000;

std::atomic<KeySource*> gKeySource{nullptr};
CancelScope* gCancelScope = nullptr;  // the innermost; main thread only

// The keys typed before the question (while the program was busy, unseen): ESC among them ends
// the program; the others are dropped, so that none becomes an answer nobody saw typed.
void DropWaitingKeyOrExitOnEsc() {
  if (DrainKeysForEsc()) ExitOnCancel(kCancelledByUser);
}

using PromptAnswer = NumberAnswer;

// Takes blank lines (Enter alone) before an answer, asking again after each: an empty line is no
// answer, and the cursor moving down without a word looks like a hang. With `enterTakesDefault`
// the first blank line is the answer instead; true then.
bool SkipEmptyLines(int min, int max, bool enterTakesDefault) {
  for (;;) {
    std::cout.flush();
    int c = std::cin.peek();
    while (c == ' ' || c == '\t' || c == '\r') {
      std::cin.get();
      c = std::cin.peek();
    }
    if (c != '\n') return false;  // an answer, or the end (a cancel)
    std::cin.get();
    if (enterTakesDefault) return true;
    std::cout << "Please type a number from " << min << " to " << max << ": ";
  }
}

PromptAnswer ReadNumber(int min, int max, int defaultValue, bool enterTakesDefault = false) {
  if (CancelRequested()) ExitOnCancel(kCancelledByUser);
  DropWaitingKeyOrExitOnEsc();
  const bool enter = SkipEmptyLines(min, max, enterTakesDefault);
  if (CancelRequested()) ExitOnCancel(kCancelledByUser);
  if (enter) return {defaultValue, true};

  int value = 0;
  if (std::cin >> value && value >= min && value <= max) return {value, false};

  std::cin.clear();
  // A Ctrl+C or the end of input makes the read fail; waiting for the rest of a line that will
  // never come would hold the cancel up, so check before discarding.
  if (CancelRequested()) ExitOnCancel(kCancelledByUser);
  std::cin.ignore(kDiscardLimit, '\n');
  if (CancelRequested()) ExitOnCancel(kCancelledByUser);
  DropWaitingKeyOrExitOnEsc();
  std::cout << "Invalid choice, using default (" << defaultValue << ")\n";
  return {defaultValue, true};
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
  return ReadWholeKey();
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

int PromptNumber(int min, int max, int defaultValue) {
  return ReadNumber(min, max, defaultValue).value;
}

NumberAnswer PromptNumberOrEnter(int min, int max, int defaultValue) {
  return ReadNumber(min, max, defaultValue, /*enterTakesDefault=*/true);
}

int32_t PromptScanSpeed() {
  std::cout << "\n=== Scan Speed ===\n"
            << "Slower speeds are more accurate for damaged discs.\n"
            << "0. Back to menu\n"
            << "1. 4x (recommended for damaged discs)\n"
            << "2. 8x (balanced)\n"
            << "3. 16x (faster, less accurate)\n"
            << "4. Max speed\n"
            << "Choice: ";
  const PromptAnswer answer = ReadNumber(0, 4, 2);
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
