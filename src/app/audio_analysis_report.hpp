// Audio content analysis on the screen and in audio_analysis.json, both from one record.
#pragma once

#include <string>

#include "app/app_context.hpp"
#include "diagnostics/audio_analysis.hpp"
#include "scans/scan_summary.hpp"

namespace kestrune::app {

inline constexpr const char* kAudioAnalysisJsonName = "audio_analysis.json";

void PrintAudioAnalysisReport(const diagnostics::AudioAnalysisResult& result);
std::string AudioAnalysisJson(const scans::SummaryHeader& header,
                              const diagnostics::AudioAnalysisResult& result);

// Menu entry 7: the analysis at the scan speed asked, its report and its JSON record.
MenuOutcome RunAudioAnalysisEntry(AppContext& context);

}  // namespace kestrune::app
