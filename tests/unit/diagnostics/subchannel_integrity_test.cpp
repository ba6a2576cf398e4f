/*
 * Runs the subchannel check on virtual discs described in JSON, some with planted faults, and
 * compares its counts, printed lines and drive commands with what each disc must give. Most tests
 * go through Check, which runs the menu entry, captures the screen text and rebuilds a result from
 * the JSON record, so screen and record are tested against each other. Two tests call
 * CheckSubchannelIntegrity directly, one to count reads in the drive's journal and one to cancel
 * midway. The band test needs no disc.
 */
#include "diagnostics/subchannel_integrity.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/subchannel_integrity_report.hpp"
#include "diagnostics_setup.hpp"

namespace kestrune::test {
namespace {

using diagnostics::BandOf;
using diagnostics::ErrorBand;

TEST(SubchannelBands, ExactBoundsAreIntegerComparisons) {
  struct Case {
    uint32_t errors, verified;
    ErrorBand band;
  };
  // The rows sit on both sides of each bound. A rate of exactly 1% (10/1000 or 3/300) is already
  // Normal, while exactly 3%, 5% and 10% still belong to the lower band: 30/1000 is Normal and
  // 31/1000 is Elevated.
  const Case cases[] = {
      {0, 1000, ErrorBand::Exceptional}, {9, 1000, ErrorBand::Excellent}, {10, 1000, ErrorBand::Normal},
      {3, 300, ErrorBand::Normal},       {30, 1000, ErrorBand::Normal},   {31, 1000, ErrorBand::Elevated},
      {50, 1000, ErrorBand::Elevated},   {51, 1000, ErrorBand::High},     {100, 1000, ErrorBand::High},
      {101, 1000, ErrorBand::Severe},    {1, 3, ErrorBand::Severe},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BandOf(c.errors, c.verified), c.band) << c.errors << "/" << c.verified;
}

// When ok is false, errors and result keep their defaults, so a zero error count proves nothing by
// itself. Test ok or the verified count along with it.
struct CheckRun {
  bool ok = false;
  uint32_t errors = 0;
  diagnostics::SubchannelIntegrityResult result;
  std::string text;  // what the menu entry prints
};

// The check as the menu entry runs it: its lines, its report and its record.
CheckRun Check(DiagnosticsSetup& setup, int32_t speedX) {
  CheckRun run;
  ReportsFolder folder;
  app::AppContext context = setup.Context(speedX, folder.Path());
  // Capture has to begin before the entry runs, or its lines would be missing from run.text.
  CaptureStdout out;
  (void)app::RunSubchannelIntegrityEntry(context);
  // Taken before the record is examined, so a failed run still returns its messages; the disc
  // without audio relies on this.
  run.text = out.Plain();
  const nlohmann::json j = folder.Json(app::kSubchannelIntegrityJsonName);
  // Looking up a key in a JSON value that is not an object throws, so the type is tested first.
  run.ok = j.is_object() && j["outcome"] == "done";
  if (!run.ok) return run;
  const nlohmann::json& f = j["figures"];
  diagnostics::SubchannelIntegrityResult& r = run.result;
  r.verified = f["verified"];
  r.aborted = f["abortedEarly"];
  r.crcErrors = f["crcErrors"];
  r.trackMismatches = f["trackMismatches"];
  r.indexErrors = f["indexErrors"];
  r.indexWarnings = f["indexWarnings"];
  r.modeFrames = f["modeFrames"];
  r.totalErrors = f["totalErrors"];
  // The record holds null here when there is no burst to name; converting a member of it to a
  // number would throw.
  if (!f["peakBurst"].is_null()) {
    r.peakBurst = f["peakBurst"]["sectors"];
    r.burstStart = f["peakBurst"]["startLba"];
  }
  run.errors = r.totalErrors;
  // The screen says what the record says.
  const auto shows = [&](const std::string& line) {
    EXPECT_NE(run.text.find(line), std::string::npos) << line << "\n" << run.text;
  };
  // The closing newline pins the end of the number: without it "Sectors verified: 120" would also
  // match 1200. It also makes an unexpected "(aborted early)" fail.
  shows("Sectors verified: " + std::to_string(r.verified) + (r.aborted ? " (aborted early)" : "") + "\n");
  shows("CRC/Read errors: " + std::to_string(r.crcErrors) + "\n");
  shows("Track mismatches: " + std::to_string(r.trackMismatches) + "\n");
  shows("Index errors: " + std::to_string(r.indexErrors) + "\n");
  shows("Total errors: " + std::to_string(r.totalErrors) + "\n");
  shows("Measured throughput: " + diagnostics::Fixed(f["measuredX"].get<double>(), 1) + "x\n");
  shows("Scan time: " + diagnostics::Fixed(f["scanSeconds"].get<double>(), 1) + " seconds\n");
  shows("Your disc: " + diagnostics::Fixed(f["errorRatePercent"].get<double>(), 2) + "% -> " +
        j["verdict"].get<std::string>());
  // Compared in both directions: the warning must appear when the record has the flag and be
  // absent when it does not.
  EXPECT_EQ(f["speedLimitIgnored"].get<bool>(),
            run.text.find("** Warning: Drive may be ignoring speed limit **") != std::string::npos);
  if (r.peakBurst > 1)
    shows("Peak error burst: " + std::to_string(r.peakBurst) + " sectors starting at LBA " +
          std::to_string(r.burstStart));
  return run;
}

TEST(SubchannelIntegrity, EnhancedCdWithMcnAndIsrcsIsClean) {
  DiagnosticsSetup setup(R"({"disc": {"mcn": "0123456789012", "sessions": [
      {"tracks": [{"length": 1500, "isrc": "ZZKST2500001"}, {"length": 1200, "pregap": 150, "isrc": "ZZKST2500002"}]},
      {"tracks": [{"type": "data", "length": 3000}]}]}})");
  ASSERT_TRUE(setup.ok);
  const CheckRun run = Check(setup, 0);
  ASSERT_TRUE(run.ok);
  EXPECT_FALSE(run.result.aborted);
  EXPECT_EQ(run.errors, 0u);
  // 1500 + 150 + 1200: the second track's pregap is verified too, the data session is not.
  EXPECT_EQ(run.result.verified, 2850u);
  EXPECT_GT(run.result.modeFrames, 20u);  // one frame in a hundred
  EXPECT_NE(run.text.find("*** Subchannel data is CLEAN ***"), std::string::npos);
  EXPECT_NE(run.text.find("EXCEPTIONAL"), std::string::npos);
  EXPECT_EQ(setup.ReadsOutsideAudio(), 0u);
  // 0xFFFF asks for the drive's maximum speed, so the check must end by lifting any limit.
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);
}

