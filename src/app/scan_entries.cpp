/*
 * Runs the disc quality scans chosen in the menu and turns their records into console reports and
 * files. The entries share one path: print a heading, run the scan with a ConsoleScanObserver, and
 * on an ending other than Done print why and go back to the menu. After a full scan they print the
 * report, write the scan's own files where it has some, and save the JSON summary last. The scans
 * return plain records, so the printing and saving is done here and in scan_reports.
 */
#include "app/scan_entries.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <span>

#include "app/command_record.hpp"
#include "app/report_header.hpp"
#include "app/scan_reports.hpp"
#include "drive/cdb.hpp"
#include "drive/scsi_drive.hpp"
#include "identity/fingerprint.hpp"
#include "platform/files.hpp"
#include "platform/number_text.hpp"
#include "platform/utf8_path.hpp"
#include "scans/bler_scan.hpp"
#include "scans/c2_scan.hpp"
#include "scans/disc_rot.hpp"
#include "scans/multi_pass.hpp"
#include "scans/report_file.hpp"
#include "scans/scan_common.hpp"
#include "scans/scan_logs.hpp"
#include "scans/scan_pictures.hpp"
#include "scans/scan_summary.hpp"
#include "scans/surface_map.hpp"
#include "ui/pager.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

using platform::Hex8;

namespace {

std::string ReportPath(const AppContext& context, const char* name) {
  return platform::JoinPath(context.reportsFolder, name);
}

// A failed write is told to the user through PrintSaved and does not stop the entry, so the files
// after it are still tried.
void Save(const std::string& path, const std::string& text, const std::string& label) {
  std::string reason;
  const bool saved = scans::SaveTextFile(path, text, reason);
  PrintSaved(saved, label, path, reason);
}

// The summary goes to one name whichever scan made it, unlike the logs and pictures, which have
// names of their own. It is noted for the command record before the write, so a failed save does
// not lose it.
void SaveSummary(AppContext& context, const std::string& json) {
  NoteRecord(json);
  Save(ReportPath(context, scans::kScanSummaryName), json, "Scan summary");
}

// The scans' hooks for the menu: the console's progress lines, and the cancel flag or ESC.
scans::ScanHooks Hooks(ConsoleScanObserver& observer) {
  // The hooks carry the observer's address, not a copy. The entries therefore declare the observer
  // as a local ahead of the scan call, and it lives until the scan has returned.
  return {&observer, [] { return ui::PollCancel(); }};
}

// The menu's last line of a scan that gave no report: cancelled, or failed.
void PrintEnding(const scans::ScanEnding& ending, const std::string& scan) {
  if (ending.Cancelled()) {
    ui::PrintWarning(scan + " cancelled.\n");
  } else {
    ui::PrintError(scan + " failed.\n");
  }
}

}  // namespace

MenuOutcome RunC2ScanEntry(AppContext& context) {
  std::cout << "\n=== C2 Error Scan (Quick) ===\n"
            << "Quick disc health check using C2 error reporting.\n"
            << "C2 errors indicate uncorrectable data corruption.\n\n";
  ConsoleScanObserver observer(context.scanSpeed);
  const scans::C2ScanRecord record =
      scans::RunC2ErrorScan(context.drive, context.disc, context.scanSpeed, Hooks(observer));
  // The reasons particular to this scan come first, then PrintScanStopped for those common to the
  // scans, then the closing line. A disc without audio thus gives "No audio tracks found."
  // followed by "C2 scan failed.", and no file is written.
  if (!record.ending.Done()) {
    if (record.ending.stop == scans::ScanStop::NoAudio) ui::PrintError("No audio tracks found.\n");
    if (record.ending.stop == scans::ScanStop::NoC2)
      ui::PrintError("ERROR: Drive does not support C2 error reporting.\n");
    if (record.ending.Cancelled()) ui::PrintWarning("\n*** Scan cancelled by user ***\n");
    PrintScanStopped(record.ending);
    PrintEnding(record.ending, "C2 scan");
    return kBackToMenu;
  }
  // Created after the scan has ended, so the progress lines fall outside its scope. It lasts until
  // the function returns and so spans the report and the lines on saved files.
  const ui::PagedOutput paged;
  PrintC2ScanReport(record);
  const std::string path = ReportPath(context, scans::kC2ScanLogName);
  std::string reason;
  const bool saved = scans::WriteScanLog(scans::FormatC2ScanLog(record), path, reason);
  PrintSaved(saved, "C2 scan log", path, reason);
  // The chart is drawn over range.span, while the BLER entry passes range.edges for its own; the
  // two arguments are not interchangeable.
  Save(ReportPath(context, scans::kC2ScanPictureName),
       scans::ErrorChartSvg(record.result, record.range, record.range.span, "C2 error scan"),
       "C2 scan picture");
  // The header is built after the scan: its date is that of the finished scan, and its INQUIRY
  // does not come between the reads.
  SaveSummary(context, scans::C2ScanSummary(ReportHeaderOf(context), record));
  return kBackToMenu;
}

