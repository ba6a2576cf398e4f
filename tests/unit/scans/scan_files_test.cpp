// The pictures and the summary the scan entries write beside their logs: the SVG files are XML with
// one mark per second with errors, and scan_summary.json holds the report's figures.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/scan_entries.hpp"
#include "scan_setup.hpp"
#include "support/capture.hpp"

#if KESTRUNE_HAVE_EXPAT
#include <expat.h>
#endif

namespace kestrune::app {
namespace {

using test::CaptureStdout;
using test::FileBytes;
using test::ScanSetup;
using test::TempFolder;

// Elements counted by name and class attribute ("rect.err"); false when the text is no XML.
bool CountElements(const std::string& xml, std::map<std::string, int>& counts, std::string& error) {
#if KESTRUNE_HAVE_EXPAT
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &counts);
  // Expat takes a plain function pointer, so the lambda can capture nothing and reaches the counts
  // through the user data set above.
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
    std::string key = name;
    // Expat passes names and values in turn, ended by a null pointer, hence the step of 2. A rect
    // with class "err" is counted under "rect.err", one without a class under "rect".
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
      if (std::string(attributes[i]) == "class") key += std::string(".") + attributes[i + 1];
    }
    ++(*static_cast<std::map<std::string, int>*>(data))[key];
  });
  // The final 1 says that this buffer is the whole document, so an element left open at its end is
  // an error too.
  const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  // The error code belongs to the parser, so it has to be read before XML_ParserFree.
  if (!ok) error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return ok;
#else
  (void)xml;
  (void)counts;
  error = "no XML parser in this build";
  return false;
#endif
}

// Rows of the per-second CSV data whose C2 count is above 0.
int SecondsWithErrors(const std::string& log) {
  std::istringstream in(log);
  int n = 0;
  // Set once the column header has been seen. The lines before it are not data, and std::stoi
  // would throw on text that does not start with a number. For the same reason the rows after it
  // must run to the end of the log with a number in the last column.
  bool data = false;
  for (std::string line; std::getline(in, line);) {
    // getline cuts at the LF and leaves the CR of the log's line ends. With it still there the
    // header would not match and the count would stay 0.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "Time,Second,LBA,C2_Errors") {
      data = true;
    } else if (data && std::stoi(line.substr(line.rfind(',') + 1)) > 0) {
      ++n;
    }
  }
  return n;
}

// At 75 sectors a second, LBA 500 falls in second 6, 4500-4700 in seconds 60 to 62 and 7000 in
// second 93. The unreadable sector at 8000 has no C2 count and adds no second, which leaves five.
const std::string kDamaged =
    test::ThreeTrackDisc(R"({"lba": 500, "c2Burst": 24}, {"lba": "4500-4700", "c2Burst": 3},
    {"lba": 7000, "c2Burst": 40}, {"lba": 8000, "unreadable": true})");

TEST(ScanFiles, PicturesAreXmlWithOneMarkPerSecondWithErrors) {
#if !KESTRUNE_HAVE_EXPAT
  GTEST_SKIP() << "expat is not installed";
#endif
  struct Case {
    MenuOutcome (*entry)(AppContext&);
    const char* log;
    const char* picture;
  };
  for (const Case& c : {Case{RunC2ScanEntry, "c2_scan.csv", "c2_scan.svg"},
                        Case{RunBlerScanEntry, "bler_scan.csv", "bler_scan.svg"}}) {
    ScanSetup s(kDamaged);
    TempFolder folder;
    AppContext context{s.drive, s.toc, 'V', folder.Path(), 0, {}, {}};
    CaptureStdout out;
    (void)c.entry(context);
    std::map<std::string, int> counts;
    std::string error;
    ASSERT_TRUE(CountElements(FileBytes(folder.File(c.picture)), counts, error))
        << c.picture << ": " << error;
    // The count from the log ties the two files together: it is first checked against the known
    // faults, then the picture's marks are checked against it.
    const int seconds = SecondsWithErrors(FileBytes(folder.File(c.log)));
    EXPECT_EQ(seconds, 1 + 3 + 1) << "201 damaged sectors span three seconds";
    EXPECT_EQ(counts["rect.err"], seconds) << c.picture;
    EXPECT_EQ(counts["rect.zone"], 3);
    EXPECT_EQ(counts["line.track"], 3);
  }
  // The surface map has no per-second log to compare with, so its picture is checked by its number
  // of cells: 9,000 sectors over 600 cells, 15 a cell on average.
  ScanSetup s(kDamaged);
  TempFolder folder;
  AppContext context{s.drive, s.toc, 'V', folder.Path(), 0, {}, {}};
  CaptureStdout out;
  (void)RunSurfaceMapEntry(context);
  std::map<std::string, int> counts;
  std::string error;
  ASSERT_TRUE(CountElements(FileBytes(folder.File("surface_map.svg")), counts, error)) << error;
  EXPECT_EQ(counts["rect.cell"], 600);
}

