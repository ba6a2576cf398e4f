/*
 * Checks the main menu from its table through its screen to the dispatch of a choice, and then the
 * help texts that describe the same entries. The table, the printed menu and the help screen must
 * agree on nineteen numbered entries in five groups, so adding or moving an entry means changing
 * the expectations in several tests here. Printed text is captured and compared with colour codes
 * removed, except where the colours themselves are checked. Dispatch runs with a
 * default-constructed drive and disc and scripted input, so the outcomes come from prompts, early
 * errors and the exit entry.
 */
#include "app/menu.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/help.hpp"
#include "app/options.hpp"
#include "platform/console.hpp"
#include "platform/drive_list.hpp"
#include "support/capture.hpp"

namespace kestrune::app {
namespace {

using test::CaptureStdout;
using test::FeedStdin;
using test::ScriptedKeys;

// Splits at newlines and drops them. A last piece without a newline still counts as a line, which
// is how the menu's prompt gets into the comparison, while a newline at the very end adds no empty
// line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(MenuTable, NineteenEntriesInFiveGroupsWithTheScanSpeedPromptWhereTheMenuSaysSo) {
  const auto entries = MenuEntries();
  ASSERT_EQ(entries.size(), 19u);
  // The first number of each group; with 19 entries this fixes the group sizes at 1, 5, 5, 5 and
  // 3.
  const std::vector<int> firstOfGroup{1, 2, 7, 12, 17};
  int groupIndex = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    EXPECT_EQ(e.number, static_cast<int>(i) + 1);
    // A group begins where the entry's group differs from its predecessor's. The test for i == 0
    // comes first so that entries[i - 1] is not read before the start.
    if (i == 0 || entries[i - 1].group != e.group) {
      ++groupIndex;
      // Fatal on purpose: a sixth group would index past the end of firstOfGroup on the next line.
      ASSERT_LT(groupIndex, 5);
      EXPECT_EQ(e.number, firstOfGroup[static_cast<size_t>(groupIndex)]);
    }
    // Entries 2 to 11 ask for a speed, apart from 8, the disc fingerprint.
    const bool scan = e.number >= 2 && e.number <= 11 && e.number != 8;
    EXPECT_EQ(e.asksScanSpeed, scan) << e.number;
    EXPECT_NE(e.handler, nullptr) << e.number;
    EXPECT_TRUE(e.helpTitle.starts_with(std::to_string(e.number) + ". ")) << e.helpTitle;
  }
  // The index starts at -1 and rises once per group, so 4 means five groups. Without this check, a
  // table with too few groups could pass the loop.
  EXPECT_EQ(groupIndex, 4);
}

TEST(MenuScreen, HeadingsEntriesAlignedAndThePrompt) {
  CaptureStdout out;
  PrintMenu();
  // The raw text keeps the colour sequences for the checks at the end; the layout is compared on
  // the plain text.
  const std::string raw = out.Text();
  const auto lines = Lines(out.Plain());
  const std::vector<std::string> expected{
      "┌── Operation ───────────────────────────────────────┐",
      "  -- Ripping --",
      " 1. Copy disc",
      "  -- Disc Quality --",
      " 2. C2 error scan",
      " 3. BLER scan (detailed)",
      " 4. Disc rot detection",
      " 5. Generate surface map",
      " 6. Multi-pass verification",
      "  -- Disc Info --",
      " 7. Audio content analysis",
      " 8. Disc fingerprint (CDDB/MusicBrainz/AccurateRip IDs)",
      " 9. Lead area check",
      "10. Subchannel integrity check",
      "11. Verify subchannel burn status",
      "  -- Drive --",
      "12. Drive capabilities",
      "13. Drive offset detection",
      "14. C2 validation test",
      "15. Speed comparison test",
      "16. Seek time analysis",
      "  -- Utility --",
      "17. Rescan disc",
      "18. Help (test descriptions)",
      "19. Exit",
      "└────────────────────────────────────────────────────┘",
      "▶ Choice [1]: ",
  };
  // The whole list is compared, so an extra, missing or reordered line fails, as does a change in
  // alignment or box width.
  EXPECT_EQ(lines, expected);
  // Numbers in bright cyan, except entry 19 which is grey like the headings.
  const std::string cyan(platform::AnsiForAttribute(0x0B));
  const std::string grey(platform::AnsiForAttribute(0x08));
  // The blank before the 1 belongs to the coloured text, because numbers are right-aligned to two
  // columns.
  EXPECT_NE(raw.find(cyan + " 1."), std::string::npos);
  EXPECT_NE(raw.find(cyan + "18."), std::string::npos);
  EXPECT_NE(raw.find(grey + "19."), std::string::npos);
  EXPECT_NE(raw.find(grey + "  -- Utility --\n"), std::string::npos);
}

