#include "app/scan_entries.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <span>

#include "app/report_header.hpp"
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
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

std::string ReportPath(const AppContext& context, const char* name) {
  return platform::JoinPath(context.reportsFolder, name);
}

void Save(const std::string& path, const std::string& text, const std::string& label) {
  std::string reason;
  const bool saved = scans::SaveTextFile(path, text, reason);
  scans::PrintSaved(saved, label, path, reason);
}

void SaveSummary(AppContext& context, const std::string& json) {
  Save(ReportPath(context, scans::kScanSummaryName), json, "Scan summary");
}

}  // namespace

MenuOutcome RunC2ScanEntry(AppContext& context) {
  scans::C2ScanRecord record;
  if (!scans::RunC2ErrorScan(context.drive, context.disc, record, context.scanSpeed,
                             scans::DefaultScanCancel())) {
    ui::PrintError("C2 scan failed.\n");
    return kBackToMenu;
  }
  const std::string path = ReportPath(context, scans::kC2ScanLogName);
  std::string reason;
  const bool saved = scans::WriteScanLog(record.result, path, reason);
  scans::PrintSaved(saved, "C2 scan log", path, reason);
  Save(ReportPath(context, scans::kC2ScanPictureName),
       scans::ErrorChartSvg(record.result, record.range, record.range.span, "C2 error scan"),
       "C2 scan picture");
  scans::SummaryHeader header = ReportHeaderOf(context);
  SaveSummary(context, scans::C2ScanSummary(header, record));
  return kBackToMenu;
}

MenuOutcome RunBlerScanEntry(AppContext& context) {
  scans::BlerScanRecord record;
  if (!scans::RunBlerScan(context.drive, context.disc, record, context.scanSpeed,
                          scans::DefaultScanCancel())) {
    ui::PrintError("BLER scan failed.\n");
    return kBackToMenu;
  }
  const std::string path = ReportPath(context, scans::kBlerScanLogName);
  std::string reason;
  const bool saved = scans::WriteScanLog(record.result, path, reason);
  scans::PrintSaved(saved, "BLER log", path, reason);
  Save(ReportPath(context, scans::kBlerScanPictureName),
       scans::ErrorChartSvg(record.result, record.range, record.range.edges, "BLER quality scan"),
       "BLER picture");
  SaveSummary(context, scans::BlerScanSummary(ReportHeaderOf(context), record));
  return kBackToMenu;
}

MenuOutcome RunDiscRotEntry(AppContext& context) {
  scans::DiscRotResult result;
  if (!scans::RunDiscRotScan(context.drive, context.disc, result, context.scanSpeed,
                             scans::DefaultScanCancel())) {
    ui::PrintError("Disc rot scan failed.\n");
    return kBackToMenu;
  }
  const std::string path = ReportPath(context, scans::kDiscRotReportName);
  std::string reason;
  const bool saved = scans::WriteDiscRotReport(result, path, reason);
  scans::PrintSaved(saved, "Disc rot report", path, reason);
  SaveSummary(context, scans::DiscRotSummary(ReportHeaderOf(context), result));
  return kBackToMenu;
}

MenuOutcome RunSurfaceMapEntry(AppContext& context) {
  scans::SurfaceMapRecord record;
  const std::string path = ReportPath(context, scans::kSurfaceMapName);
  if (!scans::RunSurfaceMap(context.drive, context.disc, path, context.scanSpeed, scans::DefaultScanCancel(),
                            record))
    return kBackToMenu;
  Save(ReportPath(context, scans::kSurfaceMapPictureName), scans::SurfaceStripSvg(record),
       "Surface map picture");
  SaveSummary(context, scans::SurfaceMapSummary(ReportHeaderOf(context), record));
  return kBackToMenu;
}

MenuOutcome RunMultiPassEntry(AppContext& context) {
  std::cout << "\n=== Multi-Pass Verification ===\n"
            << "Select number of passes (2-10, recommended: 3): ";
  const int passes = ui::PromptNumber(2, 10, 3);
  ui::ConsumeAnswerNewline();
  scans::MultiPassRecord record;
  if (!scans::RunMultiPassVerification(context.drive, context.disc, record, passes, context.scanSpeed,
                                       scans::DefaultScanCancel()))
    return kBackToMenu;
  SaveSummary(context, scans::MultiPassSummary(ReportHeaderOf(context), record));
  return kBackToMenu;
}

}  // namespace kestrune::app
