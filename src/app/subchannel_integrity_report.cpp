/*
 * Runs the Q-subchannel check from the menu and turns its result record into a screen report and a
 * JSON text. RunSubchannelIntegrityEntry passes an observer and the cancel poll to
 * CheckSubchannelIntegrity, then prints and saves unless the disc had no audio or the user
 * cancelled. The screen and the JSON take their verdict from the same band table, so the two
 * cannot disagree.
 */
#include "app/subchannel_integrity_report.hpp"

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <optional>

#include "app/report_header.hpp"
#include "diagnostics/diagnostic_common.hpp"
#include "drive/scsi_drive.hpp"
#include "ui/progress.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

using diagnostics::ErrorBand;
using diagnostics::Fixed;
using diagnostics::SubchannelIntegrityResult;

// One times speed is 75 sectors of 2,352 bytes a second, 176.4 KB/s, so a drive that reports 1764
// KB/s is shown as 10.0x.
constexpr double kXPerKBs = 0.005668934240362812;  // 1 ÷ 176.4

// One line of the assessment table. The labels are padded to 14 characters to fill the first
// column; the one-word verdict goes to the screen and into the JSON.
struct BandRow {
  const char* label;
  ui::Rgb colour;
  const char* text;
  const char* verdict;
};
// The band's numeric value is the index, so the rows must keep the order of ErrorBand. A new band
// needs its row at the same position, or the lookup picks the wrong row or runs past the table.
const BandRow& RowOf(ErrorBand band) {
  static const BandRow rows[] = {
      {"0%            ", ui::kSuccessColour, "Exceptionally clean - uncommon even on new discs",
       "EXCEPTIONAL"},
      {"< 1%          ", ui::kSuccessColour, "Excellent - no impact on ripping", "EXCELLENT"},
      {"1-3%          ", ui::kInfoColour, "Normal - typical baseline for most CDs and drives", "NORMAL"},
      {"3-5%          ", ui::kWarningColour,
       "Elevated - may indicate disc wear, but audio extraction is unaffected", "ELEVATED"},
      {"5-10%         ", ui::kWarningColour,
       "High - disc surface may be degraded; cross-reference with C2 scan", "HIGH"},
      {"> 10%         ", ui::kErrorColour,
       "Severe - likely physical damage; prioritize backup with secure rip mode", "SEVERE"},
  };
  return rows[static_cast<int>(band)];
}

// A speed of 23.96 gives "  Subchannel [24.0x]", with the same indent as the label the progress
// bar starts with.
std::string SpeedLabel(double measuredX) {
  char label[48];
  std::snprintf(label, sizeof label, "  Subchannel [%.1fx]", measuredX);
  return label;
}

}  // namespace

void PrintSubchannelIntegrityReport(const SubchannelIntegrityResult& r) {
  std::cout << "\n=== Speed Verification ===\n";
  std::cout << "Requested speed: ";
  // Zero stands for no speed limit and is shown as "Max".
  if (r.requestedSpeedX > 0) {
    std::cout << r.requestedSpeedX << "x\n";
  } else {
    std::cout << "Max\n";
  }
  std::cout << "Measured throughput: " << Fixed(r.measuredX, 1) << "x\n";
  if (r.driveSpeedKnown) {
    std::cout << "Drive-reported speed: " << Fixed(r.driveSpeedKBs * kXPerKBs, 1) << "x (" << r.driveSpeedKBs
              << " KB/s)\n";
  }
  if (r.SpeedLimitIgnored()) std::cout << "** Warning: Drive may be ignoring speed limit **\n";
  std::cout << "\n=== Subchannel Verification Results ===\n";
  std::cout << "Sectors verified: " << r.verified << (r.aborted ? " (aborted early)" : "") << "\n";
  std::cout << "CRC/Read errors: " << r.crcErrors << "\n";
  std::cout << "Track mismatches: " << r.trackMismatches << "\n";
  std::cout << "Index errors: " << r.indexErrors << "\n";
  // Warnings and mode frames are printed when there are some; the JSON holds both counts even at
  // zero.
  if (r.indexWarnings > 0)
    std::cout << "Index warnings: " << r.indexWarnings << " (near transition boundaries, informational)\n";
  if (r.modeFrames > 0) std::cout << "MCN/ISRC frames: " << r.modeFrames << " (valid, carry no position)\n";
  std::cout << "Total errors: " << r.totalErrors << "\n";
  std::cout << "Scan time: " << Fixed(r.elapsedSeconds, 1) << " seconds\n";
  std::cout << (r.totalErrors != 0 ? "*** Subchannel errors detected - may affect accurate ripping ***\n"
                                   : "*** Subchannel data is CLEAN ***\n");
  // A burst of one is a single error and gets no line; the JSON writes null for it by the same
  // test.
  if (r.peakBurst > 1)
    std::cout << "Peak error burst: " << r.peakBurst << " sectors starting at LBA " << r.burstStart << "\n";
  const double rate = r.ErrorRatePercent();
  std::cout << "\n=== Interpreting Results ===\n";
  std::cout << "Error rate: " << Fixed(rate, 2) << "%\n";
  // The two columns, 14 and 50 wide, add up to the 64 dashes below. Right alignment is put back
  // because std::left would otherwise stay set on std::cout for later output.
  std::cout << std::left << std::setw(14) << "Error rate" << std::setw(50) << "Assessment" << std::right
            << "\n";
  std::cout << std::string(64, '-') << "\n";
  // The band comes from the counts, not from the rate rounded to two decimals, so rounding in
  // print cannot move a disc to another band.
  const BandRow& row = RowOf(diagnostics::BandOf(r.totalErrors, r.verified));
  std::cout << ui::TextColour(row.colour) << row.label;
  ui::ResetStyle() << row.text << "\n";
  std::cout << "\nYour disc: " << Fixed(rate, 2) << "% -> " << ui::TextColour(row.colour) << row.verdict
            << "\n";
  // Ends the row's colour, which would otherwise run on into whatever is printed next.
  ui::ResetStyle();
}

