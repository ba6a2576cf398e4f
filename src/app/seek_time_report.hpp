// Menu entry 16, the seek time analysis: its progress, its screen report and seek_times.json, all
// from the one result record.
#pragma once

#include "app/app_context.hpp"
#include "app/diagnostic_json.hpp"
#include "diagnostics/seek_times.hpp"

namespace kestrune::app {

inline constexpr const char* kSeekTimesJsonName = "seek_times.json";

// What follows the timed pairs: the report, or the line that says why there is none.
void PrintSeekTimeReport(const diagnostics::SeekTimeResult& result);

// The test's own members of seek_times.json: figures, verdict, positions and every timed pair.
DiagnosticJson SeekTimeFigures(const diagnostics::SeekTimeResult& result);

MenuOutcome RunSeekTimeEntry(AppContext& context);

}  // namespace kestrune::app
