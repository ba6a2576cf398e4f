/*
 * Writes the console side of the disc quality scans: progress while they run, then the reports,
 * tables and charts. ConsoleScanObserver is called by the scan as phases start, advance and end,
 * and keeps one progress line at a time. The Print functions then read a finished record and write
 * to std::cout, leaving the record unchanged. Coloured words go through Coloured or the ui::Print
 * helpers so that the text after them is plain again. The figures and verdicts come ready-made in
 * the records; what is decided here is wording, colour and layout.
 */
#include "app/scan_reports.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "app/command_record.hpp"
#include "disc/lengths.hpp"
#include "drive/scsi_drive.hpp"
#include "scans/c2_report.hpp"
#include "ui/pager.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

using scans::Fixed;
using scans::MinutesSeconds;
using scans::RightAligned;

namespace {

// Where the words after a disc rot verdict ("YES  - ") begin: "  Read instability:    YES  - ".
constexpr size_t kVerdictColumn = 30;

// The round brackets matter: with braces, 60 and '=' would be taken as a list of two characters
// instead of a count and a fill.
const std::string kEquals60(60, '=');

// Resets the style straight after the text, so a caller can go on with std::cout without carrying
// the colour into the next words.
void Coloured(uint16_t attribute, const std::string& text) {
  ui::SetTextAttribute(attribute);
  std::cout << text;
  ui::ResetStyle();
}

// Upper case and padded to two digits, the usual way to write sense bytes: 3 becomes "03". The
// buffer holds both digits and the closing zero with one byte to spare.
std::string Hex2(uint8_t v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v);
  return text;
}

// Pads to at least two digits, so that 7 seconds read "07" after the colon.
std::string Two(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", v);
  return text;
}

// Without leading zeros, so the width varies: 0x0000ab12 prints as "ab12".
std::string HexLower(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

// m:ss of the bucket that starts at lba.
std::string AtTime(int32_t lba) {
  // A CD second has 75 sectors and a minute 4500. LBA 10000 gives m = 2 and s = 133 - 120 = 13,
  // hence "2:13"; the part of a second left over is dropped.
  const int32_t m = lba / 4500;
  const int32_t s = lba / 75 - m * 60;
  return std::to_string(m) + ":" + Two(static_cast<uint32_t>(s));
}

// The label brings its own padding, which is why the callers pass labels of equal length within a
// report: the rates then line up.
void PrintZoneLine(const char* label, int32_t errors, int32_t sectors) {
  std::cout << label << Fixed(scans::ZoneRate(errors, sectors), 2) << "% (" << errors << "/" << sectors
            << ")\n";
}

// The Red Book verdict's words after the average: the limit, and what else failed it.
std::string RedBookLimit(const scans::ErrorScanResult& r) {
  // The 220 is wording alone; pass or fail is decided in the scan and arrives as redBookPass.
  // Unreadable sectors are named because a disc can fail on them with an average well under the
  // limit.
  std::string text = "(limit: 220/sec";
  if (r.readFailures > 0) text += "; " + std::to_string(r.readFailures) + " sectors unreadable";
  return text + ")";
}

}  // namespace

// Prints the phase's opening lines and then starts its progress line. The label set at the top
// serves the phases that do not replace it, the C2 scan and the first disc rot phase. A new phase
// needs its own case here, or it would run under the name "  C2 Scan".
void ConsoleScanObserver::PhaseStarted(scans::ScanPhase phase, int32_t total) {
  const char* label = "  C2 Scan";
  switch (phase) {
    case scans::ScanPhase::C2Scan: {
      std::cout << "Scanning " << total << " sectors (" << disc::FormatLength(static_cast<uint64_t>(total))
                << " mm:ss)...\n"
                << "Speed: " << scans::ScanSpeedText(speed_) << "\n"
                << "Press ESC or Ctrl+C to cancel\n\n";
      break;
    }
    case scans::ScanPhase::Bler:
      std::cout << "Scanning " << total << " sectors...\n"
                << "  (Press ESC or Ctrl+C to cancel)\n\n";
      label = "  BLER Scan";
      break;
    case scans::ScanPhase::RotErrors:
      std::cout << "Phase 1: C2 error distribution scan...\n";
      break;
    case scans::ScanPhase::RotConsistency:
      std::cout << "\nPhase 2: Adaptive read consistency check...\n";
      label = "  Adaptive Check";
      break;
    // No opening lines for this phase: the menu entry has already printed the heading.
    case scans::ScanPhase::Surface:
      label = "  Surface Scan";
      break;
    case scans::ScanPhase::MultiPass:
      std::cout << "Testing ~" << total << " sample sectors...\n"
                << "  (Press ESC or Ctrl+C to cancel)\n\n";
      label = "  Multi-Pass";
      break;
  }
  // The opening lines must be on the screen before the progress line begins to draw below them.
  std::cout.flush();
  progress_ = std::make_unique<ui::ProgressIndicator>(label, 40);
}