TEST(SubchannelIntegrity, BrokenCrcsAreCountedAndALongRunAborts) {
  DiagnosticsSetup counted(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]},
                               "faults": [{"lba": "1000-1119", "subchannel": "bad-crc"}]})");
  ASSERT_TRUE(counted.ok);
  // The range is inclusive, so 120 sectors are bad. That is short of the 200 in a row that abort a
  // run, and 120/3000 gives the 4.00% expected below.
  const CheckRun a = Check(counted, 8);
  EXPECT_EQ(a.result.crcErrors, 120u);
  EXPECT_EQ(a.result.trackMismatches, 0u);
  EXPECT_EQ(a.result.peakBurst, 120u);
  EXPECT_NE(a.text.find("Peak error burst: 120 sectors starting at LBA 1000"), std::string::npos);
  EXPECT_NE(a.text.find("Your disc: 4.00% -> ELEVATED"), std::string::npos);

  DiagnosticsSetup aborted(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]},
                               "faults": [{"lba": "1000-1249", "subchannel": "bad-crc"}]})");
  ASSERT_TRUE(aborted.ok);
  const CheckRun b = Check(aborted, 8);
  // An early abort is still a finished check, recorded with the outcome "done".
  EXPECT_TRUE(b.ok);
  EXPECT_TRUE(b.result.aborted);
  // Sectors 0-999 are good and 1000-1199 are the 200 bad ones; the last 50 faulty sectors are
  // never reached.
  EXPECT_EQ(b.result.verified, 1200u);  // 200 bad sectors, and not one read more
  EXPECT_NE(b.text.find("200 consecutive errors starting at LBA 1000 - disc may be severely damaged."),
            std::string::npos);
  EXPECT_NE(b.text.find("Sectors verified: 1200 (aborted early)"), std::string::npos);
}

