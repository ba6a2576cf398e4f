// The scan log files: the C2 and BLER scans' CSV log of an ErrorScanResult, and the disc rot
// report. The texts use "\n"; the report file writer turns every one into CR LF.
#pragma once

#include <string>

#include "scans/scan_stats.hpp"

namespace kestrune::scans {

inline constexpr const char* kC2ScanLogName = "c2_scan.csv";
inline constexpr const char* kBlerScanLogName = "bler_scan.csv";
inline constexpr const char* kDiscRotReportName = "discrot_report.txt";
inline constexpr const char* kSurfaceMapName = "surface_map.txt";

std::string FormatScanLog(const ErrorScanResult& result);

// Writes the scan log; false (and no file) when it could not be written in full.
[[nodiscard]] bool WriteScanLog(const ErrorScanResult& result, const std::string& path, std::string& reason);

}  // namespace kestrune::scans