// Progress reported outside a phase is dropped, since there is no line to draw it on.
void ConsoleScanObserver::Progress(int32_t done, int32_t total) {
  if (progress_) progress_->Update(done, total);
}

void ConsoleScanObserver::PhaseEnded(disc::Outcome outcome) {
  // An end without a start, or a second end, does nothing.
  if (!progress_) return;
  progress_->Finish(outcome == disc::Outcome::Done        ? ui::Ending::Done
                    : outcome == disc::Outcome::Cancelled ? ui::Ending::Cancelled
                                                          : ui::Ending::Failed);
  // Dropping the line lets the next phase of the same scan start afresh with its own label, as the
  // disc rot scan needs for its second phase.
  progress_.reset();
}

// Covers the stops that are worded alike for the scans. The others fall to the default and print
// nothing here: a cancel, a disc without audio and a drive without C2 are worded by the menu
// entries, so a new stop reason without a case would show just the general "failed" line.
void PrintScanStopped(const scans::ScanEnding& ending) {
  switch (ending.stop) {
    case scans::ScanStop::DriveLost:
      ui::PrintError("\nERROR: The drive was lost at LBA " + std::to_string(ending.stopLba) +
                     ": it no longer answers or holds no disc.\n"
                     "The scan has stopped; the sectors after it were not read, so no report is given.\n");
      break;
    case scans::ScanStop::C2Dropped:
      ui::PrintError("\nERROR: The drive stopped reporting C2 errors at LBA " +
                     std::to_string(ending.stopLba) +
                     ".\nThe scan has stopped: without them the sectors after it cannot be judged.\n");
      break;
    case scans::ScanStop::CannotAllocate:
      ui::PrintError("ERROR: Not enough memory for the scan's records.\n");
      break;
    case scans::ScanStop::NotACd:
      ui::PrintError("ERROR: The disc's table of contents is not that of a CD: " + ending.reason +
                     ".\nNothing was read.\n");
      break;
    default:
      break;
  }
}

void PrintSaved(bool saved, const std::string& label, const std::string& path, const std::string& reason) {
  if (saved) {
    ui::PrintSuccess(label + " saved to: ");
    std::cout << path << "\n";
  } else {
    // Besides the message, the failure is noted for the command record, so that it is known after
    // the text has scrolled by.
    NoteSaveFailure();
    ui::PrintError("Failed to save " + label + " to: " + path + (reason.empty() ? "" : " (" + reason + ")") +
                   "\n");
  }
}

// Draws the errors over the disc's time as columns of coloured signs and prints nothing when there
// are no per-second figures. ChartGeometryOf reduces the seconds to kChartColumns slices and
// supplies the peak, the row labels and the test for a filled cell.
void PrintC2DistributionChart(const scans::ErrorScanResult& result) {
  if (result.perSecond.empty()) return;
  std::cout << "\n--- C2 Error Distribution Chart ---\n"
            << "  Time progression -> (each column = time slice)\n\n";
  const scans::ChartGeometry g = scans::ChartGeometryOf(result);
  // The console is written from the top down, so the highest row comes first and row 1 sits on the
  // axis.
  for (int32_t row = scans::kChartRows; row >= 1; --row) {
    std::cout << g.RowLabel(row) << " |";
    for (size_t c = 0; c < scans::kChartColumns; ++c) {
      if (!g.Marked(c, row)) {
        std::cout << ' ';
        continue;
      }
      // The sign depends on the column's share of the peak and not on the row, so a column has one
      // colour from foot to top. With a peak of 200, a column of 150 (0.75) is red "#", one of 80
      // (0.40) yellow "=", and one of 40 (0.20) green "-".
      const double share = static_cast<double>(g.columns[c]) / g.peak;
      if (share > 0.66) {
        Coloured(ui::kAttrBrightRed, "#");
      } else if (share > 0.33) {
        Coloured(ui::kAttrBrightYellow, "=");
      } else {
        Coloured(ui::kAttrBrightGreen, "-");
      }
    }
    std::cout << "\n";
  }
  std::cout << std::string(g.labelWidth, ' ') << " +" << std::string(scans::kChartColumns, '-') << "\n";
  const std::string end = scans::ChartEndLabel(result.totalSectors);
  std::cout << std::string(g.labelWidth + 2, ' ') << "0:00";
  // "0:00" takes four characters, and with the gap and the end label they fill kChartColumns
  // exactly, so the label ends under the last column. It is left out when the gap would be shorter
  // than five spaces.
  if (scans::kChartColumns - end.size() > 8)
    std::cout << std::string(scans::kChartColumns - end.size() - 4, ' ') << end;
  std::cout << "\n\n";
  Coloured(ui::kAttrBrightGreen, "  - ");
  std::cout << "Low errors   ";
  Coloured(ui::kAttrBrightYellow, "= ");
  std::cout << "Medium errors   ";
  Coloured(ui::kAttrBrightRed, "# ");
  std::cout << "High errors\n";
}

