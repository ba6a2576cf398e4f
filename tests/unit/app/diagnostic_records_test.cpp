// The drive tests of entries 12, 14, 15 and 16: one record each, whose screen report and JSON file
// state the same figures; and one C2 probe, at audio sectors, for every test and scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "../diagnostics/diagnostics_setup.hpp"
#include "app/c2_validation_report.hpp"
#include "app/capabilities_report.hpp"
#include "app/seek_time_report.hpp"
#include "app/speed_comparison_report.hpp"
#include "diagnostics/capabilities_check.hpp"
#include "diagnostics/lead_areas.hpp"
#include "scans/c2_scan.hpp"
#include "support/paths.hpp"
#include "ui/pager.hpp"

namespace kestrune::test {
namespace {

using Json = nlohmann::json;

// Reads in binary mode so that line ends arrive as they are on disk. A file that cannot be opened
// gives an empty string and no exception, which is what Record checks for before it parses.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder under the system's temporary one, removed with everything in it when the object is
// destroyed. A record must therefore be read while its ReportsFolder still lives. The random
// number in the name keeps two test processes apart when they run at the same time.
class ReportsFolder {
 public:
  ReportsFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("kestrune-diagnostics-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path_);
  }
  ~ReportsFolder() {
    // The error_code overload reports a failed removal instead of throwing. An exception leaving a
    // destructor would terminate the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Path() const { return path_.string(); }
  Json Record(const char* name) const {
    const std::string text = FileText((path_ / name).string());
    EXPECT_FALSE(text.empty()) << name;
    // With exceptions switched off, malformed text yields a discarded value. That value is not an
    // object, so the is_object() assertion at the head of each screen-and-JSON test stops there
    // and prints the screen.
    return Json::parse(text, nullptr, false);
  }

 private:
  std::filesystem::path path_;
};

// A disc with damage at every speed, damage only above 10x, and an unreadable sector.
constexpr const char* kDamagedDisc =
    R"({"disc": {"sessions": [{"tracks": [{"length": 12000}, {"length": 8000}]}]},
    "faults": [{"lba": "4000-4400", "c2": 6}, {"lba": "14000-14200", "c2": 9, "aboveSpeed": 10},
               {"lba": 18000, "unreadable": true}]})";

// Both halves are copies, so they stay valid after RunEntry has destroyed the capture and the
// folder they came from.
struct EntryRun {
  std::string screen;
  Json record;
};

// Runs one menu entry against the virtual drive with a fresh report folder, then returns what it
// printed and the JSON it saved. The folder is local: the record has to be parsed before the
// return, because the file is deleted on the way out.
EntryRun RunEntry(DiagnosticsSetup& setup, app::MenuOutcome (*entry)(app::AppContext&), const char* file) {
  ReportsFolder folder;
  app::AppContext context{setup.drive, setup.toc, 'V', folder.Path(), 0, {}, {}};
  EntryRun run;
  {
    // The capture has its own block, so it is over before Record runs and can report an empty
    // file.
    CaptureStdout out;
    (void)entry(context);
    run.screen = out.Plain();
  }
  run.record = folder.Record(file);
  return run;
}

// A plain substring search. An expected line that ends in "\n" is pinned to its end, while one
// without it leaves the rest of the screen line open.
bool Says(const std::string& screen, const std::string& line) {
  return screen.find(line) != std::string::npos;
}

// The expected screen lines are built from the figures in the JSON, not from fixed numbers. A
// figure that changes in both places passes, and one that differs between them fails.
TEST(DiagnosticRecords, SpeedComparisonScreenAndJsonAgree) {
  DiagnosticsSetup setup(kDamagedDisc);
  ASSERT_TRUE(setup.ok);
  const EntryRun run = RunEntry(setup, app::RunSpeedComparisonEntry, app::kSpeedComparisonJsonName);
  const Json& j = run.record;
  // This must be an ASSERT: the lookups below use the const operator[], which cannot add a missing
  // key and throws on a value that is no object.
  ASSERT_TRUE(j.is_object()) << run.screen;
  EXPECT_EQ(j["diagnostic"], "speed_comparison");
  EXPECT_EQ(j["outcome"], "done");
  const Json& f = j["figures"];
  EXPECT_TRUE(
      Says(run.screen, "  Sectors tested:       " + std::to_string(f["sectorsTested"].get<int>()) + "\n"));
  EXPECT_TRUE(Says(run.screen,
                   "  Low speed  (4x)  C2:  " + std::to_string(f["lowSpeed"]["c2Errors"].get<int>()) + " (+" +
                       std::to_string(f["lowSpeed"]["readFailures"].get<int>()) + " read failures)\n"));
  EXPECT_TRUE(
      Says(run.screen, "  High speed (24x) C2:  " + std::to_string(f["highSpeed"]["c2Errors"].get<int>())));
  // The damage at 14000-14200 starts above 10x, so the 24x pass meets it and the 4x pass does not.
  // The damage at 4000-4400 counts at both speeds, hence a comparison and not a zero at 4x.
  EXPECT_GT(f["highSpeed"]["c2Errors"].get<int>(), f["lowSpeed"]["c2Errors"].get<int>());
  // The percentage is rounded to one decimal here, as on the screen, because the JSON number may
  // carry more digits.
  EXPECT_TRUE(
      Says(run.screen, "  Inconsistent sectors: " + std::to_string(f["inconsistentSectors"].get<int>()) +
                           " (" + diagnostics::Fixed(f["inconsistentPercent"].get<double>(), 1) + "%)\n"));
  EXPECT_TRUE(Says(run.screen,
                   "  Error ratio (24x/4x): " + diagnostics::Fixed(f["errorRatio"].get<double>(), 1) + "x"));
  EXPECT_TRUE(Says(run.screen, "  Measured speed at 24x: " +
                                   diagnostics::Fixed(f["measuredSpeed"]["at24x"].get<double>(), 1) + "x\n"));
  EXPECT_TRUE(Says(run.screen, "  Optimal rip speed: " + j["verdict"]["ripSpeed"].get<std::string>() +
                                   "\n  " + j["verdict"]["explanation"].get<std::string>() + "\n"));
  // The sectors named are those that showed anything, the unreadable one among them.
  bool unreadable = false;
  // LBA 18000 is unreadable at every speed. Its 4x count is -1, which keeps a failed read apart
  // from a sector read with 0 errors.
  for (const Json& s : j["sectors"]) unreadable = unreadable || (s["lba"] == 18000 && s["c2At4x"] == -1);
  EXPECT_TRUE(unreadable);
  EXPECT_TRUE(Says(run.screen, "Speed comparison record saved to: "));
}

TEST(DiagnosticRecords, SeekTimesScreenAndJsonAgree) {
  DiagnosticsSetup setup(kDamagedDisc);
  ASSERT_TRUE(setup.ok);
  const EntryRun run = RunEntry(setup, app::RunSeekTimeEntry, app::kSeekTimesJsonName);
  const Json& j = run.record;
  ASSERT_TRUE(j.is_object()) << run.screen;
  EXPECT_EQ(j["outcome"], "done");
  const Json& f = j["figures"];
  // The counts are fixed by the test plan, not by the disc: 110 seeks over 11 positions, which
  // averages ten for each position.
  EXPECT_EQ(f["testsPerformed"], 110);
  EXPECT_EQ(j["seeks"].size(), 110u);
  EXPECT_EQ(j["positions"].size(), 11u);
  EXPECT_TRUE(Says(run.screen, "  Tests performed:  110\n"));
  EXPECT_TRUE(Says(run.screen, "  Average seek:     " + diagnostics::Fixed(f["averageMs"].get<double>(), 1) +
                                   " ms  (" + j["verdict"]["average"].get<std::string>() + ")\n"));
  EXPECT_TRUE(Says(run.screen,
                   "  Maximum seek:     " + diagnostics::Fixed(f["maximumMs"].get<double>(), 1) + " ms\n"));
  EXPECT_TRUE(
      Says(run.screen, "  Abnormal cutoff:  " + diagnostics::Fixed(f["abnormalCutoffMs"].get<double>(), 1)));
  // The abnormal seeks are counted again from the flags in the list, so the summary figure is
  // checked against the single seeks as well as against the screen. No seek has to be abnormal: at
  // zero the screen line reads "None" instead of a number.
  size_t abnormal = 0;
  for (const Json& s : j["seeks"]) abnormal += s["abnormal"].get<bool>() ? 1 : 0;
  EXPECT_EQ(f["abnormalSeeks"], abnormal);
  EXPECT_TRUE(Says(run.screen, abnormal > 0 ? "  Abnormal seeks:   " + std::to_string(abnormal) + " ("
                                            : std::string("  Abnormal seeks:   None")));
  EXPECT_TRUE(Says(run.screen, "Seek time analysis complete.\n"));
}

// Track 1 covers LBA 0 to 11999, so its middle is 11999 / 2 = 5999 rounded down, exactly where the
// fault lies. Move the track length and the fault together, or the tested sector misses the damage
// and passes.
TEST(DiagnosticRecords, C2ValidationScreenAndJsonAgree) {
  // The middle of track 1 (LBA 5999) has C2 errors only above 10x: the drive looks inconsistent.
  DiagnosticsSetup setup(R"({"disc": {"sessions": [{"tracks": [{"length": 12000}, {"length": 8000}]}]},
      "faults": [{"lba": 5999, "c2": 9, "aboveSpeed": 10}]})");
  ASSERT_TRUE(setup.ok);
  const EntryRun run = RunEntry(setup, app::RunC2ValidationEntry, app::kC2ValidationJsonName);
  const Json& j = run.record;
  ASSERT_TRUE(j.is_object()) << run.screen;
  EXPECT_EQ(j["outcome"], "done");
  EXPECT_EQ(j["verdict"], "failed");
  EXPECT_EQ(j["figures"]["sectorsPassed"], 1);
  EXPECT_TRUE(Says(run.screen, "C2 Validation: FAILED (1/2 sectors passed)\n"));
  ASSERT_EQ(j["sectors"].size(), 2u);
  // The expected sentence goes through the same ui::Wrapped call with the same indent of 4, so the
  // line break falls in the same place however long the numbers are.
  for (const Json& s : j["sectors"])
    // The line is wrapped at 80 columns, its continuation indented under the LBA.
    EXPECT_TRUE(
        Says(run.screen, ui::Wrapped("  LBA " + std::to_string(s["lba"].get<uint32_t>()) + ": " +
                                         (s["passed"].get<bool>() ? "the same C2 errors at every speed"
                                                                  : "the C2 errors differ between speeds") +
                                         " (" + std::to_string(s["referenceC2"].get<int>()) +
                                         " C2 errors in the first read, " +
                                         std::to_string(s["speedsRead"].get<int>()) + " speeds read)",
                                     4)));
  EXPECT_FALSE(Says(run.screen, "Testing LBA: ")) << "a line printed into the progress line";
  // The first sector is the damaged one of track 1. It was read at three speeds, so its failure
  // rests on a comparison between reads and not on a single one.
  EXPECT_EQ(j["sectors"][0]["passed"], false);
  EXPECT_EQ(j["sectors"][0]["speedsRead"], 3);
}

