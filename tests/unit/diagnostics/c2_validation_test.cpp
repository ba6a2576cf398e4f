/*
 * Runs the C2 validation against virtual discs whose damage is known beforehand. Most tests load a
 * disc from JSON, validate it as a whole or at one LBA, and then compare the result with the
 * planted faults. The drive's journal supplies the second half of the evidence: which sectors were
 * read, at what speed, and which speed was asked for last. Whole-disc runs are also rendered to
 * text, so the record and the screen report are checked together.
 */
#include "diagnostics/c2_validation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/c2_validation_report.hpp"
#include "diagnostics_setup.hpp"

namespace kestrune::test {
namespace {

// The quarter is an integer division, so 20 allows 20/4 + 2 = 7 differing, 3 allows 0 + 2 = 2 and
// 4 allows 1 + 2 = 3. The added two keeps a clean reference of 0 from failing on one or two stray
// differences.
TEST(C2Validation, ToleranceIsAQuarterOfTheReferencePlusTwo) {
  struct Case {
    int32_t reference, differing;
    bool agree;
  };
  const Case cases[] = {{20, 7, true}, {20, 8, false}, {0, 2, true}, {0, 3, false},
                        {3, 2, true},  {4, 3, true},   {4, 4, false}};
  for (const Case& c : cases)
    EXPECT_EQ(diagnostics::C2PatternsAgree(c.reference, c.differing), c.agree)
        << c.reference << "/" << c.differing;
}

// Four tracks of 3000 sectors each, cut off inside the open faults array. A test must append its
// faults, if it has any, and then the closing "]}", or the JSON does not parse.
constexpr const char* kThreeTracks = R"({"disc": {"sessions": [{"tracks": [
    {"length": 3000}, {"length": 3000}, {"length": 3000}, {"length": 3000}]}]}, "faults": [)";

// The record of a run and the screen verdict rendered from it.
struct ValidationRun {
  diagnostics::C2ValidationResult result;
  std::string text;
};

ValidationRun Validate(DiagnosticsSetup& setup, const disc::CancelCheck& cancelled = {}) {
  ValidationRun run;
  run.result = diagnostics::RunC2Validation(setup.drive, setup.toc, {}, cancelled);
  // Capturing starts after the validation has finished, so the text holds the report and nothing
  // printed during the run.
  CaptureStdout out;
  app::PrintC2ValidationReport(run.result);
  run.text = out.Plain();
  return run;
}

size_t ReadsBetweenSpeedChanges(const DiagnosticsSetup& setup) {
  size_t reads = 0;
  // Adds one for each READ CD (0xBE) or READ CD-DA (0xD8) in the whole journal, whatever speed was
  // in force.
  for (const emu::JournalEntry& e : setup.Journal()) reads += e.opcode == 0xBE || e.opcode == 0xD8;
  return reads;
}

TEST(C2Validation, CleanDiscPassesAndSaysWhatItProves) {
  DiagnosticsSetup setup(std::string(kThreeTracks) + "]}");
  ASSERT_TRUE(setup.ok);
  const ValidationRun run = Validate(setup);
  EXPECT_TRUE(run.result.Passed());
  const auto& checks = run.result.checks;
  ASSERT_EQ(checks.size(), 3u);  // the first three of four tracks
  // The middle of the first track: it covers 0-2999, and 2999 / 2 rounds down to 1499. The third
  // track starts at 6000, which gives 7499 below.
  EXPECT_EQ(checks[0].lba, 1499u);
  EXPECT_EQ(checks[2].lba, 6000u + 1499u);
  const std::string& text = run.text;
  EXPECT_NE(text.find("C2 Validation: PASSED"), std::string::npos);
  EXPECT_NE(text.find("only that the drive reports no false\nerrors."), std::string::npos);
  EXPECT_LE(ReadsBetweenSpeedChanges(setup), 36u + 1u);  // 12 per sector, and the C2 detection's read
  // 0xFFFF in SET CD SPEED asks for the maximum, so the run must not leave the drive slowed down.
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
}

