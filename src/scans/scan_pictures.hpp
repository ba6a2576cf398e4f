// Pictures of the scans, as plain SVG any browser shows: the errors per second over the disc with
// the three zones shaded and the tracks marked, and the surface map as a strip of sectors coloured
// by their C2 count.
#pragma once

#include <string>

#include "scans/scan_stats.hpp"
#include "scans/surface_map.hpp"

namespace kestrune::scans {

inline constexpr const char* kC2ScanPictureName = "c2_scan.svg";
inline constexpr const char* kBlerScanPictureName = "bler_scan.svg";
inline constexpr const char* kSurfaceMapPictureName = "surface_map.svg";

// One rectangle of class "err" per second with errors; zones as rectangles of class "zone", track
// starts as lines of class "track". zones: the reference range the scan placed its zones by.
std::string ErrorChartSvg(const ErrorScanResult& result, const ScanRange& range, ZoneRange zones,
                          const std::string& title);

// One rectangle per cell of the strip (class "cell"), coloured from green (no errors) through
// yellow to red (most errors); cells with a failed read are black.
std::string SurfaceStripSvg(const SurfaceMapRecord& record);

// Escapes &, <, > and quotes for XML text and attributes.
std::string XmlEscape(const std::string& text);

}  // namespace kestrune::scans