TEST(SubchannelIntegrity, WrongTrackInAPregapAndOutsideIt) {
  // bad-q gives another track and index: a mismatch wherever it lies.
  DiagnosticsSetup setup(
      R"({"disc": {"sessions": [{"tracks": [{"length": 1500}, {"length": 1500, "pregap": 150}]}]},
                             "faults": [{"lba": "1520-1529", "subchannel": "bad-q"}, {"lba": 2000, "subchannel": "bad-q"}]})");
  ASSERT_TRUE(setup.ok);
  const CheckRun run = Check(setup, 0);
  EXPECT_EQ(run.result.crcErrors, 0u);  // the frames are sound, they say the wrong thing
  // Ten sectors in the second track's pregap (LBA 1500-1649) and one inside the track at LBA 2000.
  EXPECT_EQ(run.result.trackMismatches, 11u);
  // Though bad-q changes the index as well, such a sector counts once, as a track mismatch.
  EXPECT_EQ(run.result.indexErrors, 0u);
}

TEST(SubchannelIntegrity, DriveWithoutRawSubchannelUsesFormattedQ) {
  DiagnosticsSetup setup(
      R"({"drive": {"rawSubchannel": false}, "disc": {"sessions": [{"tracks": [{"length": 2000}]}]}})");
  ASSERT_TRUE(setup.ok);
  const CheckRun run = Check(setup, 0);
  EXPECT_EQ(run.errors, 0u);
  // Shows that the zero above comes from a full scan and not from a run that failed.
  EXPECT_EQ(run.result.verified, 2000u);
}

TEST(SubchannelIntegrity, SpeedWarningAndTimingsAreDeterministic) {
  const char* json =
      R"({"drive": {"honoursSpeed": false}, "disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})";
  std::string texts[2];
  for (std::string& text : texts) {
    // A new setup for each pass, so no drive state carries over from the first run to the second.
    DiagnosticsSetup setup(json);
    ASSERT_TRUE(setup.ok);
    text = Check(setup, 4).text;
    text = text.substr(0, text.find("Subchannel integrity record saved to: "));  // the folder differs
  }
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_NE(texts[0].find("** Warning: Drive may be ignoring speed limit **"), std::string::npos);

  // The measured throughput decides, not the drive's own word: one that refuses page 2Ah is warned
  // of all the same.
  DiagnosticsSetup silent(
      R"j({"drive": {"honoursSpeed": false, "reject": ["MODE SENSE(10)"]}, "disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})j");
  ASSERT_TRUE(silent.ok);
  const CheckRun quiet = Check(silent, 4);
  EXPECT_EQ(quiet.text.find("Drive-reported speed"), std::string::npos);
  EXPECT_NE(quiet.text.find("** Warning: Drive may be ignoring speed limit **"), std::string::npos)
      << quiet.text;

  // The counterpart: the same disc and limit without the honoursSpeed override must give no
  // warning.
  DiagnosticsSetup honest(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})");
  ASSERT_TRUE(honest.ok);
  EXPECT_EQ(Check(honest, 4).text.find("ignoring speed limit"), std::string::npos);
}

