// Every line the renderers lay out fits a console of 80 columns, on records that make their
// longest lines: long descriptions, long speed lists, long paths in the box.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "app/capabilities_report.hpp"
#include "app/scan_reports.hpp"
#include "support/capture.hpp"
#include "ui/pager.hpp"
#include "ui/style.hpp"

namespace kestrune::app {
namespace {

// The longest line of a text, in console columns.
size_t WidestLine(const std::string& text) {
  size_t widest = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) widest = std::max(widest, ui::TextColumns(line));
  return widest;
}

TEST(LineWidths, EveryRenderedLineFitsEightyColumns) {
  scans::ScanRange range;
  range.tracks = {{1, 0, 999, 150}};
  drive::DriveCapabilities manySpeeds;
  for (uint32_t x = 1; x <= 52; x += 3) manySpeeds.readSpeeds.push_back(x * 176);
  manySpeeds.writeSpeeds = manySpeeds.readSpeeds;
  const struct {
    const char* name;
    std::function<std::string()> render;
  } cases[] = {
      {"bad-sector rows with the longest descriptions",
       [&] {
         test::CaptureStdout out;
         PrintBadSectorTable({{700, -1, 3, 0x11, 0x05},
                              {900, 40, 3, 0x11, 0x05},
                              {800, 7, 1, 0x17, 0x01},
                              {950, 3, 4, 0x44, 0x00}},
                             range);
         return out.Plain();
       }},
      {"speed lists of a fast drive",
       [&] {
         std::ostringstream out;
         PrintDriveCapabilitiesReport(manySpeeds, out);
         return out.str();
       }},
      {"the box around a long path",
       [] {
         test::CaptureStdout out;
         ui::PrintBoxTop("Kestrune");
         ui::PrintBoxLine("/home/someone/a folder with a long name/and another one below it/kestrune");
         ui::PrintBoxBottom();
         return out.Plain();
       }},
  };
  for (const auto& c : cases) {
    const std::string text = c.render();
    EXPECT_LE(WidestLine(text), 80u) << c.name << "\n" << text;
  }
}

}  // namespace
}  // namespace kestrune::app