// The fixture's drive does not report C2, which gives the rating something to mark down and the
// screen a "NO" to show.
TEST(DiagnosticRecords, CapabilitiesScreenAndJsonAgree) {
  DiagnosticsSetup setup(FileText(FixturePath("no-c2-drive.json")));
  ASSERT_TRUE(setup.ok);
  const EntryRun run = RunEntry(setup, app::RunDriveCapabilitiesEntry, app::kCapabilitiesJsonName);
  const Json& j = run.record;
  ASSERT_TRUE(j.is_object()) << run.screen;
  EXPECT_EQ(j["outcome"], "done");
  const Json& v = j["verdict"];
  EXPECT_TRUE(Says(run.screen, "  Score: " + std::to_string(v["score"].get<int>()) +
                                   "/100  Grade: " + v["grade"].get<std::string>() + "\n  " +
                                   v["gradeText"].get<std::string>()));
  // The item points must add up to the score. A rating rule that changed the score without listing
  // an item would fail here, and each item's text must also appear on the screen.
  int sum = 0;
  for (const Json& item : v["items"]) {
    sum += item["points"].get<int>();
    EXPECT_TRUE(Says(run.screen, item["text"].get<std::string>() + "\n")) << item;
  }
  EXPECT_EQ(sum, v["score"].get<int>());
  EXPECT_EQ(j["capabilities"]["c2ErrorReporting"], false);
  EXPECT_TRUE(Says(run.screen, "  C2 Error Reporting:    NO\n"));
  EXPECT_TRUE(
      Says(run.screen, "  Vendor:          " + j["identification"]["vendor"].get<std::string>() + "\n"));
  EXPECT_EQ(j["drive"]["vendor"], j["identification"]["vendor"]);
}

