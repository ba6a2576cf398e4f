/*
 * Turns one audio analysis result into a screen report and a JSON record, and runs the menu entry
 * that produces both. A table of tests drives the two outputs, so each test's count, wording and
 * JSON key stay together. During the scan, callbacks print the plan and move the progress display.
 * A disc without audio and a cancelled scan both return before anything is reported or saved.
 */
#include "app/audio_analysis_report.hpp"

#include <iomanip>
#include <iostream>
#include <optional>

#include "app/report_header.hpp"
#include "diagnostics/diagnostic_common.hpp"
#include "ui/pager.hpp"
#include "ui/progress.hpp"
#include "ui/prompts.hpp"

namespace kestrune::app {

namespace {

using diagnostics::AudioAnalysisResult;
using diagnostics::Percent;
using diagnostics::Rule;

struct TestText {
  const char* key;  // in the JSON record
  // A pointer to the member rather than a value, so the constant table can be applied to whichever
  // result is at hand, as r.*t.count.
  int32_t AudioAnalysisResult::*count;
  const char* label;
  // Shown when the count is 0; finding is shown for any other count.
  const char* clean;
  const char* finding;
};
// A row added here appears on the screen and in the JSON figures without further code. The key
// names the test's object in the record, so changing it changes the file's format.
constexpr TestText kTests[] = {
    {"silent", &AudioAnalysisResult::silent, "Silent sectors:    ", "No silence anomalies detected.",
     "Sectors with near-zero audio. Usually track gaps or intentional silence."},
    {"clipped", &AudioAnalysisResult::clipped, "Clipped sectors:   ", "No digital clipping detected.",
     "Audio peaks hit max value. May indicate mastering choices or read errors."},
    {"lowLevel", &AudioAnalysisResult::lowLevel, "Low-level sectors: ", "Normal signal levels throughout.",
     "Very quiet non-silent audio. Often fade-ins/outs or soft passages."},
    {"dcOffset", &AudioAnalysisResult::dcOffset, "DC offset sectors: ", "No DC offset detected.",
     "Waveform bias detected. Common from mastering equipment or asymmetric audio."},
};

// Limits the screen list only; the JSON record carries every suspicious sector.
constexpr size_t kSuspiciousShown = 10;

// Nothing sampled gives 0 instead of a division by zero. The factor 100.0 keeps the arithmetic in
// floating point: 1 of 8 sectors is 12.5, not 12.
double PercentOf(int32_t count, int32_t sampled) {
  return RoundedTo(sampled > 0 ? count * 100.0 / sampled : 0.0, 1);
}

}  // namespace

void PrintAudioAnalysisReport(const AudioAnalysisResult& r) {
  std::cout << "\n" << Rule() << "\n           AUDIO CONTENT ANALYSIS REPORT\n" << Rule() << "\n";
  std::cout << "\n--- Scan Summary ---\n"
            << "  Sectors sampled:   " << r.sampled << "\n"
            << "  Read failures:     " << r.readFailures;
  // With nothing sampled the percentage is left out here, whereas the JSON record writes 0 for it.
  if (r.sampled > 0) std::cout << " (" << Percent(r.readFailures, r.sampled) << "%)";
  std::cout << "\n\n--- Content Analysis ---\n";
  for (const TestText& t : kTests) {
    const int32_t count = r.*t.count;
    std::cout << "  " << t.label << count;
    if (r.sampled > 0) std::cout << " (" << Percent(count, r.sampled) << "%)";
    // These four spaces are already out when a finding is wrapped. The finding's text carries the
    // same four so that its line width is measured from the left edge, and substr(4) then removes
    // them. Four spaces and the three-character mark make the hanging indent of 7.
    std::cout << "\n    ";
    if (count == 0) {
      std::cout << t.clean << "\n";
    } else {
      // A finding's words wrap under themselves.
      std::cout
          << ui::Wrapped(std::string("    ") + (r.Marked(count) ? ">> " : "   ") + t.finding, 7).substr(4);
    }
  }
  if (!r.suspicious.empty()) {
    // With 25 flagged sectors the heading says 10 of 25, with 3 it says 3 of 3.
    const size_t shown = std::min(r.suspicious.size(), kSuspiciousShown);
    std::cout << "\n--- Suspicious Sectors (" << shown << " of " << r.suspicious.size() << ") ---\n"
              << "  (Sectors flagged for clipping, DC offset, or low level - may need re-read)\n";
    for (size_t i = 0; i < shown; ++i) {
      std::cout << "  LBA " << std::setw(8) << r.suspicious[i].lba << "  (Track " << r.suspicious[i].track
                << ")\n";
    }
  }
  std::cout << "\n--- Note ---\n"
            << "  This scan analyzes audio waveform characteristics, not raw read errors.\n"
            << "  Silence, DC offset, and low-level sectors are common in normal audio\n"
            << "  (track gaps, fade-outs, mastering bias, quiet passages).\n";
  if (r.readFailures > 0) {
    std::cout << "  Read failures were detected -- some flags may indicate real damage.\n"
              << "  Cross-reference with C2, disc rot, and multi-pass scans.\n";
  } else {
    std::cout << "  No read failures occurred -- flagged sectors likely reflect original\n"
              << "  recording content rather than disc damage. Cross-reference with C2,\n"
              << "  disc rot, and multi-pass scans for a definitive assessment.\n";
  }
  std::cout << Rule() << "\n";
}

std::string AudioAnalysisJson(const scans::SummaryHeader& header, const AudioAnalysisResult& r) {
  // ordered_json keeps members in the order they are assigned, so the order of these statements is
  // the layout of the file.
  nlohmann::ordered_json j = DiagnosticJsonOpening(header, "audio_analysis", r.outcome);
  nlohmann::ordered_json f;
  f["stride"] = r.plan.stride;
  f["planned"] = r.plan.planned;
  f["sampled"] = r.sampled;
  f["readFailures"] = r.readFailures;
  f["readFailuresPercent"] = PercentOf(r.readFailures, r.sampled);
  for (const TestText& t : kTests) {
    const int32_t count = r.*t.count;
    // The marked member comes from the same call that puts the ">> " on the screen, so both
    // outputs flag the same tests.
    f[t.key] = {{"sectors", count}, {"percent", PercentOf(count, r.sampled)}, {"marked", r.Marked(count)}};
  }
  j["figures"] = f;
  // Content is judged, not the reading; read failures say the flags may come from damage.
  j["verdict"] = r.readFailures > 0 ? "read failures: flags may show damage" : "no read failures";
  // Made an array from the start, so that a result without suspicious sectors is written as an
  // empty list and not as null.
  nlohmann::ordered_json sectors = nlohmann::ordered_json::array();
  for (const diagnostics::SuspiciousSector& s : r.suspicious)
    sectors.push_back({{"lba", s.lba}, {"track", s.track}});
  j["suspiciousSectors"] = sectors;
  return JsonText(j);
}

MenuOutcome RunAudioAnalysisEntry(AppContext& context) {
  DiagnosticProgress progress;
  diagnostics::AudioAnalysisObserver observer;
  // The plan arrives only through this callback, so the sector count and the start of the progress
  // display have to wait for it. The lambda holds progress by reference, which must therefore
  // outlive the scan.
  observer.started = [&](const diagnostics::AudioSamplePlan& plan) {
    std::cout << "Sampling ~" << plan.planned << " sectors (every " << plan.stride << ")...\n";
    progress.Start("  Audio Analysis");
  };
  observer.progress = progress.Updates();
  const AudioAnalysisResult result = diagnostics::AnalyzeAudioContent(
      context.drive, context.disc, context.scanSpeed, observer, ui::PollCancel);
  // Tested before the outcome, so this message is shown whatever outcome the result carries.
  if (result.noAudio) {
    std::cout << "No audio tracks to analyze.\n";
    return kBackToMenu;
  }
  // Partial counts are dropped here, so they are never printed or saved as if they described the
  // whole disc.
  if (result.outcome == disc::Outcome::Cancelled) {
    std::cout << "\n\n*** Analysis cancelled by user ***\n";
    progress.Finish(false);
    return kBackToMenu;
  }
  progress.Finish(true);
  PrintAudioAnalysisReport(result);
  SaveReport(context, kAudioAnalysisJsonName, AudioAnalysisJson(ReportHeaderOf(context), result),
             "Audio analysis record");
  return kBackToMenu;
}

}  // namespace kestrune::app
