// The scan log files: the C2 and BLER scans' CSV log of an ErrorScanResult, and the disc rot
// report. The texts use "\n"; the report file writer turns every one into CR LF.
#pragma once

#include <string>

#include "scans/bler_scan.hpp"
#include "scans/c2_scan.hpp"
#include "scans/scan_stats.hpp"

namespace kestrune::scans {

inline constexpr const char* kC2ScanLogName = "c2_scan.csv";
inline constexpr const char* kBlerScanLogName = "bler_scan.csv";
inline constexpr const char* kDiscRotReportName = "discrot_report.txt";
inline constexpr const char* kSurfaceMapName = "surface_map.txt";

// The scan log of a finished scan: its title names the scan; C2 errors are counted in C2 pointer
// bytes (each flags up to eight audio bytes), and the Red Book line fails on an unreadable sector.
std::string FormatScanLog(const ErrorScanResult& result, const std::string& title);
std::string FormatC2ScanLog(const C2ScanRecord& record);
std::string FormatBlerScanLog(const BlerScanRecord& record);

// Writes a log text; false (and no file) when it could not be written in full.
[[nodiscard]] bool WriteScanLog(const std::string& text, const std::string& path, std::string& reason);

}  // namespace kestrune::scans
