// The menu side of the drive and disc tests: each entry runs its test on the drive in use and the
// disc record, with ESC and Ctrl+C as the cancel check, and prints the test's closing lines.
#include <iostream>

#include "app/c2_validation_report.hpp"
#include "app/handlers.hpp"
#include "app/seek_time_report.hpp"
#include "app/speed_comparison_report.hpp"
#include "diagnostics/audio_analysis.hpp"
#include "diagnostics/burn_status.hpp"
#include "diagnostics/lead_areas.hpp"
#include "diagnostics/subchannel_integrity.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

MenuOutcome HandleAudioContentAnalysis(AppContext& context) {
  diagnostics::AudioAnalysisResult result;
  (void)diagnostics::AnalyzeAudioContent(context.drive, context.disc, result, context.scanSpeed,
                                         ui::PollCancel);
  return kBackToMenu;
}

MenuOutcome HandleLeadAreaCheck(AppContext& context) {
  (void)diagnostics::CheckLeadAreas(context.drive, context.disc, context.scanSpeed, ui::PollCancel);
  return kBackToMenu;
}

MenuOutcome HandleSubchannelIntegrity(AppContext& context) {
  ui::PrintInfo("\nChecking subchannel integrity...\n");
  uint32_t errors = 0;
  if (!diagnostics::CheckSubchannelIntegrity(context.drive, context.disc, context.scanSpeed, errors,
                                             ui::PollCancel)) {
    ui::PrintError("Failed to verify subchannel integrity.\n");
  } else if (errors != 0) {
    ui::PrintWarning("Subchannel errors detected: ");
    std::cout << errors << " issues found.\n";
  } else {
    ui::PrintSuccess("Subchannel data integrity verified - no errors found.\n");
  }
  return kBackToMenu;
}

MenuOutcome HandleSubchannelBurnStatus(AppContext& context) {
  ui::PrintInfo("\nVerifying subchannel burn status...\n");
  diagnostics::BurnStatusResult result;
  if (!diagnostics::CheckSubchannelBurnStatus(context.drive, context.disc, result, context.scanSpeed,
                                              ui::PollCancel))
    ui::PrintError("Failed to verify subchannel burn status.\n");
  return kBackToMenu;
}

MenuOutcome HandleC2ValidationTest(AppContext& context) {
  return RunC2ValidationEntry(context);
}

MenuOutcome HandleSpeedComparison(AppContext& context) {
  return RunSpeedComparisonEntry(context);
}

MenuOutcome HandleSeekTimeAnalysis(AppContext& context) {
  return RunSeekTimeEntry(context);
}

}  // namespace kestrune::app