TEST(C2Validation, ErrorsOnlyAbove10xFailAtTheThirdSpeedAndNeverReadAtMaximum) {
  DiagnosticsSetup setup(std::string(kThreeTracks) + R"({"lba": "1400-1600", "c2": 20, "aboveSpeed": 10}]})");
  ASSERT_TRUE(setup.ok);
  setup.virtualDrive->ClearJournal();
  const diagnostics::C2SectorCheck check = diagnostics::ValidateC2AtLba(setup.drive, 1499, setup.toc.leadOut);
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.speedsRead, 3);
  // The fault is silent up to 10x, so the reference is 0 and only two differences are tolerated.
  // The 20 that appear at 16x are far beyond that.
  EXPECT_EQ(check.referenceCount, 0);
  // Reads of the sector itself: at 4x, 8x and 16x only.
  std::vector<uint32_t> speeds;
  for (const emu::JournalEntry& e : setup.Journal()) {
    // Keeping only LBA 1499 leaves out reads made elsewhere on the disc, such as those that push
    // the sector out of the cache.
    if (e.opcode == 0xBE && e.lba == 1499) speeds.push_back(e.speedKBs);
  }
  ASSERT_EQ(speeds.size(), 3u);
  EXPECT_EQ(speeds[2], 16u * 176);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
}

TEST(C2Validation, StableErrorsPassAndFlakyOnesFail) {
  DiagnosticsSetup stable(std::string(kThreeTracks) + R"({"lba": 1499, "c2": 20}]})");
  ASSERT_TRUE(stable.ok);
  const diagnostics::C2SectorCheck a = diagnostics::ValidateC2AtLba(stable.drive, 1499, stable.toc.leadOut);
  EXPECT_TRUE(a.passed);
  EXPECT_EQ(a.referenceCount, 20);

  DiagnosticsSetup flaky(std::string(kThreeTracks) + R"({"lba": 1499, "c2": 20, "flaky": true}]})");
  ASSERT_TRUE(flaky.ok);
  const diagnostics::C2SectorCheck b = diagnostics::ValidateC2AtLba(flaky.drive, 1499, flaky.toc.leadOut);
  EXPECT_FALSE(b.passed);  // only a cache-defeating read shows the other damage
  // Two is the smallest number of speeds that can disagree, so the check stops at the first
  // mismatch.
  EXPECT_EQ(b.speedsRead, 2);
}

// Here 3600 + 5000 is 8600, while the last sector is 3999.
TEST(C2Validation, ShortDiscStillDefeatsTheCache) {
  // LBA + 5000 lies past the end of this disc: the far read must go elsewhere, or the flaky sector
  // would come back from the cache and pass.
  DiagnosticsSetup setup(R"({"disc": {"sessions": [{"tracks": [{"length": 4000}]}]},
                             "drive": {"cacheSectors": 1024}, "faults": [{"lba": 3600, "c2": 20, "flaky": true}]})");
  ASSERT_TRUE(setup.ok);
  const diagnostics::C2SectorCheck check = diagnostics::ValidateC2AtLba(setup.drive, 3600, setup.toc.leadOut);
  EXPECT_FALSE(check.passed);
  // The substitute far read must also stay within the audio, not just within some valid address.
  EXPECT_EQ(setup.ReadsOutsideAudio(), 0u);
}

TEST(C2Validation, DriveWithoutC2AndDiscWithoutAudio) {
  DiagnosticsSetup noC2(R"({"drive": {"c2": []}, "disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})");
  ASSERT_TRUE(noC2.ok);
  const ValidationRun a = Validate(noC2);
  EXPECT_EQ(a.result.outcome, disc::Outcome::Failed);
  EXPECT_EQ(a.text, "ERROR: C2 support required.\n");
  DiagnosticsSetup data(R"({"disc": {"sessions": [{"tracks": [{"type": "data", "length": 3000}]}]}})");
  ASSERT_TRUE(data.ok);
  const ValidationRun b = Validate(data);
  EXPECT_EQ(b.result.outcome, disc::Outcome::Failed);
  EXPECT_EQ(b.text, "No audio tracks found.\n");
}

TEST(C2Validation, CancelBeforeTheSecondSector) {
  DiagnosticsSetup setup(std::string(kThreeTracks) + "]}");
  ASSERT_TRUE(setup.ok);
  const ValidationRun run = Validate(setup, CancelAt(2));
  EXPECT_EQ(run.result.outcome, disc::Outcome::Cancelled);
  // The cancel check answers no to the first question and yes to the second, so one finished
  // sector stays in the record.
  EXPECT_EQ(run.result.checks.size(), 1u);
  EXPECT_NE(run.text.find("*** C2 validation cancelled by user ***"), std::string::npos);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
}

}  // namespace
}  // namespace kestrune::test
