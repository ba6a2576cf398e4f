// scan_summary.json: a machine-readable record of one scan (drive, firmware, speed asked and
// reached, disc identifiers, date and the figures of the report), so that scans of one disc can be
// compared over the years.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "scans/bler_scan.hpp"
#include "scans/c2_scan.hpp"
#include "scans/disc_rot.hpp"
#include "scans/multi_pass.hpp"
#include "scans/surface_map.hpp"

namespace kestrune::scans {

inline constexpr const char* kScanSummaryName = "scan_summary.json";

// What every summary carries besides the scan's own figures.
struct SummaryHeader {
  std::string date;  // ISO 8601, UTC
  std::string vendor, product, firmware;
  int32_t speedX = 0;         // asked, 0 = maximum
  double reachedKBs = -1.0;   // below 0: not measured
  std::string cddbId;         // 8 hexadecimal digits
  std::string musicBrainzId;  // "" when not computable
  std::string accurateRipId;  // "NNN-XXXXXXXX-XXXXXXXX-XXXXXXXX"
  int32_t trackCount = 0;
  uint32_t leadOut = 0;
};

// The opening every such record shares: program, what it records, date, drive, speed and disc.
// reachedKBs below 0: not measured.
nlohmann::ordered_json SummaryStart(const SummaryHeader& header, const char* scan, double reachedKBs);

std::string C2ScanSummary(const SummaryHeader& header, const C2ScanRecord& record);
std::string BlerScanSummary(const SummaryHeader& header, const BlerScanRecord& record);
std::string DiscRotSummary(const SummaryHeader& header, const DiscRotResult& result);
std::string SurfaceMapSummary(const SummaryHeader& header, const SurfaceMapRecord& record);
std::string MultiPassSummary(const SummaryHeader& header, const MultiPassRecord& record);

}  // namespace kestrune::scans
