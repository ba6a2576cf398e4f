// The drive offset detection entry's report: the screen report and offset_detection.json, both
// rendered from the detection's one result record, so that the two state the same figures.
#pragma once

#include <ostream>
#include <string>

#include "identity/offset_detection.hpp"
#include "scans/scan_summary.hpp"

namespace kestrune::app {

inline constexpr const char* kOffsetDetectionFileName = "offset_detection.json";

// The one-line verdict of the result: the offset found, or why there is none.
std::string OffsetVerdict(const identity::OffsetDetectionResult& result);
// Whether the offset found is confirmed (the table of known drives, the AccurateRip database) or
// only an estimate.
bool OffsetConfirmed(const identity::OffsetDetectionResult& result);

// The screen report, in the console's colours.
void PrintOffsetDetectionReport(const identity::OffsetDetectionResult& result);
// offset_detection.json: the opening every diagnostic's record shares, then the result.
std::string OffsetDetectionJson(const scans::SummaryHeader& header,
                                const identity::OffsetDetectionResult& result);

}  // namespace kestrune::app
