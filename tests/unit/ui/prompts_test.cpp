#include "ui/prompts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/capture.hpp"

namespace kestrune::ui {
namespace {

using test::CaptureStdout;
using test::FeedStdin;
using test::ScriptedKeys;

// A typo is refused with its reason and the question asked again; only a number in range or
// Enter (the default) answers it.
TEST(PromptNumber, TyposAskAgainWithTheReasonAndEnterTakesTheDefault) {
  const std::string again = ".\nType a number from 1 to 19, or Enter for the default.\nChoice [1]: ";
  const struct {
    const char* input;
    int expected;
    std::string printed;
    const char* remaining;
  } cases[] = {
      {"7\nnext", 7, "", "\nnext"},
      {"  19\n", 19, "", "\n"},
      {"\nnext", 1, "", "\nnext"},  // Enter: the default, its newline left for the caller
      {"007\n", 7, "", "\n"},
      {"20\n5\n", 5, "20 is not one of the choices" + again, "\n"},
      {"0\n\n", 1, "0 is not one of the choices" + again, "\n"},
      {"abc\n3\n", 3, "\"abc\" is not a number" + again, "\n"},
      {"12abc\n3\n", 3, "\"12abc\" is not a number" + again, "\n"},
      {"\xc3\xa9\n3\n", 3, "\"\xc3\xa9\" is not a number" + again, "\n"},          // é
      {"\xef\xbc\x90\n3\n", 3, "\"\xef\xbc\x90\" is not a number" + again, "\n"},  // fullwidth 0
      {"99999999999999999999\n2\n", 2, "99999999999999999999 is not one of the choices" + again, "\n"},
      {"-1\n2\n", 2, "\"-1\" is not a number" + again, "\n"},
      {"\x1b[31m\n2\n", 2, "\"?[31m\" is not a number" + again, "\n"},  // shown harmless
  };
  ScriptedKeys keys;
  for (const auto& c : cases) {
    FeedStdin in(c.input);
    CaptureStdout out;
    EXPECT_EQ(PromptNumber(1, 19, 1), c.expected) << c.input;
    EXPECT_EQ(out.Text(), c.printed) << c.input;
    EXPECT_EQ(in.Remaining(), c.remaining) << c.input;
  }
}

// With the line tracked by the caller, Enter's line, and only its line, is read, so the next
// question's Enter stays for it.
TEST(PromptNumberOrEnter, EnterTakesTheDefaultAndLeavesTheNextLine) {
  const struct {
    const char* input;
    int expected;
    bool consumed;
    const char* remaining;
  } cases[] = {
      {"\n\n", 3, true, "\n"},
      {"  \t\r\nnext", 3, true, "next"},
      {"2\n\n", 2, false, "\n\n"},
      {"x\n\n\n", 3, true, "\n"},  // the typo asks again; the Enter after it answers
  };
  ScriptedKeys keys;
  for (const auto& c : cases) {
    FeedStdin in(c.input);
    CaptureStdout out;
    const NumberAnswer answer = PromptNumberOrEnter(0, 3, 3);
    EXPECT_EQ(answer.value, c.expected) << c.input;
    EXPECT_EQ(answer.lineConsumed, c.consumed) << c.input;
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
      {"7\n\nnext", 8,
       "7 is not one of the choices.\nType a number from 0 to 4, or Enter for the default.\n"
       "Choice [2]: Using 8x speed\n"},
  };
  const std::string menu =
      "\n=== Scan Speed ===\nSlower speeds are more accurate for damaged discs.\n0. Back to menu\n"
      "1. 4x (recommended for damaged discs)\n2. 8x (balanced)\n3. 16x (faster, less accurate)\n4. Max "
      "speed\n"
      "Choice [2]: ";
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
  // The answer comes through standard input, so dropping the waiting keys does not touch it.
  FeedStdin in("5\n");
  CaptureStdout out;
  EXPECT_EQ(PromptNumber(1, 19, 1), 5);
  EXPECT_EQ(keys.Left(), 0u) << "every waiting key is dropped before the answer";
  EXPECT_EQ(out.Text().find("Invalid choice"), std::string::npos);
}

// Each poll takes one key press from the queue, and an extended key counts as one although it is
// two codes. Reading only the 224 would leave its 27 to be mistaken for ESC by the next poll.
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
    // The 27 here belongs to the 224 before it, so it is no ESC.
    ScriptedKeys keys{'x', 224, 27, 'y'};
    EXPECT_FALSE(DrainKeysForEsc());
    EXPECT_EQ(keys.Left(), 0u);
  }
  {
    // Finding ESC does not end the draining: the 'y' behind it is dropped too.
    ScriptedKeys keys{'x', 27, 'y'};
    EXPECT_TRUE(DrainKeysForEsc());
    EXPECT_EQ(keys.Left(), 0u);
  }
}

}  // namespace
}  // namespace kestrune::ui
