/*
 * Holds the table of menu entries, draws it, takes a number and runs the matching entry.
 * RunMenuLoop draws through PrintMenu, reads a choice and passes it to RunMenuEntry, which checks
 * for a disc, asks for a scan speed where the entry wants one and calls the handler from the
 * table. PrintMenu turns the table into a flat list of headings and entries and lays it out in one
 * or two columns by the terminal's height. The table is constant; what carries over between rounds
 * lives in the AppContext, such as the scan speed stored before a handler runs.
 */
#include "app/menu.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/disc_presence.hpp"
#include "app/handlers.hpp"
#include "platform/console.hpp"
#include "ui/pager.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

using enum MenuGroup;

// The position in the table is the dispatch key: RunMenuEntry takes element number - 1, so the
// numbers must run 1, 2, 3 and on without a gap, in this order. Entries of one group must stay
// next to each other, because MenuCells starts a new heading whenever the group changes. A row too
// many does not compile, but a row too few does: the last element is then filled with zeros and
// has a null handler. Change kMenuEntryCount, kExitEntry and the table together.
constexpr std::array<MenuEntry, kMenuEntryCount> kMenu{{
    {1, Ripping, "Copy disc", "1. Copy Disc",
     "Copies the disc to a BIN/CUE image with AccurateRip checksums of every track,\n"
     "   and on request per-track WAV/FLAC files with a CUE sheet of their own.\n"
     "   Supports drive offset correction, subchannel extraction, pre-gap extraction\n"
     "   and detailed logging. Rip modes:\n"
     "     Standard: one read per sector, up to five attempts.\n"
     "     Burst: 26-sector blocks at full speed; unreadable sectors become silence\n"
     "       and are counted.\n"
     "     Secure - Fast: 1 to 8 passes, 2 matching reads; a clean first read is\n"
     "       trusted on drives that report C2.\n"
     "     Secure - Standard: 2 to 16 passes, 2 matching reads.\n"
     "     Secure - Paranoid: 3 to 32 passes, 3 matching reads.\n"
     "     Secure - Custom: you choose the passes and the matches required.\n"
     "     Accurate: one read per track, checked against the AccurateRip database;\n"
     "       Secure - Standard reads only the tracks it does not vouch for.\n"
     "   Names and tags come from MusicBrainz, then CD-TEXT, then \"AudioCD\"; when\n"
     "   several releases hold the disc, the copy asks which one. kestrune copy takes\n"
     "   --release N|MBID (a number of the start-up list or a release ID) and\n"
     "   --name TEMPLATE for the track files, with the placeholders {base}, {album},\n"
     "   {artist}, {albumartist}, {date}, {year}, {track}, {title} and {disc}.",
     "Creating high-quality digital backups of your audio CDs.", false, HandleCopyDisc},
    {2, DiscQuality, "C2 error scan", "2. C2 Error Scan",
     "Performs a disc quality scan using the drive's C2 error reporting capability.\n"
     "   Auto-detects best C2 mode: error pointers (accurate), error block (standard),\n"
     "   or Plextor vendor commands for optimal drive-specific performance.\n"
     "\n"
     "   Reads every audio sector once, at the speed you choose, and maps where the\n"
     "   errors lie: per second, per zone and in clusters. Writes c2_scan.csv.\n"
     "\n"
     "   C2 errors indicate uncorrectable read errors. Use this for disc health\n"
     "   checks before ripping or detailed analysis of damaged discs.",
     "Quick disc health assessment or detailed error analysis before ripping.", true, HandleC2ErrorScan},
    {3, DiscQuality, "BLER scan (detailed)", "3. BLER Scan (Detailed)",
     "Grades the disc by its error rate per second. Drives report only C2\n"
     "   (uncorrectable) errors, not C1, so those are counted per second and per track,\n"
     "   with an error distribution graph. Writes bler_scan.csv and bler_scan.svg.\n"
     "   Red Book standard: BLER should be < 220 errors/second average.",
     "Professional-grade disc quality analysis.", true, HandleBlerScan},
    {4, DiscQuality, "Disc rot detection", "4. Disc Rot Detection",
     "Analyzes error patterns to detect physical degradation (disc rot/bronzing).\n"
     "   Checks for characteristic edge deterioration and oxidation patterns.",
     "Evaluating older discs or checking storage conditions.", true, HandleDiscRotDetection},
    {5, DiscQuality, "Generate surface map", "5. Generate Surface Map",
     "Creates a visual representation of the entire disc surface quality.\n"
     "   Shows error density patterns, scratch locations, and problem areas.\n"
     "   Outputs surface_map.txt, one CSV line per sector with its C2 count, and\n"
     "   surface_map.svg, a strip of the sectors coloured by their C2 count.",
     "Visual documentation of disc condition or identifying damaged regions.", true, HandleSurfaceMap},
    {6, DiscQuality, "Multi-pass verification", "6. Multi-Pass Verification",
     "Reads about a thousand sectors spread over the disc 2-10 times each, with\n"
     "   the drive's cache emptied between reads, and compares the copies.\n"
     "   Inconsistent reads indicate marginal sectors or drive issues.\n"
     "   Sectors that differ between passes are flagged as unreliable.",
     "Maximum confidence in rip accuracy.", true, HandleMultiPassVerification},
    {7, DiscInfo, "Audio content analysis", "7. Audio Content Analysis",
     "Samples about 100 sectors spread over the audio tracks and checks each\n"
     "   waveform for silence, digital clipping, low signal level and DC offset.\n"
     "   Reports the counts and lists the sectors worth re-reading.",
     "Understanding the audio mastering of the disc.", true, HandleAudioContentAnalysis},
    {8, DiscInfo, "Disc fingerprint (CDDB/MusicBrainz/AccurateRip IDs)", "8. Disc Fingerprint",
     "Generates unique disc identifiers for online database lookups:\n"
     "   - CDDB/FreeDB ID for metadata lookup\n"
     "   - MusicBrainz Disc ID for accurate metadata matching\n"
     "   - AccurateRip IDs for rip verification\n"
     "   - Audio content hash for duplicate detection\n"
     "   Results are saved to disc_fingerprint.txt.",
     "Looking up album metadata or verifying disc identity.", false, HandleDiscFingerprint},
    {9, DiscInfo, "Lead area check", "9. Lead Area Check",
     "Reads the 150 sectors at each edge of the disc with C2 error reporting:\n"
     "   the lead-in side (before LBA 0 when the drive can read there, else the\n"
     "   first 150 sectors) and the last 150 sectors before the lead-out.\n"
     "   Edge damage there can stop a disc from being recognised.",
     "Diagnosing discs that fail to load or have TOC issues.", true, HandleLeadAreaCheck},
    {10, DiscInfo, "Subchannel integrity check", "10. Subchannel Integrity",
     "Verifies the integrity of subchannel data (Q-channel timing, etc.).\n"
     "   Subchannel errors can cause incorrect track indexing or timing issues.\n"
     "   Reports total error count across all sectors.",
     "Diagnosing timing/indexing issues or verifying subchannel extraction.", true,
     HandleSubchannelIntegrity},
    {11, DiscInfo, "Verify subchannel burn status", "11. Verify Subchannel Burn Status",
     "Samples about 500 sectors across the disc and reads their raw subchannel to\n"
     "   tell whether R-W content was mastered/burned onto the disc besides P and Q.\n"
     "   Checks Q-channel CRC validity, P-channel pause/play state, R-W channel\n"
     "   content (CD-G graphics), and MSF timing consistency.\n"
     "\n"
     "   Pressed/mastered CDs always have valid subchannel data. Burned CD-Rs may\n"
     "   or may not, depending on the burning software and settings used.",
     "Deciding if subchannel extraction is useful before ripping, or identifying burned copies vs. "
     "originals.",
     true, HandleSubchannelBurnStatus},
    {12, Drive, "Drive capabilities", "12. Drive Capabilities",
     "Detects and displays your CD/DVD drive's hardware capabilities.\n"
     "   Shows support for: C2 errors, accurate stream, CD-TEXT, subchannel.\n"
     "   Also displays: read/write speeds, buffer size, overread capability.\n"
     "   Provides a ripping quality score to assess drive suitability.",
     "Checking if your drive is suitable for accurate ripping.", false, HandleDriveCapabilities},
    {13, Drive, "Drive offset detection", "13. Drive Offset Detection",
     "Automatically detects your CD drive's read offset using AccurateRip database.\n"
     "   Offset correction ensures sample-accurate rips that match the original master.\n"
     "   Displays the detected offset in samples along with a confidence percentage.",
     "Configuring your drive for accurate ripping.", false, HandleDriveOffsetDetection},
    {14, Drive, "C2 validation test", "14. C2 Validation Test",
     "Tests the reliability of your drive's C2 error reporting at different speeds.\n"
     "   Some drives report false C2 errors at high speeds. This test verifies accuracy\n"
     "   by comparing C2 results at slow and fast speeds for consistency.\n"
     "   Tests the middle sector of each of the first three audio tracks.",
     "Determining if your drive's C2 detection is trustworthy before scanning.", false,
     HandleC2ValidationTest},
    {15, Drive, "Speed comparison test", "15. Speed Comparison Test",
     "Reads about 100 sectors spread over the audio tracks at 4x and at 24x, the\n"
     "   drive's cache emptied before each read, and compares their C2 error counts\n"
     "   to recommend a rip speed. Also times a short run at each speed to see whether\n"
     "   the drive really slows down. Needs a drive with C2 error reporting.",
     "Determining the best speed for problematic discs.", false, HandleSpeedComparison},
    {16, Drive, "Seek time analysis", "16. Seek Time Analysis",
     "Times the drive's seeks between eleven positions spread from the first to the\n"
     "   last audio sector: every ordered pair, three times each, the median kept.\n"
     "   Slow or erratic seeks may indicate mechanical issues or hard-to-read regions.",
     "Diagnosing drive performance or disc readability issues.", false, HandleSeekTimeAnalysis},
    {17, Utility, "Rescan disc", "17. Rescan Disc",
     "Re-scans drives and reloads disc metadata (TOC, CD-TEXT, ISRC, AccurateRip).\n"
     "   Automatically detects if the drive changed and re-opens it.\n"
     "   Supports switching between multiple drives if more than one is present.",
     "Use after swapping discs without restarting the program.", false, HandleRescanDisc},
    {18, Utility, "Help (test descriptions)", "18. Help (test descriptions)",
     "Displays this help screen with detailed descriptions of each operation.",
     "Understanding the purpose and details of each operation.", false, HandleHelp},
    {19, Utility, "Exit", "19. Exit", "Exits the program.", "Closing the tool when done.", false, HandleExit},
}};

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a group is added. The views refer to string literals and stay valid for the whole run.
std::string_view MenuGroupName(MenuGroup group) {
  switch (group) {
    case Ripping:
      return "Ripping";
    case DiscQuality:
      return "Disc Quality";
    case DiscInfo:
      return "Disc Info";
    case Drive:
      return "Drive";
    case Utility:
      return "Utility";
  }
  // Reached only by a value outside the enumerators; the heading then has an empty name.
  return "";
}

