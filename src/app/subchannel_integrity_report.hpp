// The subchannel integrity check on the screen and in subchannel_integrity.json, from one record.
#pragma once

#include <string>

#include "app/app_context.hpp"
#include "diagnostics/subchannel_integrity.hpp"
#include "scans/scan_summary.hpp"

namespace kestrune::app {

inline constexpr const char* kSubchannelIntegrityJsonName = "subchannel_integrity.json";

void PrintSubchannelIntegrityReport(const diagnostics::SubchannelIntegrityResult& result);
std::string SubchannelIntegrityJson(const scans::SummaryHeader& header,
                                    const diagnostics::SubchannelIntegrityResult& result);

// Menu entry 10, with its opening and closing lines.
MenuOutcome RunSubchannelIntegrityEntry(AppContext& context);

}  // namespace kestrune::app