TEST(ScanFiles, TheSummaryHoldsTheFiguresOfTheReport) {
  ScanSetup s(kDamaged);
  TempFolder folder;
  // The 4 is the read speed asked for. It comes back in the summary as askedX 4 and askedKBs 704,
  // which is 4 times 176.
  AppContext context{s.drive, s.toc, 'V', folder.Path(), 4, {}, {}};
  CaptureStdout out;
  (void)RunC2ScanEntry(context);
  const auto json = nlohmann::json::parse(FileBytes(folder.File("scan_summary.json")));
  EXPECT_EQ(json["scan"], "c2");
  EXPECT_EQ(json["drive"]["vendor"], "KESTRUNE");
  EXPECT_EQ(json["drive"]["firmware"], "1.00");
  EXPECT_EQ(json["speed"]["askedX"], 4);
  EXPECT_EQ(json["speed"]["askedKBs"], 704);
  // The speed reached depends on the drive's simulated timing, so it is only required to be above
  // 0.
  EXPECT_GT(json["speed"]["reachedKBs"].get<double>(), 0.0);
  EXPECT_EQ(json["disc"]["cddbId"].get<std::string>().size(), 8u);
  const auto& f = json["figures"];
  const std::string report = out.Plain();
  // Returns the first word after a label, up to the next blank or line end. The label must include
  // its padding blanks, or the word found would be empty. A missing label is recorded as a failure
  // and gives an empty string, so the test can go on to the other figures.
  auto printed = [&report](const std::string& label) {
    const size_t at = report.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    return at == std::string::npos
               ? std::string()
               : report.substr(at + label.size(),
                               report.find_first_of(" \n", at + label.size()) - at - label.size());
  };
  EXPECT_EQ(std::to_string(f["totalC2Errors"].get<int>()), printed("  Total C2 errors:       "));
  EXPECT_EQ(std::to_string(f["sectorsWithC2"].get<int>()), printed("  Sectors with errors:   "));
  EXPECT_EQ(std::to_string(f["readFailures"].get<int>()), printed("  Read failures:         "));
  EXPECT_EQ(std::to_string(f["longestErrorRun"].get<int>()), printed("  Longest error run:      "));
  // The screen shows two decimals, so the summary's number is rounded the same way before the
  // texts are compared.
  char avg[32];
  std::snprintf(avg, sizeof avg, "%.2f", f["avgC2PerSecond"].get<double>());
  EXPECT_EQ(avg, printed("  Avg C2 errors/second:  "));
  EXPECT_EQ(f["rating"], "BAD");
  // Of 9,000 sectors the middle zone runs from about 33 % to 66 %. LBA 4500-4700 lies near 50 %
  // and gives the 201; 500 (6 %), 7000 (78 %) and 8000 (89 %) belong to the other zones.
  EXPECT_EQ(f["zones"]["middle"]["badSectors"], 201);
  EXPECT_NE(report.find("Scan summary saved to: " + folder.File("scan_summary.json")), std::string::npos);
}

// What the screen says after a label, up to the end of its line.
std::string PrintedAfter(const std::string& screen, const std::string& label) {
  const size_t at = screen.find(label);
  // A missing label gives a text that names it, so the failed comparison shows which label was not
  // printed.
  if (at == std::string::npos) return "<no " + label + ">";
  const size_t from = at + label.size();
  return screen.substr(from, screen.find('\n', from) - from);
}

