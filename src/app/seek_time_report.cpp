/*
 * Runs the seek time test from the menu and turns its single result record into a screen report
 * and a JSON record. RunSeekTimeEntry hands AnalyzeSeekTimes two progress callbacks and a cancel
 * poll, ends the progress line, then prints and saves from the same result. Both outputs take
 * their verdicts from AverageVerdict and HighVariability, so they cannot disagree. The screen
 * report gives up early when the test did not finish, while the JSON is built for every outcome.
 */
#include "app/seek_time_report.hpp"

#include <iostream>
#include <optional>

#include "ui/progress.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

using diagnostics::Fixed;
using diagnostics::Rule;
using diagnostics::SeekStatistics;
using diagnostics::SeekStop;
using diagnostics::SeekTimeResult;

// Limits on the average seek in milliseconds, both inclusive: a mean of exactly 100.0 already
// counts as slow.
constexpr double kSlowSeekMs = 100.0;
constexpr double kVerySlowSeekMs = 200.0;

// The word on the average seek.
const char* AverageVerdict(double meanMs) {
  // The higher limit has to be tested first, because a mean of 250 passes the 100 ms test as well.
  if (meanMs >= kVerySlowSeekMs) return "very slow - possible mechanical problem";
  if (meanMs >= kSlowSeekMs) return "slow - may indicate surface issues";
  return "normal";
}

// The spread is judged relative to the mean, not against a fixed time: with a mean of 80 ms, a
// deviation of 45 is high and one of exactly 40 is not.
bool HighVariability(const SeekStatistics& s) {
  return s.stdDev > s.mean / 2.0;
}

void PrintTesting() {
  std::cout << "Testing seek times across disc surface...\n"
            << "  (Press ESC or Ctrl+C to cancel)\n\n";
}

}  // namespace

void PrintSeekTimeReport(const SeekTimeResult& result) {
  // The stop reason is looked at before the outcome, so a test that could not run says why.
  // Without a default label, a SeekStop value not listed here would go on to the outcome checks
  // below.
  switch (result.stop) {
    case SeekStop::NoAudio:
      std::cout << "No audio tracks to analyze.\n";
      return;
    case SeekStop::TooFewPositions:
      PrintTesting();
      std::cout << "Not enough distinct positions to test.\n";
      return;
    case SeekStop::NoSamples:
      std::cout << "No seek tests completed.\n";
      return;
    case SeekStop::None:
      break;
  }
  if (result.outcome == disc::Outcome::Cancelled) {
    std::cout << "\n\n*** Test cancelled by user ***\n";
    return;
  }
  // The statistics below are printed only for a completed run; any other outcome adds nothing
  // here.
  if (result.outcome != disc::Outcome::Done) return;
  const SeekStatistics& s = result.stats;
  std::cout << "\n" << Rule() << "\n              SEEK TIME ANALYSIS REPORT\n" << Rule() << "\n";
  std::cout << "  (Measures head movement speed to detect mechanical or surface issues)\n\n";
  std::cout << "--- Timing Statistics ---\n";
  std::cout << "  Tests performed:  " << s.count << "\n";
  std::cout << "  Average seek:     " << Fixed(s.mean, 1) << " ms  (" << AverageVerdict(s.mean) << ")\n";
  std::cout << "  Std deviation:    " << Fixed(s.stdDev, 1) << " ms"
            << (HighVariability(s) ? "  (high variability)" : "") << "\n";
  std::cout << "  Maximum seek:     " << Fixed(s.maximum, 1) << " ms\n";
  std::cout << "  Abnormal cutoff:  " << Fixed(s.cutoff, 1) << " ms  (avg + 3 std dev)\n";
  if (s.abnormal > 0) {
    std::cout << "  Abnormal seeks:   " << s.abnormal << " ("
              << diagnostics::Percent(static_cast<int64_t>(s.abnormal), static_cast<int64_t>(s.count))
              << "%)\n"
              << "  ** regions where head struggled to read **\n";
  } else {
    std::cout << "  Abnormal seeks:   None - consistent mechanical performance\n";
  }
  std::cout << Rule() << "\n";
}