// Follows the same steps as RunC2ScanEntry with its own record, log and picture. The heading tells
// the user beforehand that the figures are C2 errors, since C1 counts are not to be had this way.
MenuOutcome RunBlerScanEntry(AppContext& context) {
  std::cout << "\n=== CD BLER Quality Scan ===\n"
            << "Note: C1 errors are not accessible via standard SCSI commands.\n"
            << "      This scan reports C2 (uncorrectable) errors only.\n\n";
  ConsoleScanObserver observer(context.scanSpeed);
  const scans::BlerScanRecord record =
      scans::RunBlerScan(context.drive, context.disc, context.scanSpeed, Hooks(observer));
  if (!record.ending.Done()) {
    if (record.ending.stop == scans::ScanStop::NoAudio) std::cout << "No audio tracks.\n";
    if (record.ending.stop == scans::ScanStop::NoC2) std::cout << "ERROR: C2 not supported.\n";
    if (record.ending.Cancelled()) std::cout << "\n*** Scan cancelled by user ***\n";
    PrintScanStopped(record.ending);
    PrintEnding(record.ending, "BLER scan");
    return kBackToMenu;
  }
  const ui::PagedOutput paged;
  PrintBlerScanReport(record);
  const std::string path = ReportPath(context, scans::kBlerScanLogName);
  std::string reason;
  const bool saved = scans::WriteScanLog(scans::FormatBlerScanLog(record), path, reason);
  PrintSaved(saved, "BLER log", path, reason);
  Save(ReportPath(context, scans::kBlerScanPictureName),
       scans::ErrorChartSvg(record.result, record.range, record.range.edges, "BLER quality scan"),
       "BLER picture");
  SaveSummary(context, scans::BlerScanSummary(ReportHeaderOf(context), record));
  return kBackToMenu;
}

MenuOutcome RunDiscRotEntry(AppContext& context) {
  std::cout << "\n=== Disc Rot Detection Scan ===\n"
            << "This scan checks for physical disc degradation patterns.\n\n";
  ConsoleScanObserver observer(context.scanSpeed);
  // One observer serves both phases of this scan: it starts a new progress line when the second
  // phase is announced.
  const scans::DiscRotResult result =
      scans::RunDiscRotScan(context.drive, context.disc, context.scanSpeed, Hooks(observer));
  if (!result.ending.Done()) {
    if (result.ending.stop == scans::ScanStop::NoAudio) std::cout << "No audio tracks to scan.\n";
    if (result.ending.stop == scans::ScanStop::NoC2)
      std::cout << "ERROR: C2 error detection required but not supported.\n";
    PrintScanStopped(result.ending);
    PrintEnding(result.ending, "Disc rot scan");
    return kBackToMenu;
  }
  const ui::PagedOutput paged;
  PrintDiscRotReport(result);
  const std::string path = ReportPath(context, scans::kDiscRotReportName);
  std::string reason;
  // The report writer takes the whole result instead of ready text, and this entry saves no
  // picture, just the report and the summary.
  const bool saved = scans::WriteDiscRotReport(result, path, reason);
  PrintSaved(saved, "Disc rot report", path, reason);
  SaveSummary(context, scans::DiscRotSummary(ReportHeaderOf(context), result));
  return kBackToMenu;
}

