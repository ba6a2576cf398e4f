/*
 * Tests the scan of the two ends of a disc for C2 errors and unreadable sectors. A table of
 * virtual discs puts damage in one region at a time and compares the return value, the report
 * lines and the final speed. Further tests cover a disc too short for two full regions, a report
 * made from a hand-filled result, a drive without C2 and a cancelled scan. Which sectors form the
 * inner region depends on whether the drive can read before LBA 0.
 */
#include "diagnostics/lead_areas.hpp"

#include <gtest/gtest.h>

#include <string>

#include "diagnostics_setup.hpp"

namespace kestrune::test {
namespace {

// The overread flag picks the inner region: LBA -150 to -1 when it is true, LBA 0-149 when it is
// false. An empty c2 list describes a drive without C2.
std::string Disc(bool overread, const std::string& faults,
                 const std::string& c2 = R"(["pointers", "block"])") {
  return R"({"drive": {"overreadLeadIn": )" + std::string(overread ? "true" : "false") + R"(, "c2": )" + c2 +
         R"(}, "disc": {"sessions": [{"tracks": [{"length": 3000}]}]}, "faults": [)" + faults + "]}";
}

// Both lines are searched as substrings of the whole output, so they fix a region only where the
// wording names it.
struct LeadCase {
  const char* name;
  bool overread;
  const char* faults;
  bool verdict;
  const char* leadInLine;
  const char* leadOutLine;
};

TEST(LeadAreas, OverreadAndDamageInEachRegion) {
  // The outer region is LBA 2850-2999. Errors are counted in sectors, not bits: three C2 bits at
  // LBA 5 are one error, and one bit in each of two sectors is two. Unreadable sectors are taken
  // off the read count, so 10 bad ones leave 140.
  const LeadCase cases[] = {
      {"clean, overread", true, "", true,
       "  Lead-in  (LBA -150 to -1):        150 sectors read, 0 errors  [OK]",
       "  Lead-out (last 150 sectors):   150 sectors read, 0 errors  [OK]"},
      {"clean, no overread", false, "", true,
       "  Lead-in  (pregap LBA 0-149):      150 sectors read, 0 errors  [OK]",
       "150 sectors read, 0 errors  [OK]"},
      {"C2 in the lead-in", true, R"({"lba": "-20--19", "c2": 1})", false,
       "150 sectors read, 2 errors  [WARN - TOC area may be degraded]", "150 sectors read, 0 errors  [OK]"},
      {"C2 at the inner edge", false, R"({"lba": 5, "c2": 3})", false,
       "150 sectors read, 1 errors  [WARN - TOC area may be degraded]", "[OK]"},
      {"unreadable at the outer edge", false, R"({"lba": "2990-2999", "unreadable": true})", false,
       "150 sectors read, 0 errors  [OK]",
       "140 sectors read, 0 errors, 10 unreadable  [WARN - outer edge damage]"},
      {"a whole region unreadable", true, R"({"lba": "2850-2999", "unreadable": true})", false, "[OK]",
       "0 sectors read, 0 errors, 150 unreadable  [WARN - outer edge damage]"},
  };
  for (const LeadCase& c : cases) {
    DiagnosticsSetup setup(Disc(c.overread, c.faults));
    ASSERT_TRUE(setup.ok) << c.name;
    CaptureStdout out;
    EXPECT_EQ(diagnostics::CheckLeadAreas(setup.drive, setup.toc, 4, {}), c.verdict) << c.name;
    const std::string text = out.Plain();
    EXPECT_NE(text.find(c.leadInLine), std::string::npos) << c.name << "\n" << text;
    EXPECT_NE(text.find(c.leadOutLine), std::string::npos) << c.name << "\n" << text;
    // The closing statement must appear exactly when the function returns true.
    EXPECT_EQ(text.find("Lead areas are intact") != std::string::npos, c.verdict) << c.name;
    EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu) << c.name;
  }
}

TEST(LeadAreas, RegionsNeverOverlapOnAShortDisc) {
  DiagnosticsSetup setup(R"({"disc": {"sessions": [{"tracks": [{"length": 200}]}]}})");
  ASSERT_TRUE(setup.ok);
  CaptureStdout out;
  diagnostics::LeadAreaResult result;
  EXPECT_TRUE(diagnostics::CheckLeadAreas(setup.drive, setup.toc, 0, {}, &result));
  // The last 150 of 200 sectors would start at LBA 50 and overlap LBA 0-149. The region is cut to
  // begin at 150, which leaves 50 sectors.
  EXPECT_EQ(result.leadOut.first, 150);
  EXPECT_EQ(result.leadOut.last, 199);
  EXPECT_EQ(result.leadOut.read, 50);
  EXPECT_NE(out.Plain().find("  Scanning lead-out area (LBA 150-199)..."), std::string::npos);
}

// Only the inner region is filled in; the outer one keeps its defaults. A region with nothing read
// and nothing counted as unreadable is a skip, unlike the table's case of 150 unreadable sectors,
// which is a warning. Neither may pass as healthy.
TEST(LeadAreas, NothingReadableIsSkipAndNotHealthy) {
  diagnostics::LeadAreaResult r;
  r.overread = false;
  r.leadIn.read = 150;
  CaptureStdout out;
  EXPECT_FALSE(diagnostics::PrintLeadAreaReport(r));
  EXPECT_NE(out.Plain().find("0 sectors read, 0 errors  [SKIP - no sectors readable]"), std::string::npos);
  EXPECT_EQ(out.Plain().find("Lead areas are intact"), std::string::npos);
}

TEST(LeadAreas, DriveWithoutC2SaysSoAndReadsNothingMore) {
  DiagnosticsSetup setup(Disc(true, "", "[]"));
  ASSERT_TRUE(setup.ok);
  CaptureStdout out;
  EXPECT_FALSE(diagnostics::CheckLeadAreas(setup.drive, setup.toc, 4, {}));
  EXPECT_NE(out.Plain().find("ERROR: C2 support required."), std::string::npos);
  // The refusal comes before any speed change, so there is no speed to restore.
  EXPECT_EQ(setup.Count(0xBB), 0u);
}

TEST(LeadAreas, CancelStopsWithoutReportAndRestoresTheSpeed) {
  DiagnosticsSetup setup(Disc(true, ""));
  ASSERT_TRUE(setup.ok);
  CaptureStdout out;
  // The two regions have 300 sectors together, so with one question per sector the 200th falls in
  // the second region, after the first has been completed.
  EXPECT_FALSE(diagnostics::CheckLeadAreas(setup.drive, setup.toc, 4, CancelAt(200)));
  EXPECT_EQ(out.Plain().find("--- Lead Area Results ---"), std::string::npos);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
}

}  // namespace
}  // namespace kestrune::test
