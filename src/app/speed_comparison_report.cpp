/*
 * Runs the 4x against 24x read comparison from the menu and turns its result into a screen report
 * and a JSON record. RunSpeedComparisonEntry drives CompareReadSpeeds with progress callbacks and
 * a cancel poll, then passes the one result to both writers. ErrorRatio serves both, and an empty
 * ratio becomes words on screen but null in the JSON. The recommendation is taken from the result
 * as it stands, not worked out here.
 */
#include "app/speed_comparison_report.hpp"

#include <iostream>
#include <optional>

#include "diagnostics/diagnostic_common.hpp"
#include "ui/progress.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

using diagnostics::Fixed;
using diagnostics::Rule;
using diagnostics::SpeedComparisonResult;
using diagnostics::SpeedComparisonStop;
using diagnostics::SpeedComparisonSummary;

// The 24x total over the 4x total, shown only when both are above 0.
std::optional<double> ErrorRatio(const SpeedComparisonSummary& s) {
  // A zero on either side gives no ratio: a 4x total of 0 would divide by zero, and a 24x total of
  // 0 would give a bare 0 that hides how many errors the low speed had.
  if (s.total24x <= 0 || s.total4x <= 0) return std::nullopt;
  return static_cast<double>(s.total24x) / static_cast<double>(s.total4x);
}

// The middle band runs from 0.5 to 3 with both ends included. Totals of 30 at 24x and 6 at 4x give
// 5.0, high speed worse; 12 and 10 give 1.2, similar; 3 and 10 give 0.3, low speed worse.
const char* RatioWords(double ratio) {
  if (ratio > 3) return "  (high speed significantly worse)";
  if (ratio >= 0.5) return "  (similar at both speeds)";
  return "  (low speed worse - unusual)";
}

}  // namespace

// The stop reasons are tested before the outcome so that a test that could not run names its
// cause. A cancelled run gets one line, and any other unfinished outcome prints nothing.
void PrintSpeedComparisonReport(const SpeedComparisonResult& result) {
  if (result.stop == SpeedComparisonStop::NoC2) {
    std::cout << "ERROR: C2 support required.\n";
    return;
  }
  if (result.stop == SpeedComparisonStop::NoAudio) {
    std::cout << "No audio tracks to test.\n";
    return;
  }
  if (result.outcome == disc::Outcome::Cancelled) {
    std::cout << "\n\n*** Test cancelled by user ***\n";
    return;
  }
  if (result.outcome != disc::Outcome::Done) return;
  const SpeedComparisonSummary& s = result.summary;
  std::cout << "\n" << Rule() << "\n              SPEED COMPARISON REPORT\n" << Rule() << "\n";
  std::cout << "  (Compares read errors at slow vs fast speed to find optimal rip speed)\n\n";
  std::cout << "--- Results ---\n";
  std::cout << "  Sectors tested:       " << s.tested << "\n";
  std::cout << "  Low speed  (4x)  C2:  " << s.total4x;
  // Failed reads are shown beside the C2 total, not added to it, and only when there were some.
  if (s.failures4x > 0) std::cout << " (+" << s.failures4x << " read failures)";
  std::cout << "\n  High speed (24x) C2:  " << s.total24x;
  if (s.failures24x > 0) std::cout << " (+" << s.failures24x << " read failures)";
  std::cout << "\n  Inconsistent sectors: " << s.inconsistent;
  if (s.tested > 0) std::cout << " (" << diagnostics::Percent(s.inconsistent, s.tested) << "%)";
  std::cout << "\n";
  // Four cases: errors at both speeds print the ratio, errors at one speed alone print a phrase
  // naming that speed, and a disc with no errors at either prints no ratio line at all.
  if (const std::optional<double> ratio = ErrorRatio(s)) {
    std::cout << "  Error ratio (24x/4x): " << Fixed(*ratio, 1) << "x" << RatioWords(*ratio) << "\n";
  } else if (s.total24x > 0) {
    std::cout << "  Error ratio (24x/4x): HIGH (errors only at high speed)\n";
  } else if (s.total4x > 0) {
    std::cout << "  Error ratio (24x/4x): <0.1 (errors only at low speed - unusual)\n";
  }
  // The speed limit check sits inside this block because it is only asked once measured speeds
  // exist. Its warning qualifies the low-speed readings; the recommendation below is printed
  // either way.
  if (s.throughputKnown) {
    std::cout << "  Measured speed at 4x:  " << Fixed(s.measured4x, 1) << "x\n";
    std::cout << "  Measured speed at 24x: " << Fixed(s.measured24x, 1) << "x\n";
    if (diagnostics::IgnoresSpeedLimit(s)) {
      ui::PrintWarning("** Warning: Drive may be ignoring speed limit **\n");
      std::cout << "  It read faster at 4x than it was set to, so the low-speed readings above\n"
                << "  may not have been taken at a low speed.\n";
    }
  }
  std::cout << "\n--- Recommendation ---\n";
  std::cout << "  Optimal rip speed: " << result.recommendation.speed << "\n"
            << "  " << result.recommendation.explanation << "\n";
  std::cout << Rule() << "\n";
}