// Prints the full report of a finished C2 scan: totals, zones, clusters, chart, rating and, at the
// end, the sectors that went wrong. Parts without content are left out, so a clean disc gives a
// short report.
void PrintC2ScanReport(const scans::C2ScanRecord& record) {
  const scans::ErrorScanResult& r = record.result;
  std::cout << "\n"
            << kEquals60 << "\n"
            << "                C2 ERROR SCAN REPORT\n"
            << kEquals60 << "\n"
            << "\n--- Scan Summary ---\n"
            << "  Sectors scanned:   " << r.totalSectors << "\n"
            << "  Disc length:       " << disc::FormatLength(r.totalSectors) << " (mm:ss)\n"
            << "  Scan speed:        " << scans::ScanSpeedText(record.speed) << "\n"
            << "\n--- C2 Error Statistics ---\n"
            << "  Total C2 errors:       " << r.totalC2Errors << " (C2 pointer bytes)\n"
            << "  Sectors with errors:   " << r.sectorsWithC2;
  // With no sectors there is no share to state, so the percentage is left off.
  if (r.totalSectors != 0)
    std::cout << " (" << Fixed(scans::Percent(r.sectorsWithC2, r.totalSectors), 3) << "%)";
  std::cout << "\n"
            << "  Read failures:         " << r.readFailures << "\n"
            << "  Avg C2 errors/second:  " << Fixed(r.avgC2PerSecond, 2) << "\n"
            << "  Max C2 errors/second:  " << r.maxC2PerSecond;
  // The place is shown only beside a maximum above zero; for a maximum of 0 no second stands out.
  // The sector maximum below follows the same rule.
  if (r.maxC2PerSecond > 0) std::cout << " (at " << AtTime(r.maxC2PerSecondLba) << ")";
  std::cout << "\n  Max errors in 1 sector: " << r.maxC2InSector;
  if (r.maxC2InSector > 0) std::cout << " (LBA " << r.maxC2SectorLba << ")";
  std::cout << "\n  Longest error run:      " << r.longestErrorRun << " sectors\n";
  std::cout << "\n--- Zone Error Rates ---\n";
  PrintZoneLine("  Inner  (0-33%):    ", r.zoneErrors[0], r.zoneSectors[0]);
  PrintZoneLine("  Middle (33-66%):   ", r.zoneErrors[1], r.zoneSectors[1]);
  PrintZoneLine("  Outer  (66-100%):  ", r.zoneErrors[2], r.zoneSectors[2]);
  // Edge concentration and progressive pattern are printed inside this block, so without clusters
  // they do not appear in this report.
  if (!r.clusters.empty()) {
    std::cout << "\n--- Error Clusters ---\n"
              << "  Clusters found:        " << scans::ClusterCount(r.clusters, r.omittedClusters) << "\n"
              << "  Largest cluster:       " << r.largestCluster << " sectors\n"
              << "  Edge concentration:    " << (r.edgeConcentration ? "YES" : "NO") << "\n"
              << "  Progressive pattern:   " << (r.progressivePattern ? "YES" : "NO") << "\n";
  }
  PrintC2DistributionChart(r);
  std::cout << "\n" << std::string(60, '-') << "\n";
  Coloured(ui::kAttrBrightCyan, "  QUALITY RATING: ");
  // The rating is compared as text, so these words must match those the scan sets. A rating not
  // listed here lands in the last branch and is explained as read failures.
  const std::string& rating = r.qualityRating;
  if (rating == "EXCELLENT") {
    Coloured(ui::kAttrBrightGreen, rating);
    std::cout << "\n  No C2 errors detected. Disc is in perfect condition.\n";
  } else if (rating == "GOOD") {
    Coloured(ui::kAttrBrightGreen, rating);
    std::cout << "\n  Minor errors within acceptable limits.\n"
              << "  Disc is safe to rip with standard settings.\n";
  } else if (rating == "ACCEPTABLE") {
    Coloured(ui::kAttrBrightYellow, rating);
    std::cout << "\n  Moderate error rate detected.\n"
              << "  Recommend using Secure rip mode for best results.\n";
  } else if (rating == "POOR") {
    Coloured(ui::kAttrBrightRed, rating);
    std::cout << "\n  High error rate detected.\n"
              << "  Recommend:\n"
              << "    - Clean the disc surface\n"
              << "    - Use Paranoid rip mode\n"
              << "    - Enable C2 error detection\n"
              << "    - Use low read speed (4x or lower)\n";
  } else {
    Coloured(ui::kAttrBrightRed, rating);
    std::cout << "\n  CRITICAL: Read failures detected.\n"
              << "  Some data may be unrecoverable.\n"
              << "  Disc may be severely damaged or suffering from disc rot.\n";
  }
  std::cout << kEquals60 << "\n";
  if (record.recoveredErrors > 0)
    std::cout << "  Recovered errors:      " << record.recoveredErrors << " (drive-corrected)\n";
  if (!record.badSectors.empty()) {
    PrintBadSectorTable(record.badSectors, record.range);
    const auto shown = static_cast<int32_t>(record.badSectors.size());
    // The list holds a limited number of rows while badSectorEvents goes on counting. With 100
    // rows held and 130 events, the line says that 30 more were found.
    if (record.badSectorEvents > shown) {
      ui::PrintWarning("  ... and ");
      std::cout << record.badSectorEvents - shown << " more bad sectors (display capped at "
                << scans::kBadSectorTableCap << ")\n";
    }
  }
}

