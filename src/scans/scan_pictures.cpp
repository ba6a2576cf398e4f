/*
 * Builds two standalone SVG documents as strings: a chart of C2 errors per second and a strip of
 * surface cells coloured by their worst count. Both start from the same header, work in fixed
 * pixel margins and append elements in paint order, so what is added later covers what came
 * before. The chart first turns LBAs into seconds of scan order, because its horizontal axis is
 * reading time and not disc address. Titles and the rating are escaped on their way into the
 * markup, and coordinates are written with two decimals.
 */
#include "scans/scan_pictures.hpp"

#include <algorithm>
#include <cstdio>

#include "scans/scan_common.hpp"

namespace kestrune::scans {

namespace {

// The left margin holds the count labels and the bottom one the track numbers and times, which
// leaves a plot of 870 by 270 (960 - 70 - 20 and 360 - 40 - 50).
constexpr double kWidth = 960, kHeight = 360, kLeft = 70, kRight = 20, kTop = 40, kBottom = 50;
constexpr double kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;

// Rounds to two decimals, so 103.456 becomes 103.46; snprintf cuts off a text longer than the
// buffer instead of writing past it.
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// Leaves the svg element open: each caller appends its content and the closing tag. The white
// rectangle comes first so that it lies behind everything else. The title is escaped here, so
// callers pass it raw; escaping it beforehand would show the entities as text.
std::string Header(double width, double height, const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         Num(width) + "\" height=\"" + Num(height) + "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>" + XmlEscape(title) +
         "</title>\n<rect x=\"0\" y=\"0\" width=\"" + Num(width) + "\" height=\"" + Num(height) +
         "\" fill=\"#ffffff\"/>\n<text x=\"" + Num(kLeft) + "\" y=\"24\" font-size=\"16\">" +
         XmlEscape(title) + "</text>\n";
}

// The second of scan order in which lba is read (the sectors of earlier tracks come first).
double SecondOf(const ScanRange& range, uint32_t lba) {
  // Sums the sectors of the tracks passed so far. With tracks 0-149 and 300-449, LBA 375 gives
  // (150 + 75) / 75 = 3.0 seconds, as the gap between the tracks takes no reading time.
  uint64_t before = 0;
  for (const ScanTrack& t : range.tracks) {
    if (t.Sectors() == 0) continue;
    if (lba >= t.first && lba <= t.last) return static_cast<double>(before + (lba - t.first)) / 75.0;
    before += t.Sectors();
  }
  // An LBA in no track's range gets the length of all ranges together, 4.0 in the example above.
  return static_cast<double>(before) / 75.0;
}

}  // namespace

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again. Other bytes are copied as they are, which keeps multi-byte UTF-8 characters whole.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Paints the zone bands first, then the track lines, the bars and last the axes, so the bands stay
// behind the data.
std::string ErrorChartSvg(const ErrorScanResult& r, const ScanRange& range, ZoneRange zones,
                          const std::string& title) {
  std::string svg = Header(kWidth, kHeight, title);
  // At least one second, so that an empty scan does not divide by zero in the scale below.
  const double seconds = std::max<double>(r.durationSeconds, 1);
  // Over 3600 seconds, second 1800 lands at 70 + 0.5 * 870 = 505.
  auto x = [&](double second) { return kLeft + second / seconds * kPlotWidth; };
  // The zones, in scan-order seconds: where each zone's first sector is read.
  static constexpr const char* kZoneNames[kZoneCount] = {"Inner", "Middle", "Outer"};
  static constexpr const char* kZoneFill[kZoneCount] = {"#e8f0fb", "#f4f4f4", "#fbeee8"};
  if (zones.end > zones.start) {
    const double span = zones.end - zones.start;
    // The cuts use the same 0.33 and 0.66 as ZoneOf and must change with them, or the shading
    // would disagree with the counts in the tooltips. For a range of 0 to 300000 they fall at LBA
    // 99000 and 198000. The last band runs to the end of the chart.
    const double bounds[kZoneCount + 1] = {
        SecondOf(range, zones.start), SecondOf(range, zones.start + static_cast<uint32_t>(span * 0.33)),
        SecondOf(range, zones.start + static_cast<uint32_t>(span * 0.66)), seconds};
    for (size_t z = 0; z < kZoneCount; ++z) {
      // SVG allows no negative width; a cut that lies in no track's range is placed at the end of
      // the scan and could come after the next one, hence the clamp to 0.
      svg += "<rect class=\"zone\" x=\"" + Num(x(bounds[z])) + "\" y=\"" + Num(kTop) + "\" width=\"" +
             Num(std::max(0.0, x(bounds[z + 1]) - x(bounds[z]))) + "\" height=\"" + Num(kPlotHeight) +
             "\" fill=\"" + kZoneFill[z] + "\"><title>" + kZoneNames[z] +
             " zone: " + std::to_string(r.zoneErrors[z]) + " of " + std::to_string(r.zoneSectors[z]) +
             " sectors bad</title></rect>\n";
      svg += "<text x=\"" + Num(x(bounds[z]) + 4) + "\" y=\"" + Num(kTop + 14) + "\" fill=\"#777777\">" +
             kZoneNames[z] + "</text>\n";
    }
  }
  for (const ScanTrack& t : range.tracks) {
    if (t.Sectors() == 0) continue;
    const double at = x(SecondOf(range, t.first));
    svg += "<line class=\"track\" x1=\"" + Num(at) + "\" y1=\"" + Num(kTop) + "\" x2=\"" + Num(at) +
           "\" y2=\"" + Num(kTop + kPlotHeight) +
           "\" stroke=\"#8888aa\" stroke-dasharray=\"3,3\"/>\n<text x=\"" + Num(at + 2) + "\" y=\"" +
           Num(kTop + kPlotHeight + 14) + "\" fill=\"#555577\">" + std::to_string(t.number) + "</text>\n";
  }
  // Starts at 1, so that the vertical axis of a scan without errors runs from 0 to 1 and does not
  // carry 0 at both ends.
  int32_t peak = 1;
  for (const SecondBucket& b : r.perSecond) peak = std::max(peak, b.c2Errors);
  // An hour gives 870 / 3600 = 0.24 pixels per second, too thin to see; widened to 1, neighbouring
  // bars overlap and the later one covers the earlier.
  const double barWidth = std::max(kPlotWidth / seconds, 1.0);
  for (size_t i = 0; i < r.perSecond.size(); ++i) {
    const SecondBucket& b = r.perSecond[i];
    if (b.c2Errors <= 0) continue;
    // A second with few errors beside a high peak still shows: 2 errors against a peak of 1000
    // would be 0.54 pixels high and are drawn as 1.
    const double h = std::max(1.0, b.c2Errors / static_cast<double>(peak) * kPlotHeight);
    const double share = b.c2Errors / static_cast<double>(peak);
    // Colours are relative to this scan's own peak, not to a fixed limit. With a peak of 100, 67
    // and up is red, 34 to 66 amber and 33 or less green; a lone error on an otherwise clean disc
    // is therefore red.
    const char* fill = share > 0.66 ? "#d62728" : share > 0.33 ? "#e6a700" : "#2ca02c";
    svg += "<rect class=\"err\" x=\"" + Num(x(static_cast<double>(i))) + "\" y=\"" +
           Num(kTop + kPlotHeight - h) + "\" width=\"" + Num(barWidth) + "\" height=\"" + Num(h) +
           "\" fill=\"" + fill + "\"><title>" + MinutesSeconds(i) + " (LBA " + std::to_string(b.firstLba) +
           "): " + std::to_string(b.c2Errors) + " C2 errors</title></rect>\n";
  }
  // Axes and labels.
  svg += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + Num(kTop + kPlotHeight) + "\" x2=\"" +
         Num(kLeft + kPlotWidth) + "\" y2=\"" + Num(kTop + kPlotHeight) +
         "\" stroke=\"#000000\"/>\n<line x1=\"" + Num(kLeft) + "\" y1=\"" + Num(kTop) + "\" x2=\"" +
         Num(kLeft) + "\" y2=\"" + Num(kTop + kPlotHeight) + "\" stroke=\"#000000\"/>\n";
  svg += "<text x=\"" + Num(kLeft - 6) + "\" y=\"" + Num(kTop + 10) + "\" text-anchor=\"end\">" +
         std::to_string(peak) + "</text>\n<text x=\"" + Num(kLeft - 6) + "\" y=\"" + Num(kTop + kPlotHeight) +
         "\" text-anchor=\"end\">0</text>\n";
  svg += "<text x=\"" + Num(kLeft) + "\" y=\"" + Num(kHeight - 12) + "\">0:00</text>\n<text x=\"" +
         Num(kLeft + kPlotWidth) + "\" y=\"" + Num(kHeight - 12) + "\" text-anchor=\"end\">" +
         disc::FormatLength(r.totalSectors) + "</text>\n<text x=\"" + Num(kLeft + kPlotWidth / 2) + "\" y=\"" +
         Num(kHeight - 12) + "\" text-anchor=\"middle\">C2 errors per second over the disc (rating " +
         XmlEscape(r.qualityRating) + ")</text>\n";
  svg += "</svg>\n";
  return svg;
}

std::string SurfaceStripSvg(const SurfaceMapRecord& record) {
  constexpr double kStripHeight = 80;
  std::string svg = Header(kWidth, kTop + kStripHeight + kBottom, "Surface map");
  int32_t peak = 1;
  for (const SurfaceCell& c : record.cells) peak = std::max(peak, c.maxC2);
  // The divisor is at least 1 for a record without cells. 600 cells are 1.45 pixels wide each, and
  // are drawn 0.05 wider so that neighbours overlap slightly.
  const double cellWidth = kPlotWidth / static_cast<double>(std::max<size_t>(record.cells.size(), 1));
  for (size_t i = 0; i < record.cells.size(); ++i) {
    const SurfaceCell& c = record.cells[i];
    // A cell without sectors leaves the white background showing; the others keep their place,
    // since the position comes from the index.
    if (c.sectors == 0) continue;
    // Black stays whenever a read in the cell failed, whatever its C2 count.
    std::string fill = "#000000";
    if (c.failures == 0) {
      // Green for none, then from yellow to red by the share of the largest count.
      const double share = c.maxC2 == 0 ? 0.0 : 0.25 + 0.75 * c.maxC2 / static_cast<double>(peak);
      // Red is fixed at 230 for cells with errors, and only green falls as the share grows: half
      // the peak gives a share of 0.625 and green 75, the peak itself a share of 1 and green 0.
      // The 0.25 base keeps even the smallest count clearly apart from the error-free green.
      const int red = c.maxC2 == 0 ? 44 : 230;
      const int green = c.maxC2 == 0 ? 160 : static_cast<int>(200 * (1.0 - share));
      // Holds the hash sign, six hex digits and the terminator; this fits because each component
      // stays within 0 to 255.
      char colour[8];
      std::snprintf(colour, sizeof colour, "#%02x%02x%02x", red, green, c.maxC2 == 0 ? 44 : 20);
      fill = colour;
    }
    // No child elements: 600 cells with a title each are more than some renderers take.
    svg += "<rect class=\"cell\" x=\"" + Num(kLeft + i * cellWidth) + "\" y=\"" + Num(kTop) + "\" width=\"" +
           Num(cellWidth + 0.05) + "\" height=\"" + Num(kStripHeight) + "\" fill=\"" + fill +
           "\" data-first-lba=\"" + std::to_string(c.firstLba) + "\" data-sectors=\"" +
           std::to_string(c.sectors) + "\" data-max-c2=\"" + std::to_string(c.maxC2) + "\" data-failures=\"" +
           std::to_string(c.failures) + "\"/>\n";
  }
  svg += "<text x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop + kStripHeight + 20) +
         "\">Inner edge (first sector read)</text>\n<text x=\"" + Num(kLeft + kPlotWidth) + "\" y=\"" +
         Num(kTop + kStripHeight + 20) +
         "\" text-anchor=\"end\">Outer edge (last sector)</text>\n<text x=\"" + Num(kLeft) + "\" y=\"" +
         Num(kTop + kStripHeight + 40) +
         "\">Green: no C2 errors; yellow to red: more C2 errors; black: a read failed. " +
         std::to_string(record.scanned) + " sectors, " + std::to_string(record.c2Sectors) +
         " with C2 errors, " + std::to_string(record.failures) + " failed.</text>\n</svg>\n";
  return svg;
}

}  // namespace kestrune::scans
