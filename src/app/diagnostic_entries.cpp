// The menu side of the drive and disc tests: each entry runs its test on the drive in use and the
// disc record, with ESC and Ctrl+C as the cancel check, and prints the test's closing lines.
#include <iostream>

#include "app/audio_analysis_report.hpp"
#include "app/burn_status_report.hpp"
#include "app/c2_validation_report.hpp"
#include "app/handlers.hpp"
#include "app/lead_area_report.hpp"
#include "app/seek_time_report.hpp"
#include "app/speed_comparison_report.hpp"
#include "app/subchannel_integrity_report.hpp"
#include "diagnostics/audio_analysis.hpp"
#include "diagnostics/burn_status.hpp"
#include "diagnostics/c2_validation.hpp"
#include "diagnostics/lead_areas.hpp"
#include "diagnostics/seek_times.hpp"
#include "diagnostics/speed_comparison.hpp"
#include "diagnostics/subchannel_integrity.hpp"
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
  return RunC2ValidationEntry(context);
}

MenuOutcome HandleSpeedComparison(AppContext& context) {
  return RunSpeedComparisonEntry(context);
}

MenuOutcome HandleSeekTimeAnalysis(AppContext& context) {
  return RunSeekTimeEntry(context);
}

}  // namespace kestrune::app