TEST(MenuDispatch, ScanSpeedBackToMenuRunsNothing) {
  disc::DiscToc disc;
  drive::ScsiDrive drive;
  AppContext context{drive, disc, 'D', ".", 0, {}, {}};
  ScriptedKeys keys;
  {
    // Answering 0 at the speed prompt goes back to the menu. The braces end this input and capture
    // before the next pair is set up.
    FeedStdin in("0\n");
    CaptureStdout out;
    const MenuOutcome outcome = RunMenuEntry(2, context);
    EXPECT_FALSE(outcome.endProgram);
    EXPECT_EQ(out.Plain().find("not available"), std::string::npos) << out.Plain();
  }
  {
    // Answer 3 selects 16x. Entry 9 then prints its heading and stops at once, because the
    // default-constructed drive offers no C2 support, so no disc is needed to show that the
    // handler was reached.
    FeedStdin in("3\n");
    CaptureStdout out;
    (void)RunMenuEntry(9, context);
    EXPECT_TRUE(out.Plain().ends_with(
        "Using 16x speed\n\n=== Lead-in/Lead-out Area Check ===\nERROR: C2 support required.\n"))
        << out.Plain();
    // The chosen speed is stored in the context and stays there even though the check itself ended
    // with an error.
    EXPECT_EQ(context.scanSpeed, 16);
  }
}

TEST(MenuDispatch, ExitEndsWithCodeZeroAndGoodbye) {
  disc::DiscToc disc;
  drive::ScsiDrive drive;
  AppContext context{drive, disc, 'D', ".", 0, {}, {}};
  CaptureStdout out;
  const MenuOutcome outcome = RunMenuEntry(19, context);
  EXPECT_TRUE(outcome.endProgram);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(out.Plain(), "\nGoodbye!\n");
}