// Unlike the verdict, the figures are filled from the summary whatever the outcome, so a reader
// should check the verdict for null before treating them as a full run.
DiagnosticJson SpeedComparisonFigures(const SpeedComparisonResult& result) {
  DiagnosticJson j;
  if (result.stop == SpeedComparisonStop::NoC2) j["reason"] = "the drive reports no C2 errors";
  if (result.stop == SpeedComparisonStop::NoAudio) j["reason"] = "no audio sectors";
  const SpeedComparisonSummary& s = result.summary;
  DiagnosticJson f;
  f["samplesPlanned"] = result.planned;
  f["sectorsTested"] = s.tested;
  f["lowSpeed"] = {{"speedX", 4}, {"c2Errors", s.total4x}, {"readFailures", s.failures4x}};
  f["highSpeed"] = {{"speedX", 24}, {"c2Errors", s.total24x}, {"readFailures", s.failures24x}};
  f["inconsistentSectors"] = s.inconsistent;
  // Multiplying by 100.0 first keeps the division in floating point: 3 inconsistent sectors of 200
  // give 1.5. With nothing tested the value is 0.0.
  f["inconsistentPercent"] = s.tested > 0 ? RoundedTo(100.0 * s.inconsistent / s.tested, 1) : 0.0;
  if (const std::optional<double> ratio = ErrorRatio(s)) {
    f["errorRatio"] = RoundedTo(*ratio, 1);
  } else {
    // Null covers three cases, errors at only one speed or at neither; the two c2Errors values
    // above tell them apart.
    f["errorRatio"] = nullptr;
  }
  if (s.throughputKnown) {
    f["measuredSpeed"] = {{"firstLba", s.throughputFirst},
                          {"sectors", s.throughputSectors},
                          {"at4x", RoundedTo(s.measured4x, 1)},
                          {"at24x", RoundedTo(s.measured24x, 1)},
                          {"ignoresSpeedLimit", diagnostics::IgnoresSpeedLimit(s)}};
  } else {
    // The key is written as null when no speed was measured, so it is present in every record.
    f["measuredSpeed"] = nullptr;
  }
  j["figures"] = f;
  if (result.outcome == disc::Outcome::Done) {
    j["verdict"] = {{"ripSpeed", result.recommendation.speed},
                    {"explanation", result.recommendation.explanation}};
  } else {
    j["verdict"] = nullptr;
  }
  // Each sampled sector is listed with its counts at both speeds, even after an unfinished run;
  // with no samples this stays an empty array.
  DiagnosticJson sectors = DiagnosticJson::array();
  for (const diagnostics::SpeedSampleResult& r : result.samples)
    sectors.push_back(
        {{"lba", r.lba}, {"c2At4x", r.c2At4x}, {"c2At24x", r.c2At24x}, {"inconsistent", r.inconsistent}});
  j["sectors"] = sectors;
  return j;
}

MenuOutcome RunSpeedComparisonEntry(AppContext& context) {
  std::cout << "\n=== Speed Comparison Test ===\n";
  // Filled by the started callback, which learns the planned sample count, and tested before each
  // use because the comparison may stop without starting. The callbacks refer to it, so it is
  // declared ahead of them and lives through the call.
  std::optional<ui::ProgressIndicator> progress;
  diagnostics::DiagnosticObserver observer;
  observer.started = [&progress](int32_t planned) {
    std::cout << "Testing ~" << planned << " sample sectors at 4x vs 24x...\n"
              << "  (Press ESC or Ctrl+C to cancel)\n\n";
    progress.emplace("  Speed Test", 40);
  };
  observer.progress = [&progress](int32_t done, int32_t total) {
    if (progress) progress->Update(done, total);
  };
  const SpeedComparisonResult result =
      diagnostics::CompareReadSpeeds(context.drive, context.disc, observer, ui::PollCancel);
  if (progress) {
    progress->Finish(result.outcome == disc::Outcome::Done ? ui::Ending::Done : ui::Ending::Cancelled);
  }
  PrintSpeedComparisonReport(result);
  // The record is saved for every outcome, and the outcome is passed along with the figures.
  SaveDiagnosticJson(context, "speed_comparison", SpeedComparisonFigures(result), result.outcome,
                     kSpeedComparisonJsonName, "Speed comparison record");
  return kBackToMenu;
}

}  // namespace kestrune::app