// Prints one row for each entry, sorted, with its place, C2 count, sense data and a description,
// then a tally by kind. The range is needed to name the track an LBA belongs to. An empty list
// prints nothing, not even the heading.
void PrintBadSectorTable(const std::vector<scans::BadSectorEntry>& entries, const scans::ScanRange& range) {
  if (entries.empty()) return;
  const std::string equals80(80, '=');
  const std::string hyphens78(78, '-');
  std::cout << "\n"
            << equals80 << "\n"
            << "                    BAD SECTORS DETECTED\n"
            << equals80 << "\n\n"
            << "  LBA      Track  Time      C2 Errs  Sense  ASC/ASCQ  Description\n"
            << "  " << hyphens78 << "\n";
  int32_t failures = 0, recovered = 0, corruption = 0, unrecoverable = 0;
  for (const scans::BadSectorEntry& e : scans::SortedBadSectors(entries)) {
    const auto lba = static_cast<uint32_t>(e.lba);
    std::cout << "  " << RightAligned(e.lba, 8) << " " << RightAligned(range.TrackOf(lba), 5) << "  "
              << disc::FormatPosition(lba) << "  ";
    // A negative count marks a sector whose read failed; it has no number of C2 errors, so the
    // word stands in its column.
    if (e.c2Errors < 0) {
      Coloured(ui::kAttrBrightRed, "  FAILED");
      std::cout << "  ";
    } else {
      // The bounds belong to the milder colour: 10 is still green, 11 to 100 yellow, and 101 and
      // more red.
      const uint16_t colour = e.c2Errors > 100  ? ui::kAttrBrightRed
                              : e.c2Errors > 10 ? ui::kAttrBrightYellow
                                                : ui::kAttrBrightGreen;
      Coloured(colour, RightAligned(e.c2Errors, 7) + "  ");
    }
    std::cout << " 0x" << Hex2(e.senseKey) << "  " << Hex2(e.asc) << "/" << Hex2(e.ascq) << "  ";
    const std::string named = drive::SenseKeyName(e.senseKey) + " - " + drive::DescribeAscAscq(e.asc, e.ascq);
    std::string description = named;
    uint16_t colour = ui::kAttrBrightYellow;
    // The order of these tests decides. A failed read comes first and keeps its sense text
    // whatever the key. Sense key 1 means the drive recovered the data. Key 0 with C2 errors is a
    // command that succeeded with bad data, so the sense text would hide the damage and is
    // replaced. Key 3, a medium error, keeps its text but turns red; what is left stays yellow.
    if (e.c2Errors < 0) {
      colour = ui::kAttrBrightRed;
    } else if (e.senseKey == 1) {
      description = "Recovered (" + drive::DescribeAscAscq(e.asc, e.ascq) + ")";
    } else if (e.senseKey == 0 && e.c2Errors > 0) {
      colour = ui::kAttrBrightRed;
      description = "Uncorrectable data corruption";
    } else if (e.senseKey == 3) {
      colour = ui::kAttrBrightRed;
    }
    // The description column starts at column 52: a longer one goes on below it, at word
    // boundaries, so that the row fits 80 columns.
    constexpr size_t kDescriptionColumn = 52;
    // The indent passed is 0 because the loop writes the 52 spaces itself, ahead of the coloured
    // piece. The first piece needs none, as the columns before it have already brought the row
    // there.
    const auto pieces = ui::WrapLine(description, ui::kTextColumns - static_cast<int>(kDescriptionColumn), 0);
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) std::cout << "\n" << std::string(kDescriptionColumn, ' ');
      Coloured(colour, pieces[i]);
    }
    std::cout << "\n";
    // A row is counted at most once, under the first kind that fits. One that fits none, such as
    // sense key 1 without C2 errors, appears only in the total, so the four kinds need not add up
    // to it.
    if (e.c2Errors < 0) {
      ++failures;
    } else if (e.c2Errors > 0 && e.senseKey == 1) {
      ++recovered;
    } else if (e.senseKey == 0 && e.c2Errors > 0) {
      ++corruption;
    } else if (e.senseKey == 3) {
      ++unrecoverable;
    }
  }
  // The figures cover the rows handed in. When the list was capped, the events beyond it are not
  // among them; PrintC2ScanReport states their number after the table.
  std::cout << "\n  " << hyphens78 << "\n"
            << "  Total bad sectors: " << entries.size() << "\n"
            << "  Read failures:     " << failures << " (SCSI command failed)\n"
            << "  Recovered errors:  " << recovered << " (drive fixed internally)\n"
            << "  Data corruption:   " << corruption << " (C2 errors, sense=0x00)\n"
            << "  Unrecoverable:     " << unrecoverable << " (other SCSI errors)\n"
            << "\n  Note: Sense code 0x00/00/00 with C2 errors means:\n"
            << "        - SCSI read command succeeded\n"
            << "        - BUT data has uncorrectable corruption (C2 errors)\n"
            << "        - This is the most common error type on degraded discs\n"
            << "\n  Legend:\n";
  Coloured(ui::kAttrBrightRed, "    RED");
  std::cout << "    - Critical/Unrecoverable errors or data corruption\n";
}