// The span refers to the static table itself, not to a copy, so callers may keep it or pointers
// into it.
std::span<const MenuEntry> MenuEntries() {
  return kMenu;
}

namespace {

// The whole menu in one column: its box, the groups and entries, the prompt; and the hint line
// a terminal gets.
constexpr int kOneColumnLines = 2 + 5 + kMenuEntryCount + 1 + 1;
// In two columns each side has this many columns; a label longer than its room loses its
// parenthesis ("Disc fingerprint (CDDB/...)" becomes "Disc fingerprint").
constexpr size_t kColumnWidth = 40;
constexpr size_t kTwoColumnFrame = 72;  // within 80 columns

// One line of the menu before layout, either a heading or an entry. The pointer refers into kMenu
// and owns nothing; PrintCell reads the group only for a heading.
struct MenuCell {
  const MenuEntry* entry = nullptr;  // nullptr: the group's heading
  MenuGroup group{};
};

// Shortens a label for the two-column layout. The room is 40 - 6 = 34 characters: "BLER scan
// (detailed)" has 20 and stays whole, while "Disc fingerprint (CDDB/MusicBrainz/AccurateRip IDs)"
// has 51 and is cut before " (" to 16. A long label without a parenthesis is cut hard at 34. The
// lengths are bytes, which equal columns as long as the labels are plain ASCII.
std::string ColumnLabel(const MenuEntry& entry) {
  const std::string label(entry.label);
  constexpr size_t kRoom = kColumnWidth - 6;  // "NN. " and two blanks between the columns
  if (label.size() <= kRoom) return label;
  const size_t cut = label.find(" (");
  return cut == std::string::npos ? label.substr(0, kRoom) : label.substr(0, cut);
}

// Prints one cell and returns the columns it took.
// `end` closes the cell ("\n" at the end of a row).
size_t PrintCell(const MenuCell& cell, bool columns, std::string_view end) {
  // Headings are ASCII, so their byte count is also their width: "  -- Ripping --" returns 15. The
  // width leaves out `end`, which matters to the caller only when it is empty.
  if (cell.entry == nullptr) {
    const std::string text = "  -- " + std::string(MenuGroupName(cell.group)) + " --";
    ui::SetTextAttribute(ui::kAttrGrey);
    std::cout << text << end;
    ui::ResetStyle();
    return text.size();
  }
  const MenuEntry& entry = *cell.entry;
  ui::SetTextAttribute(entry.number == kExitEntry ? ui::kAttrGrey : ui::kAttrBrightCyan);
  // Numbers below 10 get a leading blank, so that the full stops line up under those of 10 to 19.
  std::cout << (entry.number < 10 ? " " : "") << entry.number << ".";
  const std::string label = columns ? ColumnLabel(entry) : std::string(entry.label);
  ui::ResetStyle() << " " << label << end;
  // The 4 covers two columns for the number, the full stop and the blank before the label. It must
  // match what is printed above, or the right column shifts.
  return 4 + ui::TextColumns(label);
}

// Flattens the table into 24 cells, 5 headings and 19 entries, in table order. Working on cells
// lets PrintMenu split the list by position and still recognise where a group begins.
std::vector<MenuCell> MenuCells() {
  std::vector<MenuCell> cells;
  for (size_t i = 0; i < kMenu.size(); ++i) {
    // The test on i == 0 comes first, so that the first entry gets its heading without reading the
    // element before the table.
    if (i == 0 || kMenu[i - 1].group != kMenu[i].group) cells.push_back({nullptr, kMenu[i].group});
    cells.push_back({&kMenu[i], kMenu[i].group});
  }
  return cells;
}

}  // namespace