DiagnosticJson SeekTimeFigures(const SeekTimeResult& result) {
  DiagnosticJson j;
  if (result.stop == SeekStop::NoAudio) j["reason"] = "no audio tracks";
  if (result.stop == SeekStop::TooFewPositions) j["reason"] = "not enough distinct positions";
  if (result.stop == SeekStop::NoSamples) j["reason"] = "no seek timed";
  const bool done = result.outcome == disc::Outcome::Done;
  const SeekStatistics& s = result.stats;
  // The statistics are written only for a completed run. Otherwise the test count is the number of
  // samples held, and a null verdict tells a reader that nothing was judged.
  if (done) {
    // The percentage is taken in floating point, so 3 abnormal seeks out of 200 give 1.5; a count
    // of 0 gives 0.0 instead of a division by zero.
    j["figures"] = {
        {"testsPerformed", s.count},
        {"averageMs", RoundedTo(s.mean, 1)},
        {"stdDeviationMs", RoundedTo(s.stdDev, 1)},
        {"maximumMs", RoundedTo(s.maximum, 1)},
        {"abnormalCutoffMs", RoundedTo(s.cutoff, 1)},
        {"abnormalSeeks", s.abnormal},
        {"abnormalPercent",
         s.count > 0 ? RoundedTo(100.0 * static_cast<double>(s.abnormal) / s.count, 1) : 0.0}};
    j["verdict"] = {{"average", AverageVerdict(s.mean)},
                    {"highVariability", HighVariability(s)},
                    {"consistent", s.abnormal == 0}};
  } else {
    j["figures"] = {{"testsPerformed", result.samples.size()}};
    j["verdict"] = nullptr;
  }
  j["positions"] = result.positions;
  // Created as an array so that a run without samples writes an empty list and not null.
  DiagnosticJson seeks = DiagnosticJson::array();
  for (const diagnostics::SeekSample& sample : result.samples) {
    seeks.push_back({{"from", sample.from},
                     {"to", sample.to},
                     {"ms", RoundedTo(sample.time, 3)},
                     {"abnormal", sample.abnormal}});
  }
  j["seeks"] = seeks;
  return j;
}

MenuOutcome RunSeekTimeEntry(AppContext& context) {
  ui::PrintInfo("\nRunning seek time analysis...\n");
  std::cout << "\n=== Seek Time Analysis ===\n";
  // Stays empty until the started callback fires, so a test that never starts draws no progress
  // line. Both callbacks hold a reference to it, so it must outlive the AnalyzeSeekTimes call.
  std::optional<ui::ProgressIndicator> progress;
  diagnostics::DiagnosticObserver observer;
  observer.started = [&progress](int32_t) {
    PrintTesting();
    progress.emplace("  Seek Test", 40);
  };
  observer.progress = [&progress](int32_t done, int32_t total) {
    if (progress) progress->Update(done, total);
  };
  const SeekTimeResult result =
      diagnostics::AnalyzeSeekTimes(context.drive, context.disc, observer, ui::PollCancel);
  // The progress line has to be ended before the report prints, or the report would run into it.
  if (progress) {
    progress->Finish(result.outcome == disc::Outcome::Cancelled ? ui::Ending::Cancelled : ui::Ending::Done);
  }
  PrintSeekTimeReport(result);
  if (result.outcome == disc::Outcome::Done) {
    ui::PrintSuccess("Seek time analysis complete.\n");
  } else {
    ui::PrintError("Seek time analysis failed.\n");
  }
  SaveDiagnosticJson(context, "seek_times", SeekTimeFigures(result), result.outcome, kSeekTimesJsonName,
                     "Seek time record");
  return kBackToMenu;
}

}  // namespace kestrune::app
