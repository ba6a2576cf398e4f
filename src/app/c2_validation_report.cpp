/*
 * Runs the C2 validation from the menu and presents its result as a screen verdict and as JSON
 * members. The test reports back through callbacks that create and move the progress line. Once it
 * returns, that line is closed, the verdict is printed and the record is saved. The record is
 * saved for a test that stopped early or was cancelled too, with a null verdict in place of passed
 * or failed.
 */
#include "app/c2_validation_report.hpp"

#include <iostream>
#include <optional>
#include <string>

#include "ui/pager.hpp"
#include "ui/progress.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

using diagnostics::C2ValidationResult;
using diagnostics::C2ValidationStop;

// The reasons for having no verdict are tested first and each returns, so the pass and fail texts
// below are reached only by a test that was neither stopped nor cancelled.
void PrintC2ValidationReport(const C2ValidationResult& result) {
  if (result.stop == C2ValidationStop::NoAudio) {
    ui::PrintWarning("No audio tracks found.\n");
    return;
  }
  if (result.stop == C2ValidationStop::NoC2) {
    ui::PrintError("ERROR: C2 support required.\n");
    return;
  }
  if (result.outcome == disc::Outcome::Cancelled) {
    ui::PrintWarning("\n*** C2 validation cancelled by user ***\n");
    return;
  }
  if (!result.checks.empty()) std::cout << "\n";
  for (const diagnostics::C2SectorCheck& c : result.checks) {
    // A failed read is named before the passed flag is looked at, since differing C2 errors would
    // be the wrong explanation for it.
    const std::string line = "  LBA " + std::to_string(c.lba) + ": " +
                             (c.readFailed ? "a read failed"
                              : c.passed   ? "the same C2 errors at every speed"
                                           : "the C2 errors differ between speeds") +
                             " (" + std::to_string(c.referenceCount) + " C2 errors in the first read, " +
                             std::to_string(c.speedsRead) + " speeds read)";
    std::cout << ui::Wrapped(line, 4);
  }
  if (result.Passed()) {
    ui::PrintSuccess("\nC2 Validation: PASSED\n");
    ui::PrintSuccess("Your drive's C2 error reporting appears reliable.\n");
    ui::PrintInfo("C2 pointers were consistent across " + std::to_string(result.planned) +
                  " sectors and multiple speeds.\n");
    // Matching counts of zero at every speed also pass, but they do not show that the drive
    // reports real errors, so the claim is narrowed.
    if (!result.anyErrors) {
      ui::PrintInfo(ui::Wrapped(
          "No sector showed C2 errors, so this shows only that the drive reports no false errors.", 0));
    }
    return;
  }
  // Counted against the planned sectors, not the checked ones: 18 passes out of 20 planned read
  // 18/20 even if fewer than 20 were checked.
  ui::PrintWarning("\nC2 Validation: FAILED (" + std::to_string(result.passed) + "/" +
                   std::to_string(result.planned) + " sectors passed)\n");
  ui::PrintWarning("Your drive's C2 error reporting may be unreliable.\n");
  ui::PrintWarning("Consider using BLER scan instead for quality checks.\n");
}

DiagnosticJson C2ValidationFigures(const C2ValidationResult& result) {
  DiagnosticJson j;
  if (result.stop == C2ValidationStop::NoAudio) j["reason"] = "no audio tracks";
  if (result.stop == C2ValidationStop::NoC2) j["reason"] = "the drive reports no C2 errors";
  j["figures"] = {{"sectorsPlanned", result.planned},
                  {"sectorsChecked", result.checks.size()},
                  {"sectorsPassed", result.passed},
                  {"anySectorWithC2", result.anyErrors}};
  // Null keeps the member present while telling a test without a verdict apart from a failed one.
  if (result.outcome == disc::Outcome::Done) {
    j["verdict"] = result.Passed() ? "passed" : "failed";
  } else {
    j["verdict"] = nullptr;
  }
  // An array from the start, so a test that checked nothing writes an empty list instead of null.
  DiagnosticJson sectors = DiagnosticJson::array();
  for (const diagnostics::C2SectorCheck& c : result.checks) {
    sectors.push_back({{"lba", c.lba},
                       {"passed", c.passed},
                       {"readFailed", c.readFailed},
                       {"referenceC2", c.referenceCount},
                       {"speedsRead", c.speedsRead}});
  }
  j["sectors"] = sectors;
  return j;
}

MenuOutcome RunC2ValidationEntry(AppContext& context) {
  ui::PrintInfo("\n=== C2 Validation Test ===\n");
  ui::PrintInfo("This test reads sectors at different speeds to verify C2 accuracy.\n");
  ui::PrintInfo("Inconsistent C2 results may indicate unreliable C2 reporting.\n\n");
  // Empty until the test calls started. A test that stops before then shows no progress line,
  // which is why the other callbacks and the closing step check it first.
  std::optional<ui::ProgressIndicator> progress;
  diagnostics::DiagnosticObserver observer;
  observer.started = [&progress](int32_t) { progress.emplace("Validating C2", 35); };
  // The sector under test names the progress line: a line of its own would land in the middle of
  // the progress line being drawn.
  observer.sector = [&progress](uint32_t lba) {
    if (progress) progress->SetLabel("Testing LBA " + std::to_string(lba));
  };
  observer.progress = [&progress](int32_t done, int32_t total) {
    if (progress) progress->Update(done, total);
  };
  const C2ValidationResult result =
      diagnostics::RunC2Validation(context.drive, context.disc, observer, ui::PollCancel);
  if (progress) {
    // Passed is asked first; of the rest, a cancelled test gets its own ending and everything else
    // counts as failed.
    progress->Finish(result.Passed()                              ? ui::Ending::Done
                     : result.outcome == disc::Outcome::Cancelled ? ui::Ending::Cancelled
                                                                  : ui::Ending::Failed);
  }
  // Created after the progress line is closed, and alive until the function returns, so it also
  // spans the saving of the record.
  const ui::PagedOutput paged;
  PrintC2ValidationReport(result);
  SaveDiagnosticJson(context, "c2_validation", C2ValidationFigures(result), result.outcome,
                     kC2ValidationJsonName, "C2 validation record");
  return kBackToMenu;
}

}  // namespace kestrune::app
