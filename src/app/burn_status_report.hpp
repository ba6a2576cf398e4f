// Subchannel burn status on the screen and in burn_status.json, both from one record.
#pragma once

#include <string>

#include "app/app_context.hpp"
#include "diagnostics/burn_status.hpp"
#include "scans/scan_summary.hpp"

namespace kestrune::app {

inline constexpr const char* kBurnStatusJsonName = "burn_status.json";

// The explanation, the report, the verdict and the recommendations.
void PrintBurnStatusReport(const diagnostics::BurnStatusResult& result);
std::string BurnStatusJson(const scans::SummaryHeader& header, const diagnostics::BurnStatusResult& result);

// Menu entry 11, with its opening and failure lines.
MenuOutcome RunBurnStatusEntry(AppContext& context);

}  // namespace kestrune::app
