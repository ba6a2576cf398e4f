// Menu entry 14, the C2 validation: its progress, its screen verdict and c2_validation.json, all
// from the one result record.
#pragma once

#include "app/app_context.hpp"
#include "app/diagnostic_json.hpp"
#include "diagnostics/c2_validation.hpp"

namespace kestrune::app {

inline constexpr const char* kC2ValidationJsonName = "c2_validation.json";

// What follows the checks: the verdict, or the line that says why there is none.
void PrintC2ValidationReport(const diagnostics::C2ValidationResult& result);

// The test's own members of c2_validation.json: figures, verdict and the sectors checked.
DiagnosticJson C2ValidationFigures(const diagnostics::C2ValidationResult& result);

MenuOutcome RunC2ValidationEntry(AppContext& context);

}  // namespace kestrune::app