// The threshold is 2 + 5 + 19 + 1 + 1 = 28 lines. A terminal of 24 rows gets two columns, one of
// exactly 28 still gets a single column. Zero stands for no terminal and gives one column, so the
// test for rows > 0 must stay.
bool MenuInTwoColumns(int rows) {
  return rows > 0 && rows < kOneColumnLines;
}

// Measures the terminal anew at each call, so a window resized between two rounds gets the layout
// that fits it the next time the menu is drawn.
void PrintMenu() {
  const std::vector<MenuCell> cells = MenuCells();
  // Both directions must be a terminal. With output sent to a file or input from a pipe, the row
  // count passed on is 0, which gives the single column, and the hint about Esc is left out.
  const bool atTerminal = platform::OutputIsConsole() && platform::InputIsTerminal();
  const bool twoColumns = MenuInTwoColumns(atTerminal ? platform::ConsoleRows() : 0);
  // Two columns need a wider frame: the right column's longest entry ends near column 70.
  const size_t frame = twoColumns ? kTwoColumnFrame : ui::kBoxColumns;
  ui::PrintBoxTop("Operation", frame);
  if (twoColumns) {
    // A terminal too short for the menu sees it in two columns, split at a group so that the
    // left side is never the shorter, and the prompt stays on the screen.
    size_t split = cells.size();
    // Takes the first heading at or past the middle. With 24 cells the middle is 12 and the
    // headings stand at 0, 2, 8, 14 and 20, so the split is 14: Ripping to Disc Info on the left,
    // Drive and Utility on the right. Without such a heading the split stays at the end and the
    // right side is empty.
    for (size_t i = 1; i < cells.size(); ++i) {
      if (cells[i].entry == nullptr && i >= (cells.size() + 1) / 2) {
        split = i;
        break;
      }
    }
    // With the present table this is max(14, 10) = 14 rows. Box, hint and prompt add four, 18
    // lines in place of 28.
    const size_t rowsNeeded = std::max(split, cells.size() - split);
    for (size_t row = 0; row < rowsNeeded; ++row) {
      size_t used = 0;
      const bool right = split + row < cells.size();
      // The left cell ends the line itself only when nothing follows on its right. Here rows 0 to
      // 9 have both cells, and rows 10 to 13 only the left one.
      if (row < split) used = PrintCell(cells[row], true, right ? "" : "\n");
      if (right) {
        // Pads to column 40, where the right side starts: after "  -- Ripping --" with its 15
        // columns come 25 blanks. The comparison comes before the subtraction because both are
        // unsigned, and a left cell of 40 columns or more would wrap round to a huge count; such a
        // cell gets one blank instead.
        std::cout << std::string(kColumnWidth > used ? kColumnWidth - used : 1, ' ');
        (void)PrintCell(cells[split + row], true, "\n");
      }
    }
  } else {
    for (const MenuCell& cell : cells) (void)PrintCell(cell, false, "\n");
  }
  ui::PrintBoxBottom(frame);
  if (atTerminal) {
    ui::SetTextAttribute(ui::kAttrGrey);
    std::cout << ui::kEscLeavesHint << "\n";
    ui::ResetStyle();
  }
  std::cout << "▶ " << ui::ChoicePrompt(1);
}

