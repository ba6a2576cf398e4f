// What every machine-readable report of a scan or diagnostic opens with: the date, the drive (one
// INQUIRY) and the disc's identifiers; and the saving of such a report into the reports folder.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app_context.hpp"
#include "diagnostics/diagnostic_common.hpp"
#include "disc/outcome.hpp"
#include "scans/scan_summary.hpp"
#include "ui/progress.hpp"

namespace kestrune::app {

scans::SummaryHeader ReportHeaderOf(AppContext& context);

// The opening of every diagnostic's record: program, "diagnostic" naming it, its outcome ("done",
// "failed", "cancelled"), then the members every scan summary opens with (date, drive, speed, disc).
nlohmann::ordered_json DiagnosticJsonOpening(const scans::SummaryHeader& header, const char* name,
                                             disc::Outcome outcome, double reachedKBs = -1.0);
// A value as the screen shows it with the given decimals.
double RoundedTo(double value, int decimals);
// The file's text: two-space indentation and a last line end.
std::string JsonText(const nlohmann::ordered_json& json);

// Writes text as <reports folder>/<name> and prints "<label> saved to: ..." or why not.
void SaveReport(const AppContext& context, const std::string& name, const std::string& text,
                const std::string& label);

// The progress line of a diagnostic: drawn from the moment the work starts (after its opening
// lines), fed by the diagnostic's progress observer.
class DiagnosticProgress {
 public:
  // Prints "  (Press ESC or Ctrl+C to cancel)" and an empty line, then starts the line.
  void Start(const std::string& label);
  diagnostics::ProgressObserver Updates();
  void SetLabel(const std::string& label);
  void Finish(bool success);

 private:
  std::optional<ui::ProgressIndicator> line_;
};

}  // namespace kestrune::app