MenuOutcome RunSurfaceMapEntry(AppContext& context) {
  std::cout << "\n=== Generating Disc Surface Map ===\n";
  ConsoleScanObserver observer(context.scanSpeed);
  const scans::SurfaceMapRecord record =
      scans::RunSurfaceMap(context.drive, context.disc, context.scanSpeed, Hooks(observer));
  // Printed ahead of the check of the ending, so the user learns of tracks with impossible
  // boundaries even when the scan then fails or is cancelled.
  for (const uint32_t track : record.invalidTracks)
    std::cout << "WARNING: Track " << track << " has invalid boundaries (start > end).\n";
  // Worked out before the ending is known because two ways lead to a map file: a finished scan and
  // a cancelled one.
  const std::string path = ReportPath(context, scans::kSurfaceMapName);
  if (!record.ending.Done()) {
    if (record.ending.stop == scans::ScanStop::NoAudio) std::cout << "No audio tracks to scan.\n";
    if (record.ending.stop == scans::ScanStop::NoC2)
      ui::PrintError("ERROR: Drive does not support C2 error reporting.\n");
    PrintScanStopped(record.ending);
    PrintEnding(record.ending, "Surface map");
    // A cancelled scan saves its map under the usual name but gets neither picture nor summary;
    // the label tells how many sectors it covers. Other endings write nothing.
    if (record.ending.Cancelled()) {
      // The rows read before the cancel are worth keeping: they say where the damage was found.
      std::string reason;
      const bool saved = scans::WriteSurfaceMap(record, path, reason);
      PrintSaved(saved, "Surface map of the " + std::to_string(record.scanned) + " sectors read", path,
                 reason);
    }
    return kBackToMenu;
  }
  std::string reason;
  const bool saved = scans::WriteSurfaceMap(record, path, reason);
  // The summary itself tells where the map went or why it could not be written, so there is no
  // PrintSaved for the map here.
  PrintSurfaceSummary(record, path, saved, reason);
  Save(ReportPath(context, scans::kSurfaceMapPictureName), scans::SurfaceStripSvg(record),
       "Surface map picture");
  SaveSummary(context, scans::SurfaceMapSummary(ReportHeaderOf(context), record));
  return kBackToMenu;
}

// Asks for the number of passes and leaves the work to RunMultiPassScan, which can thereby also
// run where no question may be asked.
MenuOutcome RunMultiPassEntry(AppContext& context) {
  std::cout << "\n=== Multi-Pass Verification ===\n"
            << "Select number of passes (2-10, recommended: 3) [" << kDefaultPasses << "]: ";
  const int passes = ui::PromptNumber(kMinPasses, kMaxPasses, kDefaultPasses);
  ui::ConsumeAnswerNewline();
  return RunMultiPassScan(context, passes);
}

// Takes passes as given: the range of 2 to 10 is applied where the number is asked for, so another
// caller has to keep to it as well.
MenuOutcome RunMultiPassScan(AppContext& context, int passes) {
  std::cout << "\n=== Multi-Pass Verification (" << passes << " passes) ===\n"
            << "Testing read consistency with hash-based comparison...\n\n";
  ConsoleScanObserver observer(context.scanSpeed);
  const scans::MultiPassRecord record = scans::RunMultiPassVerification(context.drive, context.disc, passes,
                                                                        context.scanSpeed, Hooks(observer));
  // There is no message for a drive without C2 reporting, as this check compares hashes of
  // repeated reads and not error pointers.
  if (!record.ending.Done()) {
    if (record.ending.stop == scans::ScanStop::NoAudio) std::cout << "No audio tracks to verify.\n";
    if (record.ending.Cancelled()) std::cout << "\n*** Verification cancelled by user ***\n";
    PrintScanStopped(record.ending);
    PrintEnding(record.ending, "Multi-pass verification");
    return kBackToMenu;
  }
  const ui::PagedOutput paged;
  PrintMultiPassReport(record);
  SaveSummary(context, scans::MultiPassSummary(ReportHeaderOf(context), record));
  return kBackToMenu;
}

}  // namespace kestrune::app
