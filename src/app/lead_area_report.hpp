// The lead area check on the screen and in lead_areas.json, both from one record.
#pragma once

#include <string>

#include "app/app_context.hpp"
#include "diagnostics/lead_areas.hpp"
#include "scans/scan_summary.hpp"

namespace kestrune::app {

inline constexpr const char* kLeadAreasJsonName = "lead_areas.json";

// "LBA a-b" of a region (negative bounds written as "LBA -150 to -1").
std::string LbaRange(const diagnostics::LeadRegion& region);

void PrintLeadAreaReport(const diagnostics::LeadAreaResult& result);
std::string LeadAreaJson(const scans::SummaryHeader& header, const diagnostics::LeadAreaResult& result);

// Menu entry 9.
MenuOutcome RunLeadAreaEntry(AppContext& context);

}  // namespace kestrune::app
