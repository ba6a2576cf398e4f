// Every line the renderers lay out fits a console of 80 columns, on records that make their
// longest lines: long descriptions, long speed lists, long paths in the box.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "app/c2_validation_report.hpp"
#include "app/capabilities_report.hpp"
#include "app/offset_report.hpp"
#include "app/scan_reports.hpp"
#include "rip/output_path.hpp"
#include "scans/disc_rot.hpp"
#include "support/capture.hpp"
#include "ui/pager.hpp"
#include "ui/style.hpp"

namespace kestrune::app {
namespace {

// The longest line of a text, in console columns.
size_t WidestLine(const std::string& text) {
  // Starts at 0, which is also the answer for an empty text; a renderer that prints nothing would
  // therefore pass the width check.
  size_t widest = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) widest = std::max(widest, ui::TextColumns(line));
  return widest;
}

// Each case renders its text into a string by itself, and one loop at the end measures them all. A
// new renderer needs just another name and lambda in the table.
TEST(LineWidths, EveryRenderedLineFitsEightyColumns) {
  scans::ScanRange range;
  range.tracks = {{1, 0, 999, 150}};
  drive::DriveCapabilities manySpeeds;
  // Steps 1, 4, 7 up to 52 give 18 speeds, stored as multiples of 176 (the last is 9152). That is
  // too much for one row of 80 columns, so the report has to break the list.
  for (uint32_t x = 1; x <= 52; x += 3) manySpeeds.readSpeeds.push_back(x * 176);
  manySpeeds.writeSpeeds = manySpeeds.readSpeeds;
  const struct {
    const char* name;
    std::function<std::string()> render;
  } cases[] = {
      {"bad-sector rows with the longest descriptions",
       [&] {
         test::CaptureStdout out;
         // The first values, 700 to 950, lie between the 0 and 999 given to the range's one track.
         // The mixed codes and the -1 vary the text that the rows have to hold.
         PrintBadSectorTable({{700, -1, 3, 0x11, 0x05},
                              {900, 40, 3, 0x11, 0x05},
                              {800, 7, 1, 0x17, 0x01},
                              {950, 3, 4, 0x44, 0x00}},
                             range);
         return out.Plain();
       }},
      {"speed lists of a fast drive",
       [&] {
         // This report writes to the stream it is given, so no capture of standard output is
         // needed here.
         std::ostringstream out;
         PrintDriveCapabilitiesReport(manySpeeds, out);
         return out.str();
       }},
      {"the box around a long path",
       [] {
         test::CaptureStdout out;
         ui::PrintBoxTop("Kestrune");
         // The text is 73 characters long, so borders and padding have little room left before
         // column 80.
         ui::PrintBoxLine("/home/someone/a folder with a long name/and another one below it/kestrune");
         ui::PrintBoxBottom();
         return out.Plain();
       }},
      {"the naming rule under the path question", [] { return std::string(rip::kOutputPathRule); }},
      {"the disc rot verdicts with their longest reasons and the cache note",
       [] {
         scans::DiscRotResult r;
         r.inconsistentSectors = 12;
         r.testedSectors = 100;
         r.inconsistencyRate = 12.0;
         r.uncertainSectors = 1234;
         // The counts are filled in first because the assessment is handed the record they are in,
         // and the report then prints that same record. The rate is set by hand to match them: 12
         // of 100 is 12.0 percent.
         scans::AssessRotRisk(0, r);
         test::CaptureStdout out;
         PrintDiscRotReport(r);
         return out.Plain();
       }},
      {"C2 validation lines of large sectors",
       [] {
         diagnostics::C2ValidationResult r;
         r.outcome = disc::Outcome::Done;
         r.planned = 3;
         r.anyErrors = true;
         // 4294967295 and 2147483647 are the largest values of 32-bit unsigned and signed
         // integers, ten digits each, so the number columns are as wide as such values can make
         // them. The three rows also mix the two flags.
         r.checks = {{4294967295u, false, false, 2147483647, 4},
                     {123456, true, false, 99999, 4},
                     {7, false, true, 0, 2}};
         test::CaptureStdout out;
         PrintC2ValidationReport(r);
         r.anyErrors = false;  // the note that says what a clean validation shows
         r.checks = {{7, true, false, 0, 4}, {8, true, false, 0, 4}, {9, true, false, 0, 4}};
         r.passed = 3;
         // Printed into the same capture as the first report, so both variants are measured in one
         // text.
         PrintC2ValidationReport(r);
         return out.Plain();
       }},
      {"an offset detection that found nothing",
       [] {
         // A default-constructed result is enough here: no field is set, so the report has to cope
         // with the initial values.
         identity::OffsetDetectionResult r;
         test::CaptureStdout out;
         PrintOffsetDetectionReport(r);
         return out.Plain();
       }},
  };
  for (const auto& c : cases) {
    const std::string text = c.render();
    // A non-fatal check lets the remaining cases run after a failure, and the message shows the
    // case's name with its whole text, so the long line can be seen.
    EXPECT_LE(WidestLine(text), 80u) << c.name << "\n" << text;
  }
}

}  // namespace
}  // namespace kestrune::app
