// Menu entry 15, the speed comparison: its progress, its screen report and speed_comparison.json,
// all from the one result record.
#pragma once

#include "app/app_context.hpp"
#include "app/diagnostic_json.hpp"
#include "diagnostics/speed_comparison.hpp"

namespace kestrune::app {

inline constexpr const char* kSpeedComparisonJsonName = "speed_comparison.json";

// The report after the sample loop (or the line that says why there is none).
void PrintSpeedComparisonReport(const diagnostics::SpeedComparisonResult& result);

// The test's own members of speed_comparison.json: figures, verdict and the sectors that showed
// anything.
DiagnosticJson SpeedComparisonFigures(const diagnostics::SpeedComparisonResult& result);

MenuOutcome RunSpeedComparisonEntry(AppContext& context);

}  // namespace kestrune::app