// The object keeps insertion order, so the file lists its members in the order of the assignments
// here.
std::string SubchannelIntegrityJson(const scans::SummaryHeader& header, const SubchannelIntegrityResult& r) {
  const double reachedKBs = r.measuredX * drive::kKBPerX;
  nlohmann::ordered_json j = DiagnosticJsonOpening(header, "subchannel_integrity", r.outcome, reachedKBs);
  nlohmann::ordered_json f;
  f["sectors"] = r.total;
  f["verified"] = r.verified;
  f["abortedEarly"] = r.aborted;
  // This member is left out when the run was not aborted, while peakBurst and driveReportedKBs are
  // written as null when they have no value.
  if (r.aborted) f["abortRunStartLba"] = r.abortRunStart;
  f["crcErrors"] = r.crcErrors;
  f["trackMismatches"] = r.trackMismatches;
  f["indexErrors"] = r.indexErrors;
  f["indexWarnings"] = r.indexWarnings;
  f["modeFrames"] = r.modeFrames;
  f["totalErrors"] = r.totalErrors;
  if (r.peakBurst > 1) {
    f["peakBurst"] = {{"sectors", r.peakBurst}, {"startLba", r.burstStart}};
  } else {
    f["peakBurst"] = nullptr;
  }
  f["scanSeconds"] = RoundedTo(r.elapsedSeconds, 1);
  f["measuredX"] = RoundedTo(r.measuredX, 1);
  // A default-constructed JSON value is null; both branches are wrapped because the conditional
  // needs one common type.
  f["driveReportedKBs"] =
      r.driveSpeedKnown ? nlohmann::ordered_json(r.driveSpeedKBs) : nlohmann::ordered_json();
  f["speedLimitIgnored"] = r.SpeedLimitIgnored();
  f["errorRatePercent"] = RoundedTo(r.ErrorRatePercent(), 2);
  j["figures"] = f;
  j["verdict"] = RowOf(diagnostics::BandOf(r.totalErrors, r.verified)).verdict;
  return JsonText(j);
}

// Returns to the menu whatever the outcome.
MenuOutcome RunSubchannelIntegrityEntry(AppContext& context) {
  ui::PrintInfo("\nChecking subchannel integrity...\n");
  std::cout << "\n=== Subchannel Integrity Verification ===\n";
  // Empty until the check calls started, so the later uses test it first. The callbacks hold it by
  // reference, which works because the check runs within this function.
  std::optional<ui::ProgressIndicator> progress;
  diagnostics::SubchannelIntegrityObserver observer;
  observer.started = [&](uint32_t) {
    if (context.scanSpeed > 0) {
      std::cout << "Using " << context.scanSpeed << "x speed for subchannel verification...\n";
    } else {
      std::cout << "Using max speed for subchannel verification...\n";
    }
    std::cout << "Verifying Q-subchannel data consistency...\n";
    progress.emplace("  Subchannel", 40);
  };
  observer.progress = [&](const diagnostics::SubchannelProgress& step) {
    if (!progress) return;
    // A negative speed means there is no figure to show, and the label stays as it was.
    if (step.measuredX >= 0) progress->SetLabel(SpeedLabel(step.measuredX));
    // Both counts are capped before the cast, since a value above INT32_MAX would turn negative.
    progress->Update(static_cast<int32_t>(std::min<uint32_t>(step.verified, INT32_MAX)),
                     static_cast<int32_t>(std::min<uint32_t>(step.total, INT32_MAX)));
  };
  const SubchannelIntegrityResult result = diagnostics::CheckSubchannelIntegrity(
      context.drive, context.disc, context.scanSpeed, observer, ui::PollCancel);
  if (result.noAudio) {
    std::cout << "No audio tracks to verify.\n";
  } else if (result.outcome == disc::Outcome::Cancelled) {
    if (progress) progress->Finish(false);
  } else {
    // An aborted run still gets its report and its JSON record; the bar is closed as unfinished.
    if (result.aborted) {
      ui::PrintWarning("\nAborting: ");
      std::cout << "200 consecutive errors starting at LBA " << result.abortRunStart
                << " - disc may be severely damaged.\n";
    }
    if (progress) progress->Finish(!result.aborted);
    PrintSubchannelIntegrityReport(result);
    SaveReport(context, kSubchannelIntegrityJsonName,
               SubchannelIntegrityJson(ReportHeaderOf(context), result), "Subchannel integrity record");
  }
  // The outcome is tested before the error count, because a check that did not finish may hold
  // zero errors and must not be announced as verified.
  if (result.outcome != disc::Outcome::Done) {
    ui::PrintError("Failed to verify subchannel integrity.\n");
  } else if (result.totalErrors != 0) {
    ui::PrintWarning("Subchannel errors detected: ");
    std::cout << result.totalErrors << " issues found.\n";
  } else {
    ui::PrintSuccess("Subchannel data integrity verified - no errors found.\n");
  }
  return kBackToMenu;
}

}  // namespace kestrune::app