// The same chart as PrintC2DistributionChart from the same geometry, but without colour: the signs
// alone tell the levels apart, so a row can be built as one string and printed at once.
void PrintBlerDistributionChart(const scans::ErrorScanResult& result) {
  if (result.perSecond.empty()) return;
  std::cout << "\n=== C2 Error Distribution ===\n"
            << "  Each column = a time slice of the disc; height = C2 error count\n\n";
  const scans::ChartGeometry g = scans::ChartGeometryOf(result);
  for (int32_t row = scans::kChartRows; row >= 1; --row) {
    std::string line = g.RowLabel(row) + " |";
    for (size_t c = 0; c < scans::kChartColumns; ++c) {
      if (!g.Marked(c, row)) {
        line += ' ';
        continue;
      }
      // Shares above 0.66 of the peak give "#", above 0.33 "+", and the rest ".". A column at
      // exactly a third of the peak passes 0.33 and gets "+".
      const double share = static_cast<double>(g.columns[c]) / g.peak;
      line += share > 0.66 ? '#' : share > 0.33 ? '+' : '.';
    }
    std::cout << line << "\n";
  }
  std::cout << std::string(g.labelWidth, ' ') << " +" << std::string(scans::kChartColumns, '-') << "\n";
  const std::string end = scans::ChartEndLabel(result.totalSectors);
  std::cout << std::string(g.labelWidth + 2, ' ') << "0:00";
  // "0:00", the gap and the end label come to 60 characters: a label of five gets 51 spaces. The
  // test keeps the unsigned subtraction from wrapping round with a long label, which is then
  // printed without a gap.
  if (end.size() < 56) std::cout << std::string(56 - end.size(), ' ');
  std::cout << end << "\n"
            << std::string(g.labelWidth + 2, ' ')
            << "# = high (>66%)  + = moderate (33-66%)  . = low (<33%)\n";
}