// A drive that reports C2, with a disc whose LBA 0 is a data sector or an unreadable one: every
// test and scan finds its C2 reporting, and capability detection rates it in full.
TEST(DiagnosticRecords, OneC2ProbeAtAudioSectorsForEveryCaller) {
  for (const char* fixture : {"data-track-first.json", "first-sector-unreadable.json"}) {
    DiagnosticsSetup setup(FileText(FixturePath(fixture)));
    ASSERT_TRUE(setup.ok) << fixture;
    const diagnostics::CapabilitiesResult caps = diagnostics::CheckDriveCapabilities(setup.drive);
    EXPECT_TRUE(caps.caps.c2ErrorReporting) << fixture;
    EXPECT_TRUE(caps.caps.rawRead) << fixture;
    EXPECT_EQ(caps.rating.score, 95) << fixture;
    EXPECT_EQ(caps.rating.grade, "A+") << fixture;

    EXPECT_EQ(diagnostics::RunC2Validation(setup.drive, setup.toc, {}, {}).stop,
              diagnostics::C2ValidationStop::None)
        << fixture;
    EXPECT_EQ(diagnostics::CompareReadSpeeds(setup.drive, setup.toc, {}, {}).outcome, disc::Outcome::Done)
        << fixture;
    // The capture starts here because the lead area check and the scan are the calls whose printed
    // text matters: the message about missing C2 support must not appear in it.
    CaptureStdout out;
    // The check may stop for another reason on these discs. What is ruled out is that it stops
    // because it found no C2 reporting.
    EXPECT_NE(diagnostics::CheckLeadAreas(setup.drive, setup.toc, 0, {}, {}).failure,
              diagnostics::LeadFailure::NoC2)
        << fixture;
    const scans::C2ScanRecord record = scans::RunC2ErrorScan(setup.drive, setup.toc, 0, {});
    EXPECT_TRUE(record.ending.Done()) << fixture;
    EXPECT_EQ(out.Plain().find("C2 support required"), std::string::npos) << fixture;
  }
}

}  // namespace
}  // namespace kestrune::test