// Every line of the help screen and of --help fits a console of 80 columns (one column per
// character: the box and bar characters are one each); a wrapped line goes on at its indentation.
TEST(HelpScreen, EveryLineFitsEightyColumns) {
  // Counts the bytes that are not UTF-8 continuation bytes, whose top two bits are 10. The corner
  // ┌ is E2 94 8C: E2 counts, 94 and 8C do not, which makes one column.
  auto columns = [](const std::string& line) {
    size_t n = 0;
    for (const char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
  };
  const std::vector<HelpLine> help = HelpScreenLines();
  for (const HelpLine& line : help) EXPECT_LE(columns(line.text), 80u) << line.text;
  std::ostringstream usage;
  PrintUsage(usage);
  for (const std::string& line : Lines(usage.str())) EXPECT_LE(columns(line), 80u) << line;
  // A best-for text too long for one line goes on under its own start.
  bool wrappedBestFor = false;
  // Starts at 1 because each step looks back one line. If the best-for line is missing or
  // reworded, the flag stays false and the test fails.
  for (size_t i = 1; i < help.size(); ++i) {
    if (help[i - 1].text.starts_with("   Best for: Deciding if subchannel")) {
      // The 13 blanks are the width of "   Best for: ": three for the indentation, nine for the
      // words with the colon, one for the space.
      wrappedBestFor = help[i].text.starts_with(std::string(13, ' ') + "identifying burned copies");
    }
  }
  EXPECT_TRUE(wrappedBestFor);
}

TEST(HelpScreen, NineteenEntriesUnderFiveHeadingsAndTheNoteLast) {
  CaptureStdout out;
  PrintHelpScreen();
  const std::string text = out.Plain();
  const auto lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[1], "=== Help - Test Descriptions ===");
  // The note closes the screen (wrapped to the console's width).
  EXPECT_TRUE(text.ends_with(
      std::string(platform::DriveAccessNote()).substr(platform::DriveAccessNote().rfind(' ') + 1) + "\n"));
  // The note is wrapped, so it cannot be searched for as one piece. Its last word is checked at
  // the end of the screen, and its first 40 characters must stand together on one line.
  EXPECT_NE(text.find(std::string(platform::DriveAccessNote()).substr(0, 40)), std::string::npos);

  std::vector<std::string> headings;
  std::vector<std::string> titles;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("-- ")) headings.push_back(lines[i]);
    // Titles are recognised by a digit in the first column, so no description line may begin with
    // one there. The cast matters because isdigit is undefined for negative values, which bytes of
    // non-ASCII characters can be where char is signed.
    if (!lines[i].empty() && std::isdigit(static_cast<unsigned char>(lines[i][0])))
      titles.push_back(lines[i]);
    // Every description line and the best-for line are indented by three blanks.
    if (i > 0 && !lines[i].empty() && !lines[i].starts_with("-- ") &&
        !std::isdigit(static_cast<unsigned char>(lines[i][0])) && !lines[i].starts_with("===") &&
        !lines[i].starts_with("Note:") && !lines[i - 1].starts_with("Note:")) {
      // Headings, titles and the note are left out above; for the note, its first line and the one
      // after it are exempt, since its wrapped part need not be indented.
      EXPECT_TRUE(lines[i].starts_with("   ")) << lines[i];
    }
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"-- Ripping --", "-- Disc Quality --", "-- Disc Info --",
                                                "-- Drive --", "-- Utility --"}));
  ASSERT_EQ(titles.size(), 19u);
  EXPECT_EQ(titles.front(), "1. Copy Disc");
  // Index 10 holds entry 11, because the list counts from 0.
  EXPECT_EQ(titles[10], "11. Verify Subchannel Burn Status");
  EXPECT_EQ(titles.back(), "19. Exit");
  EXPECT_NE(text.find("19. Exit\n   Exits the program.\n   Best for: Closing the tool when done.\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("-- Drive --\n\n12. Drive Capabilities\n"), std::string::npos);
}

// The copy's entry says where names come from and the command line's two naming flags with every
// placeholder of the template.
TEST(HelpScreen, TheCopyEntryNamesTheReleaseAndNameFlags) {
  // Gathers the lines from the copy's title up to the next entry's title. Both titles must match
  // exactly: without the first nothing is collected, and without the second the text would run on
  // into the other entries.
  std::string copyEntry;
  for (const HelpLine& line : HelpScreenLines()) {
    if (line.text == "2. C2 Error Scan") break;
    if (!copyEntry.empty() || line.text == "1. Copy Disc") copyEntry += line.text + "\n";
  }
  for (const char* word :
       {"MusicBrainz, then CD-TEXT", "--release N|MBID", "--name TEMPLATE", "{base}", "{album}", "{artist}",
        "{albumartist}", "{date}", "{year}", "{track}", "{title}", "{disc}"}) {
    // Lines were joined with newlines, so a flag and its argument have to stay together on one
    // line to be found.
    EXPECT_NE(copyEntry.find(word), std::string::npos) << word << "\n" << copyEntry;
  }
}

}  // namespace
}  // namespace kestrune::app