// Prints the BLER report. It rests on the same kind of result as the C2 scan report and adds the
// Red Book verdict and a table by track, but shows no list of single sectors.
void PrintBlerScanReport(const scans::BlerScanRecord& record) {
  const scans::ErrorScanResult& r = record.result;
  std::cout << "\n"
            << kEquals60 << "\n"
            << "              BLER QUALITY SCAN REPORT\n"
            << kEquals60 << "\n"
            << "\n--- Scan Configuration ---\n"
            << "  Speed:           " << scans::ScanSpeedText(record.speed) << "\n"
            << "  Sectors scanned: " << r.totalSectors << "\n"
            << "  Disc length:     " << disc::FormatLength(r.totalSectors) << " (mm:ss)\n"
            << "\n--- Red Book Compliance ---\n"
            << "  Avg C2/sec:       " << Fixed(r.avgC2PerSecond, 2)
            << (record.redBookPass ? "  [PASS]  " : "  [FAIL]  ") << RedBookLimit(r) << "\n"
            << "  Max C2/sec:       " << r.maxC2PerSecond;
  if (r.maxC2PerSecond > 0) std::cout << "  at " << AtTime(r.maxC2PerSecondLba);
  std::cout << "\n\n--- Error Statistics ---\n"
            << "  Total C2 errors:      " << r.totalC2Errors << " (C2 pointer bytes)\n"
            << "  Sectors with C2:      " << r.sectorsWithC2;
  if (r.totalSectors != 0)
    std::cout << " (" << Fixed(scans::Percent(r.sectorsWithC2, r.totalSectors), 3) << "%)";
  std::cout << "\n  Read failures:        " << r.readFailures << "\n"
            << "  Max C2 in one sector: " << r.maxC2InSector;
  if (r.maxC2InSector > 0) std::cout << "  (LBA " << r.maxC2SectorLba << ")";
  std::cout << "\n  Longest error run:    " << r.longestErrorRun << " sectors\n"
            << "\n--- Zone Error Distribution ---\n";
  PrintZoneLine("  Inner  (0-33%):   ", r.zoneErrors[0], r.zoneSectors[0]);
  PrintZoneLine("  Middle (33-66%):  ", r.zoneErrors[1], r.zoneSectors[1]);
  PrintZoneLine("  Outer  (66-100%): ", r.zoneErrors[2], r.zoneSectors[2]);
  // Unlike in the C2 scan report, the two patterns are mentioned only when found, and whether or
  // not clusters were recorded.
  if (r.edgeConcentration) std::cout << "  ** Edge concentration detected **\n";
  if (r.progressivePattern) std::cout << "  ** Progressive degradation pattern detected **\n";
  if (!r.clusters.empty()) {
    std::cout << "\n--- Error Clusters ---\n"
              << "  Cluster count:    " << scans::ClusterCount(r.clusters, r.omittedClusters) << "\n"
              << "  Largest cluster:  " << r.largestCluster << " sectors\n";
  }
  std::cout << "\n--- Per-Track Summary ---\n"
            << "  Track  Length     C2 Errors  Seconds  Avg/sec   Status\n"
            << "  " << std::string(58, '-') << "\n";
  // The columns are aligned by hand with the heading above, so a changed width has to be changed
  // in both. Unreadable sectors follow the status because they have no column and would otherwise
  // go unseen beside a low average.
  for (const scans::BlerTrackRow& row : record.tracks) {
    std::cout << "  " << RightAligned(row.number, 3) << "    " << MinutesSeconds(row.lengthSeconds) << "   "
              << RightAligned(row.c2Sum, 7) << "     " << RightAligned(row.errorSeconds, 4) << "     "
              << RightAligned(Fixed(row.average, 1), 6) << "  " << row.status;
    if (row.readFailures > 0) std::cout << " (" << row.readFailures << " sectors unreadable)";
    std::cout << "\n";
  }
  PrintBlerDistributionChart(r);
  std::cout << "\n"
            << std::string(60, '-') << "\n"
            << "  QUALITY: " << r.qualityRating << "\n";
  // As in the C2 scan report, a rating outside the four named ones is explained as read failures.
  const std::string& q = r.qualityRating;
  if (q == "EXCELLENT") {
    std::cout << "  No C2 errors. Disc is in excellent condition.\n";
  } else if (q == "GOOD") {
    std::cout << "  Minor errors within acceptable limits. Disc is safe to rip.\n";
  } else if (q == "ACCEPTABLE") {
    std::cout << "  Moderate error rate. Recommend secure rip mode.\n";
  } else if (q == "POOR") {
    std::cout << "  High error rate. Use Paranoid rip mode. Consider cleaning disc.\n";
  } else {
    std::cout << "  Read failures detected. Some data may be unrecoverable.\n";
  }
  std::cout << kEquals60 << "\n";
}