// A raw frame that fails its CRC is read a second time before the sector counts as a Q error, and
// a formatted Q never hides two bad raw frames.
TEST(SubchannelIntegrity, ASecondRawReadBeforeAQError) {
  struct Case {
    const char* name;
    double rate;
  };
  const Case cases[] = {{"every raw frame broken", 1.0}, {"half the raw frames broken", 0.5}};
  for (const Case& c : cases) {
    DiagnosticsSetup setup(
        R"({"drive": {"cacheSectors": 0}, "disc": {"sessions": [{"tracks": [{"length": 1000}]}]},
        "faults": [{"lba": "100-199", "qErrorRate": )" +
        std::to_string(c.rate) + "}]}");
    ASSERT_TRUE(setup.ok) << c.name;
    const diagnostics::SubchannelIntegrityResult r =
        diagnostics::CheckSubchannelIntegrity(setup.drive, setup.toc, 0, {}, {});
    // Per LBA: raw reads (subchannel 1) and formatted reads (2), from the journal.
    std::map<int64_t, std::pair<int, int>> reads;
    for (const emu::JournalEntry& e : setup.Journal()) {
      // 0xBE is READ CD. Each one counts once, under the LBA in its journal entry.
      if (e.opcode != 0xBE) continue;
      if (e.subchannelSelection == 1) ++reads[e.lba].first;
      if (e.subchannelSelection == 2) ++reads[e.lba].second;
    }
    uint32_t twice = 0, formatted = 0;
    for (const auto& [lba, n] : reads) {
      EXPECT_LE(n.first, 2) << c.name << " LBA " << lba;
      if (n.first == 2) ++twice;
      if (n.second > 0) {
        ++formatted;
        EXPECT_EQ(n.first, 2) << c.name << ": a formatted Q only after two bad raw frames, LBA " << lba;
      }
      // Outside the faulty range one raw read must be enough, so a needless retry fails here.
      if (lba < 100 || lba > 199) {
        EXPECT_EQ(n.first, 1) << c.name << " LBA " << lba;
      }
    }
    // A sector that needed a formatted read must count as an error, one for one. If a good
    // formatted Q cleared the sector, crcErrors would fall below this number.
    EXPECT_EQ(r.crcErrors, formatted) << c.name;
    EXPECT_EQ(r.trackMismatches, 0u) << c.name;
    if (c.rate == 1.0) {
      EXPECT_EQ(twice, 100u) << c.name;
      EXPECT_EQ(r.crcErrors, 100u) << c.name;
    } else {
      // With 100 sectors at a rate of 0.5, about 50 should need a second read and about 25 fail
      // both. The loose bounds leave room for the spread.
      EXPECT_GT(twice, 30u) << c.name;
      EXPECT_LT(r.crcErrors, twice) << c.name << ": some frames are sound on the second read";
      EXPECT_GT(r.crcErrors, 0u) << c.name;
    }
  }
}

// The progress line names the speed measured so far, as the drive really reads.
TEST(SubchannelIntegrity, ProgressLineShowsTheMeasuredSpeed) {
  DiagnosticsSetup setup(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})");
  ASSERT_TRUE(setup.ok);
  const CheckRun run = Check(setup, 4);
  // This drive keeps to the limit, so the measured speed equals the 4x requested.
  EXPECT_NE(run.text.find("  Subchannel [4.0x]"), std::string::npos) << run.text;
}

TEST(SubchannelIntegrity, CancelAndNoAudio) {
  DiagnosticsSetup setup(R"({"disc": {"sessions": [{"tracks": [{"length": 3000}]}]}})");
  ASSERT_TRUE(setup.ok);
  const diagnostics::SubchannelIntegrityResult cancelled =
      diagnostics::CheckSubchannelIntegrity(setup.drive, setup.toc, 4, {}, CancelAt(100));
  EXPECT_EQ(cancelled.outcome, disc::Outcome::Cancelled);
  // The count stops one short of the cancel point.
  EXPECT_EQ(cancelled.verified, 99u);
  // Cancelling must not leave the drive at the 4x limit.
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);

  DiagnosticsSetup data(R"({"disc": {"sessions": [{"tracks": [{"type": "data", "length": 3000}]}]}})");
  ASSERT_TRUE(data.ok);
  const CheckRun none = Check(data, 4);
  EXPECT_FALSE(none.ok);
  EXPECT_NE(none.text.find("No audio tracks to verify."), std::string::npos);
  EXPECT_NE(none.text.find("Failed to verify subchannel integrity."), std::string::npos);
  // 0xBB is SET CD SPEED. With no audio the check gives up before touching the speed, so there is
  // nothing to restore.
  EXPECT_EQ(data.Count(0xBB), 0u);
}

}  // namespace
}  // namespace kestrune::test