// The order of the steps matters: the range check guards the table access, so 0 or 20 goes back to
// the menu, and the disc check comes before the speed prompt. The Drive group counts as disc work
// here too, so entries 12 to 16 also need a disc; 17 to 19 do not.
MenuOutcome RunMenuEntry(int number, AppContext& context) {
  if (number < 1 || number > kMenuEntryCount) return kBackToMenu;
  const MenuEntry& entry = kMenu[static_cast<size_t>(number - 1)];
  // Every entry but the utilities works on the disc: none asks a question of an empty drive.
  if (entry.group != Utility && !EnsureDiscInDrive(context)) return kBackToMenu;
  if (entry.asksScanSpeed) {
    const int32_t speed = ui::PromptScanSpeed();
    // A negative speed is the answer that goes back to the menu. It is tested before the store, so
    // the context keeps its earlier speed. Entries that do not ask leave the stored speed as it
    // was.
    if (speed < 0) return kBackToMenu;
    context.scanSpeed = speed;
  }
  return entry.handler(context);
}

// Leaves through an outcome that ends the program or through ExitOnCancel. An entry turned away
// for want of a disc or a speed also passes the key prompt, so its messages can be read before the
// menu is drawn again.
int RunMenuLoop(AppContext& context) {
  for (;;) {
    PrintMenu();
    const int choice = ui::PromptNumber(1, kMenuEntryCount, 1);
    // The choice's newline is still unread; drop it, but never wait for more input here.
    ui::ConsumeAnswerNewline();

    const MenuOutcome outcome = RunMenuEntry(choice, context);
    // Tested before the termination signal, so an entry that ends the program keeps its own exit
    // code even when a signal has arrived as well.
    if (outcome.endProgram) return outcome.exitCode;
    // A shutdown or a closed terminal asked the program to end: the entry has stopped, the program
    // ends without asking for a key.
    if (platform::TerminationSignal() != 0) ui::ExitOnCancel(ui::kCancelledByUser);

    ui::PrintInfo("\nPress any key to return to menu...\n");
    (void)ui::WaitForKey();
  }
}

}  // namespace kestrune::app