// Prints the evidence first, zones, clusters and the single signs of rot, and the risk level and
// advice drawn from it last. Signs that were not found are printed too, with "NO", so the reader
// sees what was looked for.
void PrintDiscRotReport(const scans::DiscRotResult& r) {
  std::cout << "\n"
            << kEquals60 << "\n"
            << "              DISC ROT ANALYSIS REPORT\n"
            << kEquals60 << "\n"
            << "\n--- Zone Error Rates ---\n"
            << "  (Disc surface divided into three radial zones)\n\n";
  static constexpr const char* kLabels[scans::kZoneCount] = {
      "Inner  (0-33%):   ", "Middle (33-66%):  ", "Outer  (66-100%): "};
  for (size_t z = 0; z < scans::kZoneCount; ++z) {
    const double rate = scans::ZoneRate(r.zoneErrors[z], r.zoneSectors[z]);
    // Two signs for each percent, cut to a whole number and held at 20: 3.7% gives 7 signs, and
    // 10% or more fills the bar. The upper bound also keeps the padding, 20 - marks, from wrapping
    // below zero.
    const auto marks =
        static_cast<size_t>(std::clamp(static_cast<int64_t>(rate * 2), int64_t{0}, int64_t{20}));
    std::cout << "  " << kLabels[z] << Fixed(rate, 2) << "% (" << r.zoneErrors[z] << "/" << r.zoneSectors[z]
              << ")  [" << std::string(marks, '#') << std::string(20 - marks, ' ') << "]\n";
  }
  std::cout << "\n--- Error Clusters ---\n"
            << "  Total clusters:  " << scans::ClusterCount(r.clusters, r.omittedClusters) << "\n";
  if (!r.clusters.empty()) {
    // The span is judged against two limits: above kSevereClusterSpan it is severe, up to and
    // including kMinorClusterSpan minor, and between them moderate.
    const int32_t largest = scans::LargestClusterSpan(r.clusters, r.omittedClusters);
    std::cout << "  Largest cluster: " << largest << " sectors"
              << (largest > scans::kSevereClusterSpan   ? "  (severe - large contiguous damage)"
                  : largest <= scans::kMinorClusterSpan ? "  (minor - small scratch or defect)"
                                                        : "  (moderate - localized damage)")
              << "\n";
  }
  std::cout << "\n--- Disc Rot Indicators ---\n"
            << "  Edge concentration:  "
            << (r.edgeConcentration ? "YES  - Errors concentrated at disc edges (classic rot pattern)"
                                    : "NO   - Errors not edge-concentrated")
            << "\n  Progressive pattern: "
            << (r.progressivePattern ? "YES  - Error rate increases toward outer edge (spreading damage)"
                                     : "NO   - No progressive error increase")
            << "\n  Pinhole pattern:     "
            << (r.pinholePattern ? "YES  - Small scattered error spots (early-stage pitting)"
                                 : "NO   - No pinhole defects detected")
            << "\n";
  // Its reasons are the longest: wrapped under the verdict's words.
  std::ostringstream instability;
  instability << "  Read instability:    ";
  // Four cases, tested from the strongest finding down. The first cuts the rate to a whole
  // percent, so 7.8 shows as 7%. The second needs two decimals: 2 of 500 sectors is 0.40%, which
  // would otherwise read as 0%.
  if (r.readInstability) {
    instability << "YES  - Same sectors return different data on re-read ("
                << static_cast<int64_t>(r.inconsistencyRate) << "% unstable)";
  } else if (r.inconsistentSectors > 0) {
    // Say what was seen: some re-reads differed, too few to call the disc unstable.
    instability << "NO   - " << r.inconsistentSectors << " of " << r.testedSectors
                << " tested sectors differed on re-read (" << Fixed(r.inconsistencyRate, 2)
                << "%, below the 5% threshold)";
  } else if (r.testedSectors == 0 && r.uncertainSectors > 0) {
    instability << "NOT TESTED - the drive's cache could not be emptied before the re-reads";
  } else {
    instability << "NO   - Reads are consistent across re-reads";
  }
  // Lines that run over continue at the column where the words after the verdict begin.
  std::cout << ui::Wrapped(instability.str(), kVerdictColumn);
  std::cout << "  Unreadable sectors:  ";
  if (r.unreadableSectors > 0) {
    std::cout << "YES  - " << r.unreadableSectors << " of " << r.scannedSectors
              << " sectors failed to read\n";
  } else {
    std::cout << "NO   - Every sector could be read\n";
  }
  // Printed whatever the verdict above, since sectors left out also narrow the ground for a "YES"
  // or "NO" reached on the others. The number tested is repeated so the reader can weigh it.
  if (r.uncertainSectors > 0) {
    std::cout << "\n"
              << ui::Wrapped("  Note: on this disc the drive's cache could not be emptied before the re-reads of " +
                                 std::to_string(r.uncertainSectors) +
                                 " sectors. Their re-reads may have come from the drive's cache, so they are "
                                 "left out of the consistency figures (" +
                                 std::to_string(r.testedSectors) + " sectors tested).",
                             2);
  }
  std::cout << "\n--- Risk Assessment ---\n"
            << "  Disc Rot Risk: " << r.riskLevel << "\n";
  if (!r.recommendation.empty()) std::cout << "\n  >> " << r.recommendation << "\n";
  std::cout << kEquals60 << "\n";
}

