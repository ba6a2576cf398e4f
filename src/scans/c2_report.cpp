/*
 * Reduces the per-second C2 sums to a chart of fixed size and orders the bad-sector table;
 * ChartGeometryOf fills the geometry that RowLabel and Marked then answer from.
 */
#include "scans/c2_report.hpp"

#include <algorithm>

#include "scans/scan_common.hpp"

namespace kestrune::scans {

std::string ChartGeometry::RowLabel(int32_t row) const {
  if (row == kChartRows) return RightAligned(peak, labelWidth);
  if (row == 5) return RightAligned(peak / 2, labelWidth);
  if (row == 1) return RightAligned(0, labelWidth);
  return std::string(labelWidth, ' ');
}

bool ChartGeometry::Marked(size_t column, int32_t row) const {
  const int32_t e = columns[column];
  // The e > 0 test is needed because the threshold is rounded down: with a peak of 3, row 1 asks
  // for 3 / 10 = 0, which an empty column would meet.
  return e > 0 && int64_t{e} >= int64_t{row} * peak / kChartRows;
}

ChartGeometry ChartGeometryOf(const ErrorScanResult& result) {
  ChartGeometry g;
  for (const SecondBucket& b : result.perSecond) g.peak = std::max(g.peak, b.c2Errors);
  g.columns.assign(kChartColumns, 0);
  const size_t count = result.perSecond.size();
  for (size_t i = 0; i < count; ++i) {
    // With 120 buckets, 2 and 3 both land in column 1; with 30, bucket 1 lands in column 2 and
    // column 1 stays 0.
    const size_t column = std::min(i * kChartColumns / count, kChartColumns - 1);
    g.columns[column] = std::max(g.columns[column], result.perSecond[i].c2Errors);
  }
  g.labelWidth = std::max<size_t>(std::to_string(g.peak).size() + 1, 4);
  return g;
}

std::string ChartEndLabel(uint64_t sectors) {
  return disc::FormatLength(sectors);
}

std::vector<BadSectorEntry> SortedBadSectors(const std::vector<BadSectorEntry>& entries) {
  std::vector<BadSectorEntry> sorted = entries;
  std::stable_sort(sorted.begin(), sorted.end(), [](const BadSectorEntry& a, const BadSectorEntry& b) {
    const bool af = a.c2Errors < 0, bf = b.c2Errors < 0;
    // Failures carry -1, so sorting by count alone would put them last.
    if (af != bf) return af;
    return a.c2Errors > b.c2Errors;
  });
  return sorted;
}

}  // namespace kestrune::scans
