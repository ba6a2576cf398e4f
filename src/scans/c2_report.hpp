// What the C2 and BLER reports draw from a record besides its figures: the error distribution
// chart's geometry (both charts share it) and the order of the bad-sector table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scans/c2_scan.hpp"
#include "scans/scan_stats.hpp"

namespace kestrune::scans {

// The chart's 60 columns: the largest bucket sum of the buckets that fall in each.
inline constexpr size_t kChartColumns = 60;
inline constexpr int32_t kChartRows = 10;
struct ChartGeometry {
  int32_t peak = 1;  // the largest bucket sum, at least 1
  std::vector<int32_t> columns;
  size_t labelWidth = 4;  // digits of the peak plus 1, at least 4
  // The label of row n (10, 5 and 1 carry one; "" elsewhere).
  std::string RowLabel(int32_t row) const;
  // Whether a column shows a glyph on row n (never for a column without errors).
  bool Marked(size_t column, int32_t row) const;
};
ChartGeometry ChartGeometryOf(const ErrorScanResult& result);
// The time line's end label: the length of the sectors scanned ("4:05").
std::string ChartEndLabel(uint64_t sectors);

// Read failures first, then by C2 count, highest first; equal entries keep their LBA order.
std::vector<BadSectorEntry> SortedBadSectors(const std::vector<BadSectorEntry>& entries);

}  // namespace kestrune::scans
