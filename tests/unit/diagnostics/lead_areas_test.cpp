/*
 * Checks the scan of the disc's inner and outer edges, where the regions that can be read depend
 * on the drive's overread abilities. A table of drives and faults is run through the scan and its
 * screen report, and the journal then confirms that the sectors the report claims were really
 * requested. Other tests feed a hand-made result to the report, or go through the menu entry and
 * compare the printed lines with the JSON record. The common rule is that an area which was not
 * read may not be presented as healthy.
 */
#include "diagnostics/lead_areas.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/lead_area_report.hpp"
#include "diagnostics_setup.hpp"

namespace kestrune::test {
namespace {

using diagnostics::LeadAreaResult;
using diagnostics::LeadVerdict;

// Both arguments are pasted into the JSON as they are: drive is a list of members without braces,
// faults a list of objects without brackets. Either may be empty, which leaves the drive at its
// defaults or the disc undamaged.
std::string Disc(const std::string& drive, const std::string& faults, int length = 3000) {
  return R"({"drive": {)" + drive + R"(}, "disc": {"sessions": [{"tracks": [{"length": )" +
         std::to_string(length) + R"(}]}]}, "faults": [)" + faults + "]}";
}

// The line of the text that holds label, from the label on ("" when there is none).
std::string LineOf(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return "";
  // On a last line without a newline find gives npos, and substr then cuts the oversized length at
  // the end of the text.
  return text.substr(at, text.find('\n', at) - at);
}

struct LeadRun {
  LeadAreaResult result;
  std::string text;  // the screen report
};

LeadRun Check(DiagnosticsSetup& setup, int32_t speedX, const disc::CancelCheck& cancelled = {}) {
  LeadRun run;
  run.result = diagnostics::CheckLeadAreas(setup.drive, setup.toc, speedX, {}, cancelled);
  // The scan is already over when capturing starts, so its own output cannot mix with the report
  // that LineOf searches.
  CaptureStdout out;
  app::PrintLeadAreaReport(run.result);
  run.text = out.Plain();
  return run;
}

TEST(LeadAreas, SaysWhichRangesWereReadAndNeverCallsUnreadAreasIntact) {
  struct Region {
    const char* label;
    const char* figures;  // what follows the padded label
  };
  struct Case {
    const char* name;
    const char* drive;
    const char* faults;
    LeadVerdict verdict;
    // Need not list all regions of the report; only those named here have their figures compared.
    std::vector<Region> regions;
    const char* closing;
  };
  // With 3000 sectors, the end region starts at 3000 - 150 = 2850 and the lead-out at 3000. Errors
  // are counted in sectors, not in C2 pointers: one sector with "c2": 3 gives "1 errors", while
  // the range "-20--19", which is -20 to -19, gives 2. Unreadable sectors are counted apart and
  // lower the number read, as in 140 of 150.
  const Case cases[] = {
      {"the default drive reads into the lead-out",
       "",
       "",
       LeadVerdict::Clean,
       {{"Program area start (LBA 0-149):", "150 of 150 sectors read, 0 errors  [OK]"},
        {"Program area end (LBA 2850-2999):", "150 of 150 sectors read, 0 errors  [OK]"},
        {"Lead-out (LBA 3000-3149):", "150 of 150 sectors read, 0 errors  [OK]"}},
       "All 450 sectors read were free of errors (LBA 0-149, LBA 2850-2999 and LBA\n"
       "  3000-3149).\n"  // wrapped at 80 columns
       "  Not read: the lead-in itself."},
      {"a drive that reads before LBA 0 but not past the last track",
       R"("overreadLeadIn": true, "overreadLeadOut": false)",
       "",
       LeadVerdict::Clean,
       {{"Before track 1 (LBA -150 to -1):", "150 of 150 sectors read, 0 errors  [OK]"},
        {"Program area end (LBA 2850-2999):", "150 of 150 sectors read, 0 errors  [OK]"}},
       "All 300 sectors read were free of errors (LBA -150 to -1 and LBA 2850-2999).\n"
       "  Not read: the lead-in and the lead-out themselves."},
      {"C2 before track 1",
       R"("overreadLeadIn": true)",
       R"({"lba": "-20--19", "c2": 1})",
       LeadVerdict::Damaged,
       {{"Before track 1 (LBA -150 to -1):",
         "150 of 150 sectors read, 2 errors  [WARN - TOC area may be degraded]"}},
       "Note: Lead area errors can cause disc recognition problems"},
      {"C2 at the inner edge",
       "",
       R"({"lba": 5, "c2": 3})",
       LeadVerdict::Damaged,
       {{"Program area start (LBA 0-149):",
         "150 of 150 sectors read, 1 errors  [WARN - TOC area may be degraded]"}},
       "Note: Lead area errors"},
      {"damage in the lead-out itself",
       "",
       R"({"lba": "3010-3019", "unreadable": true})",
       LeadVerdict::Damaged,
       {{"Program area end (LBA 2850-2999):", "150 of 150 sectors read, 0 errors  [OK]"},
        {"Lead-out (LBA 3000-3149):",
         "140 of 150 sectors read, 0 errors, 10 unreadable  [WARN - outer edge damage]"}},
       "Note: Lead area errors"},
  };
  for (const Case& c : cases) {
    DiagnosticsSetup setup(Disc(c.drive, c.faults));
    ASSERT_TRUE(setup.ok) << c.name;
    const LeadRun run = Check(setup, 4);
    EXPECT_EQ(run.result.outcome, disc::Outcome::Done) << c.name;
    EXPECT_EQ(run.result.Verdict(), c.verdict) << c.name;
    for (const Region& r : c.regions) {
      const std::string line = LineOf(run.text, r.label);
      ASSERT_FALSE(line.empty()) << c.name << ": " << r.label << "\n" << run.text;
      // The report pads its labels, so the figures begin 38 characters after the start of the
      // label, where LineOf starts the line. A change to that padding must be matched here.
      EXPECT_EQ(line.substr(38), r.figures) << c.name << ": " << line;
    }
    EXPECT_NE(run.text.find(c.closing), std::string::npos) << c.name << "\n" << run.text;
    // The word itself is banned from the report, whatever the verdict, because part of the lead
    // areas stays unread in each of these cases.
    EXPECT_EQ(run.text.find("intact"), std::string::npos) << c.name;
    // Every sector of the regions the report names was asked of the drive.
    std::set<int64_t> asked;
    for (const emu::JournalEntry& e : setup.Journal()) {
      // Only the first LBA of a command goes in, so the check below passes only if each sector was
      // requested by a command starting at it.
      if (e.opcode == 0xBE) asked.insert(e.lba);
    }
    for (const diagnostics::LeadRegion& r : run.result.regions) {
      for (int64_t lba = r.first; lba <= r.last; ++lba)
        EXPECT_TRUE(asked.count(lba)) << c.name << " LBA " << lba;
    }
    // The scan ran at 4x, so a final request for the maximum shows that the limit was lifted
    // again.
    EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu) << c.name;
  }
}

TEST(LeadAreas, RegionsNeverOverlapOnAShortDisc) {
  DiagnosticsSetup setup(Disc("", "", 200));
  ASSERT_TRUE(setup.ok);
  const LeadRun run = Check(setup, 0);
  ASSERT_GE(run.result.regions.size(), 2u);
  const diagnostics::LeadRegion& end = run.result.regions[1];
  EXPECT_EQ(end.kind, diagnostics::LeadRegionKind::ProgramEnd);
  // A full end region would be 50-199 and share sectors 50-149 with the start region. It is cut to
  // begin at 150, which leaves 50 sectors.
  EXPECT_EQ(end.first, 150);
  EXPECT_EQ(end.last, 199);
  EXPECT_EQ(end.read, 50);
  EXPECT_NE(LineOf(run.text, "Program area end (LBA 150-199):").find("50 of 50 sectors read"),
            std::string::npos);
}

TEST(LeadAreas, ARegionNothingOfWhichIsReadableIsUnknownNotHealthy) {
  LeadAreaResult r;
  r.regions.push_back({diagnostics::LeadRegionKind::ProgramStart, 0, 149, 150});
  // The count of sectors read is left out here and so stays at zero, while the region above was
  // read in full. One wholly unread region is enough to turn the verdict to Unknown.
  r.regions.push_back({diagnostics::LeadRegionKind::ProgramEnd, 2850, 2999});
  EXPECT_EQ(r.Verdict(), LeadVerdict::Unknown);
  CaptureStdout out;
  app::PrintLeadAreaReport(r);
  EXPECT_NE(out.Plain().find("0 of 150 sectors read, 0 errors  [SKIP - no sectors readable]"),
            std::string::npos);
  EXPECT_NE(out.Plain().find("A region could not be read"), std::string::npos);
  // The clean first region must not bring the reassuring sentence back into the report.
  EXPECT_EQ(out.Plain().find("free of errors"), std::string::npos);
}

TEST(LeadAreas, EntryPrintsAndRecordsTheSameRegions) {
  // LBA 2990 lies in the end region 2850-2999, which makes the verdict "damaged" although the
  // other two regions are clean.
  DiagnosticsSetup setup(Disc("", R"({"lba": 2990, "c2": 2})"));
  ASSERT_TRUE(setup.ok);
  ReportsFolder folder;
  app::AppContext context = setup.Context(4, folder.Path());
  CaptureStdout out;
  (void)app::RunLeadAreaEntry(context);
  const std::string text = out.Plain();
  EXPECT_NE(text.find("  Scanning the lead-out (LBA 3000-3149)..."), std::string::npos) << text;
  const nlohmann::json j = folder.Json(app::kLeadAreasJsonName);
  ASSERT_TRUE(j.is_object()) << text;
  EXPECT_EQ(j["outcome"], "done");
  EXPECT_EQ(j["verdict"], "damaged");
  EXPECT_EQ(j["figures"]["regions"].size(), 3u);
  int32_t read = 0;
  for (const nlohmann::json& r : j["figures"]["regions"]) {
    const std::string range = r["firstLba"].get<int>() < 0
                                  ? ""
                                  : "LBA " + std::to_string(r["firstLba"].get<int>()) + "-" +
                                        std::to_string(r["lastLba"].get<int>());
    // The "):" ties the search to the line with the figures. The progress line for the same range
    // ends in ")..." and would otherwise be found first.
    const std::string line = LineOf(text, range + "):");
    ASSERT_FALSE(line.empty()) << range;
    EXPECT_NE(
        line.find(std::to_string(r["read"].get<int>()) + " of " + std::to_string(r["sectors"].get<int>()) +
                  " sectors read, " + std::to_string(r["c2Errors"].get<int>()) + " errors"),
        std::string::npos)
        << line;
    EXPECT_NE(line.find("[" + r["status"].get<std::string>() + "]"), std::string::npos) << line;
    read += r["read"].get<int>();
  }
  // The total in the record must equal the sum over its regions, so no sector is counted twice or
  // left out.
  EXPECT_EQ(j["figures"]["sectorsRead"], read);
  // The screen sentence is built here from the recorded phrase, so the two outputs cannot drift
  // apart unnoticed.
  EXPECT_NE(text.find("  Not read: " + j["figures"]["notRead"].get<std::string>() + "."), std::string::npos);
}

TEST(LeadAreas, DriveWithoutC2SaysSoAndReadsNothingMore) {
  DiagnosticsSetup setup(Disc(R"("c2": [])", ""));
  ASSERT_TRUE(setup.ok);
  ReportsFolder folder;
  app::AppContext context = setup.Context(4, folder.Path());
  CaptureStdout out;
  (void)app::RunLeadAreaEntry(context);
  EXPECT_NE(out.Plain().find("ERROR: C2 support required."), std::string::npos);
  // No SET CD SPEED at all means the entry gave up before touching the drive's speed, so there was
  // nothing to restore.
  EXPECT_EQ(setup.Count(0xBB), 0u);
  // Json gives null for a file that is absent, so a refused run must not leave a record that looks
  // like a result.
  EXPECT_TRUE(folder.Json(app::kLeadAreasJsonName).is_null());
}

TEST(LeadAreas, CancelStopsWithoutReportAndRestoresTheSpeed) {
  DiagnosticsSetup setup(Disc(R"("overreadLeadIn": true)", ""));
  ASSERT_TRUE(setup.ok);
  // The stop comes at the 200th question, so the scan has to be well under way before it can end
  // as cancelled.
  const LeadAreaResult result = diagnostics::CheckLeadAreas(setup.drive, setup.toc, 4, {}, CancelAt(200));
  EXPECT_EQ(result.outcome, disc::Outcome::Cancelled);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
}

}  // namespace
}  // namespace kestrune::test
