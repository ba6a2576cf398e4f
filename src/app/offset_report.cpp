/*
 * Renders one offset detection result as a screen report and as JSON text.
 * PrintOffsetDetectionReport and OffsetDetectionJson both take their wording from OffsetVerdict
 * and their judgement from OffsetConfirmed, so a change there reaches both. Nothing here changes
 * the result or writes a file.
 */
#include "app/offset_report.hpp"

#include <iostream>
#include <nlohmann/json.hpp>

#include "app/report_header.hpp"
#include "identity/accuraterip_client.hpp"
#include "platform/printable_text.hpp"
#include "ui/pager.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

using Json = nlohmann::ordered_json;

// These strings become the "method" value in the JSON, so rewording one changes what readers of
// the file must match.
std::string MethodName(identity::OffsetMethod method) {
  switch (method) {
    case identity::OffsetMethod::KnownDrive:
      return "known drive";
    case identity::OffsetMethod::AccurateRipCalibration:
      return "AccurateRip calibration";
    case identity::OffsetMethod::PregapEstimate:
      return "pregap estimate";
    case identity::OffsetMethod::AccurateRipFrame450:
      return "AccurateRip frame-450 checksums";
    case identity::OffsetMethod::Remembered:
      return "remembered for this drive";
    case identity::OffsetMethod::None:
      break;
  }
  return "none";
}

}  // namespace

// Pregap estimates are the one exception: any other method of a finished detection counts as
// confirmed, a remembered offset included. A new method that only estimates must be excluded here.
bool OffsetConfirmed(const identity::OffsetDetectionResult& result) {
  return result.outcome == disc::Outcome::Done && result.method != identity::OffsetMethod::PregapEstimate;
}

std::string OffsetVerdict(const identity::OffsetDetectionResult& result) {
  switch (result.outcome) {
    case disc::Outcome::Done:
      return "Offset detected: " + std::to_string(result.offset) +
             " samples (confidence: " + std::to_string(result.confidence) + "%)";
    case disc::Outcome::Cancelled:
      return "Offset detection cancelled.";
    case disc::Outcome::Failed:
      break;
  }
  return "Could not auto-detect offset.";
}

void PrintOffsetDetectionReport(const identity::OffsetDetectionResult& result) {
  const std::string verdict = OffsetVerdict(result);
  if (result.outcome == disc::Outcome::Done) {
    // The label in the success colour, the figures plain.
    const size_t colon = verdict.find(':');
    // Relies on the wording of OffsetVerdict: the first colon of "Offset detected: 30 samples
    // (confidence: 90%)" is at 15, so the label is the first 17 characters, blank included.
    ui::PrintSuccess(verdict.substr(0, colon + 2));
    std::cout << verdict.substr(colon + 2) << "\n"
              << "Method: " << platform::PrintableText(result.description) << "\n";
    if (!OffsetConfirmed(result)) {
      ui::PrintWarning(
          "This offset is only an estimate from the pregaps: confirm it with a disc in the AccurateRip "
          "database before relying on it.\n");
    }
  } else {
    ui::PrintWarning(verdict + "\n");
    // A cancelled detection gets no recommendation, as it says nothing about the disc.
    if (result.outcome == disc::Outcome::Failed) {
      // The address stays whole, on a line of its own when the line is too long for it.
      ui::PrintInfo(ui::Wrapped("Recommendation: Use a test disc or lookup at " +
                                    std::string(identity::kAccurateRipDriveOffsetsUrl),
                                0));
    }
  }
  for (const std::string& line : identity::OffsetSectorLines(result)) std::cout << line << "\n";
}

std::string OffsetDetectionJson(const scans::SummaryHeader& header,
                                const identity::OffsetDetectionResult& result) {
  Json j = DiagnosticJsonOpening(header, "offset_detection", result.outcome);
  j["verdict"] = OffsetVerdict(result);
  const bool found = result.outcome == disc::Outcome::Done;
  // Null keeps "no offset found" apart from a detected offset of 0. Both branches are wrapped in
  // Json because the conditional operator needs a common type.
  j["offsetSamples"] = found ? Json(result.offset) : Json(nullptr);
  j["confidencePercent"] = found ? Json(result.confidence) : Json(nullptr);
  j["confirmed"] = OffsetConfirmed(result);
  j["method"] = MethodName(result.method);
  j["description"] = result.description;
  j["sectorsRead"] = {{"frame450Search", result.frame450Sectors},
                      {"fullCalibration", result.calibrationSectors}};
  return JsonText(j);
}

}  // namespace kestrune::app
