#include "app/scan_entries.hpp"

#include <iostream>

#include "platform/files.hpp"
#include "scans/c2_scan.hpp"
#include "scans/report_file.hpp"
#include "scans/scan_common.hpp"
#include "scans/scan_logs.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

std::string ReportPath(const AppContext& context, const char* name) {
  return platform::JoinPath(context.reportsFolder, name);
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
  return kBackToMenu;
}

MenuOutcome RunBlerScanEntry(AppContext&) {
  ui::PrintWarning("This operation is not available in this build yet.\n");
  return kBackToMenu;
}
MenuOutcome RunDiscRotEntry(AppContext&) {
  ui::PrintWarning("This operation is not available in this build yet.\n");
  return kBackToMenu;
}
MenuOutcome RunSurfaceMapEntry(AppContext&) {
  ui::PrintWarning("This operation is not available in this build yet.\n");
  return kBackToMenu;
}
MenuOutcome RunMultiPassEntry(AppContext&) {
  ui::PrintWarning("This operation is not available in this build yet.\n");
  return kBackToMenu;
}

}  // namespace kestrune::app
