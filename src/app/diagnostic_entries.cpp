// The menu side of the drive and disc tests: each entry runs its test on the drive in use and the
// disc record, with ESC and Ctrl+C as the cancel check, and prints the test's closing lines.
#include <iostream>

#include "app/audio_analysis_report.hpp"
#include "app/burn_status_report.hpp"
#include "app/handlers.hpp"
#include "app/lead_area_report.hpp"
#include "app/subchannel_integrity_report.hpp"
#include "diagnostics/c2_validation.hpp"
#include "diagnostics/seek_times.hpp"
#include "diagnostics/speed_comparison.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

MenuOutcome HandleAudioContentAnalysis(AppContext& context) {
  return RunAudioAnalysisEntry(context);
}

MenuOutcome HandleLeadAreaCheck(AppContext& context) {
  return RunLeadAreaEntry(context);
}

MenuOutcome HandleSubchannelIntegrity(AppContext& context) {
  return RunSubchannelIntegrityEntry(context);
}

MenuOutcome HandleSubchannelBurnStatus(AppContext& context) {
  return RunBurnStatusEntry(context);
}

MenuOutcome HandleC2ValidationTest(AppContext& context) {
  (void)diagnostics::RunC2Validation(context.drive, context.disc, ui::PollCancel);
  return kBackToMenu;
}

MenuOutcome HandleSpeedComparison(AppContext& context) {
  std::vector<diagnostics::SpeedSampleResult> samples;
  (void)diagnostics::CompareReadSpeeds(context.drive, context.disc, samples, ui::PollCancel);
  return kBackToMenu;
}

MenuOutcome HandleSeekTimeAnalysis(AppContext& context) {
  ui::PrintInfo("\nRunning seek time analysis...\n");
  std::vector<diagnostics::SeekSample> samples;
  if (diagnostics::AnalyzeSeekTimes(context.drive, context.disc, samples, ui::PollCancel)) {
    ui::PrintSuccess("Seek time analysis complete.\n");
  } else {
    ui::PrintError("Seek time analysis failed.\n");
  }
  return kBackToMenu;
}

}  // namespace kestrune::app
