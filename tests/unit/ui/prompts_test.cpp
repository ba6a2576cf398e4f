#include "ui/prompts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/capture.hpp"

namespace kestrune::ui {
namespace {

using test::CaptureStdout;
using test::FeedStdin;
using test::ScriptedKeys;

TEST(PromptNumber, ValidAnswerLeavesItsNewlineAndInvalidOnesGiveTheDefault) {
  const struct {
    const char* input;
    int expected;
    bool invalidLine;
    const char* remaining;
  } cases[] = {
      {"7\nnext", 7, false, "\nnext"},   {"  19\n", 19, false, "\n"},
      {"25\nnext", 1, true, "next"},     {"0\n", 1, true, ""},
      {"x\nnext", 1, true, "next"},      {"abc def\n", 1, true, ""},
      {"99999999999999\n", 1, true, ""}, {"", 1, true, ""},
  };
  ScriptedKeys keys;
  for (const auto& c : cases) {
    FeedStdin in(c.input);
    CaptureStdout out;
    EXPECT_EQ(PromptNumber(1, 19, 1), c.expected) << c.input;
    EXPECT_EQ(out.Text(), c.invalidLine ? "Invalid choice, using default (1)\n" : "") << c.input;
    EXPECT_EQ(in.Remaining(), c.remaining) << c.input;
  }
}

// With a remembered default, Enter alone is an answer; its line, and only its line, is read, so
// the next question's Enter stays for it.
TEST(PromptNumberOrEnter, EnterTakesTheDefaultAndLeavesTheNextLine) {
  const struct {
    const char* input;
    int expected;
    bool consumed;
    const char* printed;
    const char* remaining;
  } cases[] = {
      {"\n\n", 3, true, "", "\n"},
      {"  \t\r\nnext", 3, true, "", "next"},
      {"2\n\n", 2, false, "", "\n\n"},
      {"x\n\n", 3, true, "Invalid choice, using default (3)\n", "\n"},
  };
  ScriptedKeys keys;
  for (const auto& c : cases) {
    FeedStdin in(c.input);
    CaptureStdout out;
    const NumberAnswer answer = PromptNumberOrEnter(0, 3, 3);
    EXPECT_EQ(answer.value, c.expected) << c.input;
    EXPECT_EQ(answer.lineConsumed, c.consumed) << c.input;
    EXPECT_EQ(out.Text(), c.printed) << c.input;
    EXPECT_EQ(in.Remaining(), c.remaining) << c.input;
  }
}

TEST(PromptScanSpeed, AnswersMapToMultipliersAndTheLineIsConsumed) {
  const struct {
    const char* input;
    int32_t speed;
    const char* printed;  // the line after the menu; "" for back to menu
  } cases[] = {
      {"0\nnext", -1, ""},
      {"1\nnext", 4, "Using 4x speed\n"},
      {"2 trailing words\nnext", 8, "Using 8x speed\n"},
      {"3\nnext", 16, "Using 16x speed\n"},
      {"4\nnext", 0, "Using max speed\n"},
      {"7\nnext", 8, "Invalid choice, using default (2)\nUsing 8x speed\n"},
  };
  const std::string menu =
      "\n=== Scan Speed ===\nSlower speeds are more accurate for damaged discs.\n0. Back to menu\n"
      "1. 4x (recommended for damaged discs)\n2. 8x (balanced)\n3. 16x (faster, less accurate)\n4. Max "
      "speed\n"
      "Choice: ";
  ScriptedKeys keys;
  for (const auto& c : cases) {
    FeedStdin in(c.input);
    CaptureStdout out;
    EXPECT_EQ(PromptScanSpeed(), c.speed) << c.input;
    EXPECT_EQ(out.Text(), menu + c.printed) << c.input;
    EXPECT_EQ(in.Remaining(), "next") << c.input;
  }
}

TEST(PromptNumber, KeysWaitingBeforeTheAnswerAreDroppedWithoutCancelling) {
  // A letter, and an arrow key (224 and its code) pressed during the operation before the prompt,
  // unseen (no echo while the program works): none of them is part of the answer.
  ScriptedKeys keys{'q', 224, 72};
  FeedStdin in("5\n");
  CaptureStdout out;
  EXPECT_EQ(PromptNumber(1, 19, 1), 5);
  EXPECT_EQ(keys.Left(), 0u) << "every waiting key is dropped before the answer";
  EXPECT_EQ(out.Text().find("Invalid choice"), std::string::npos);
}

TEST(PollCancel, EscCancelsAndExtendedKeysAreConsumedWhole) {
  ScriptedKeys keys{224, 27, 'a', 27};
  EXPECT_FALSE(PollCancel()) << "224 and its second code (27 here) are one arrow-like key";
  EXPECT_EQ(keys.Left(), 2u);
  EXPECT_FALSE(PollCancel());  // 'a' is dropped
  EXPECT_TRUE(PollCancel());   // a lone ESC
  EXPECT_FALSE(PollCancel());  // nothing waiting
}

TEST(DrainKeysForEsc, DropsEveryWaitingKeyAndTellsWhetherEscWasAmongThem) {
  {
    ScriptedKeys keys{'x', 224, 27, 'y'};
    EXPECT_FALSE(DrainKeysForEsc());
    EXPECT_EQ(keys.Left(), 0u);
  }
  {
    ScriptedKeys keys{'x', 27, 'y'};
    EXPECT_TRUE(DrainKeysForEsc());
    EXPECT_EQ(keys.Left(), 0u);
  }
}

}  // namespace
}  // namespace kestrune::ui
