// The drive capabilities report: what the drive can do for accurate audio extraction, and an
// accuracy score out of 100 with a letter grade. Renders a filled record; sends no commands.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "app/app_context.hpp"
#include "app/diagnostic_json.hpp"
#include "diagnostics/capabilities_check.hpp"
#include "drive/capabilities.hpp"

namespace kestrune::app {

// The name of the 3-bit loading-mechanism code of mode page 2Ah.
std::string_view LoadingMechanismName(int32_t code);

void PrintDriveCapabilitiesReport(const drive::DriveCapabilities& caps, std::ostream& out);

inline constexpr const char* kCapabilitiesJsonName = "capabilities.json";

// The check's own members of capabilities.json: every capability, the speeds, the sectors the
// disc tests read, and the rating.
DiagnosticJson CapabilitiesFigures(const diagnostics::CapabilitiesResult& result);

MenuOutcome RunDriveCapabilitiesEntry(AppContext& context);

}  // namespace kestrune::app