// Writes a summary value as the screen does: 0.5 becomes "0.50", 201 stays "201", and a string
// loses the quotes that dump() would put around it.
std::string Number(const nlohmann::json& value) {
  if (value.is_number_float()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value.get<double>());
    return text;
  }
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// Every scan's screen and its scan_summary.json state the same figures and the same verdict.
TEST(ScanFiles, ScreenAndSummaryAgreeForEveryScan) {
  // Bursts of C2 errors, a run of 101 unreadable sectors and a flaky sector, so that the scans
  // have both error counts and read failures to report.
  const std::string disc =
      test::ThreeTrackDisc(R"({"lba": 500, "c2Burst": 24}, {"lba": "4500-4700", "c2Burst": 3},
      {"lba": "7000-7100", "unreadable": true}, {"lba": 900, "c2": 6, "flaky": true})",
                           R"("cacheSectors": 1024)");
  struct Figure {
    const char* label;    // on the screen, up to the value
    const char* pointer;  // in the summary
  };
  struct Case {
    MenuOutcome (*entry)(AppContext&);
    const char* scan;
    std::vector<Figure> figures;
  };
  // The labels are matched with their exact blanks, and each screen aligns its columns in its own
  // way: "Total C2 errors:" is followed by 7, 6 or 2 of them. A change to a screen's layout has to
  // be repeated here.
  const Case cases[] = {
      {RunC2ScanEntry,
       "c2",
       {{"  Total C2 errors:       ", "/figures/totalC2Errors"},
        {"  Read failures:         ", "/figures/readFailures"},
        {"  Avg C2 errors/second:  ", "/figures/avgC2PerSecond"},
        {"  Longest error run:      ", "/figures/longestErrorRun"},
        {"  QUALITY RATING: ", "/figures/rating"}}},
      {RunBlerScanEntry,
       "bler",
       {{"  Total C2 errors:      ", "/figures/totalC2Errors"},
        {"  Read failures:        ", "/figures/readFailures"},
        {"  Avg C2/sec:       ", "/figures/avgC2PerSecond"},
        {"  QUALITY: ", "/figures/rating"}}},
      {RunDiscRotEntry,
       "discrot",
       {{"  Disc Rot Risk: ", "/figures/riskLevel"},
        {"  >> ", "/figures/recommendation"},
        {"  Total clusters:  ", "/figures/clusters"}}},
      {RunSurfaceMapEntry,
       "surface",
       {{"  Sectors scanned:  ", "/figures/sectorsScanned"},
        {"  Total C2 errors:  ", "/figures/totalC2Errors"},
        {"  Read failures:    ", "/figures/readFailures"},
        {"  Surface condition: ", "/figures/condition"}}},
      {RunMultiPassEntry,
       "multipass",
       {{"  Total sectors tested: ", "/figures/tested"},
        {"  Perfect matches: ", "/figures/perfect"},
        {"  Verdict: ", "/figures/verdict"}}},
  };
  for (const Case& c : cases) {
    ScanSetup s(disc);
    TempFolder folder;
    AppContext context{s.drive, s.toc, 'V', folder.Path(), 0, {}, {}};
    // Standard input holds one line, 3, for an entry that asks a question. It is set up for every
    // case, so the loop needs no exception.
    test::FeedStdin passes("3\n");
    CaptureStdout out;
    (void)c.entry(context);
    const std::string screen = out.Plain();
    // With exceptions switched off, a missing or broken summary gives a discarded value, and the
    // ASSERT below can name the scan it belongs to.
    const auto json = nlohmann::json::parse(FileBytes(folder.File("scan_summary.json")), nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << c.scan;
    EXPECT_EQ(json["scan"], c.scan);
    for (const Figure& f : c.figures) {
      // at() throws when the figure is missing, so a renamed key fails the test instead of
      // comparing as null.
      const nlohmann::json& value = json.at(nlohmann::json::json_pointer(f.pointer));
      std::string printed = PrintedAfter(screen, f.label);
      // A number is the first word of its line; a text (a verdict, a recommendation) the whole line.
      if (!value.is_string()) printed = printed.substr(0, printed.find(' '));
      EXPECT_EQ(printed, Number(value)) << c.scan << ": " << f.label;
    }
    // Not every summary need have this key, and operator[] on a const object must not be given a
    // missing one. The check looks for the opposite mark: when redBookPass is true, "[FAIL]" may
    // not appear on the screen.
    if (json["figures"].contains("redBookPass")) {
      EXPECT_EQ(screen.find(json["figures"]["redBookPass"].get<bool>() ? "[FAIL]" : "[PASS]"),
                std::string::npos)
          << c.scan;
    }
  }
}

}  // namespace
}  // namespace kestrune::app