// Prints the counts of a finished surface map and what became of its file. An empty mapPath means
// there is no file to speak of, and both the success and the failure lines are left out; reason
// matters only when mapSaved is false.
void PrintSurfaceSummary(const scans::SurfaceMapRecord& record, const std::string& mapPath, bool mapSaved,
                         const std::string& reason) {
  std::cout << "\n"
            << kEquals60 << "\n"
            << "              SURFACE MAP SUMMARY\n"
            << kEquals60 << "\n"
            << "  Sectors scanned:  " << record.scanned << "\n"
            << "  C2 error sectors: " << record.c2Sectors;
  if (record.scanned > 0)
    std::cout << " (" << Fixed(scans::Percent(record.c2Sectors, record.scanned), 3) << "%)";
  std::cout << "\n  Total C2 errors:  " << record.totalC2 << " (bits)\n"
            << "  Read failures:    " << record.failures << "\n"
            << "\n  Surface condition: " << record.condition << "\n";
  if (!mapPath.empty()) {
    if (mapSaved) {
      std::cout << "  Map saved to:     " << mapPath << "\n"
                << "  (CSV includes Track and Region columns for detailed analysis)\n";
    } else {
      ui::PrintError("  ERROR: Could not write the map file " + mapPath +
                     (reason.empty() ? "" : " (" + reason + ")") + ".\n");
    }
  }
  std::cout << kEquals60 << "\n";
}

// Prints the counts by class, the verdict and a sample of the sectors that did not agree. The
// perfect matches are shown even at zero, while the other classes appear only when they have
// sectors.
void PrintMultiPassReport(const scans::MultiPassRecord& record) {
  std::cout << "\n=== Multi-Pass Results ===\n"
            << "  Total sectors tested: " << record.tested << "\n";
  ui::PrintSuccess("  Perfect matches: ");
  std::cout << record.perfect << " (" << Fixed(scans::Percent(record.perfect, record.tested), 1) << "%)\n";
  if (record.partial > 0) {
    ui::PrintWarning("  Partial matches: ");
    std::cout << record.partial << "\n";
  }
  if (record.failed > 0) {
    ui::PrintError("  Failed/Inconsistent: ");
    std::cout << record.failed << "\n";
  }
  // Kept apart from the perfect matches: the copies agreed, but the drive may have answered from
  // its cache, so the agreement does not prove that the disc was read again.
  if (record.unverified > 0) {
    ui::PrintWarning("  Unverified: ");
    std::cout << record.unverified
              << " (every copy agreed, but the drive's cache could not be emptied on this\n"
              << "    disc before the re-reads: they may have come from the drive's cache)\n";
  }
  std::cout << "  Verdict: " << record.verdict << "\n";
  if (record.results.empty()) return;
  std::cout << "\n=== Most Inconsistent Sectors ===\n";
  // Takes the first ten in the order the record has them; nothing is sorted here, so the heading
  // relies on the scan to put the worst first.
  for (size_t i = 0; i < record.results.size() && i < 10; ++i) {
    const scans::SectorConsistency& r = record.results[i];
    // A read failure is recognised by both values being zero. A sector with no matching pass but a
    // hash was read, and is shown as, for example, "0/3 matches".
    if (r.matchingPasses != 0 || r.hash != 0) {
      std::cout << "  LBA " << RightAligned(r.lba, 6) << ": " << r.matchingPasses << "/" << r.passes
                << " matches (hash: " << HexLower(r.hash) << ")\n";
    } else {
      std::cout << "  LBA " << RightAligned(r.lba, 6) << ": READ FAILURE\n";
    }
  }
}

}  // namespace kestrune::app
