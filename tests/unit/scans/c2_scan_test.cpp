/*
 * Runs the C2 scan against virtual discs whose damage is known, then compares three views of the
 * same run: the returned record, the commands the drive received and the text on the console.
 * ScanSetup provides the drive and the table of contents, and the faults are given as JSON. Later
 * tests cover which sectors are scanned, what stops a scan early and how the menu entry words each
 * ending. The last test uses a scripted drive instead, to show that a refused table causes no
 * command at all.
 */
#include "scans/c2_scan.hpp"

#include <gtest/gtest.h>

#include "../drive/scripted_device.hpp"
#include "app/scan_entries.hpp"
#include "app/scan_reports.hpp"
#include "mmc/operations.hpp"
#include "scan_setup.hpp"
#include "support/capture.hpp"

namespace kestrune::scans {
namespace {

using test::CaptureStdout;
using test::ScanSetup;
using test::ThreeTrackDisc;

// Damage in each zone of a 9,000-sector disc (LBA 0 to 8,999): bursts whose pointer bytes are
// known, a recovered sector with C2 errors, an unreadable one, one that fails once, and damage
// that shows only above 8x.
const std::string kFaults = R"(
    {"lba": 500, "c2Burst": 24},
    {"lba": "4500-4502", "c2Burst": 3},
    {"lba": 8000, "unreadable": true},
    {"lba": 8200, "recovered": true, "c2Burst": 5},
    {"lba": 8300, "failOnReads": [1]},
    {"lba": 8500, "c2Burst": 8, "aboveSpeed": 8})";

// Each case counts LBA 500 (24 gives 3 pointer bytes) and 4500 to 4502 (1 each), which makes 4
// sectors and 6 bytes. LBA 8500 adds one more only at maximum speed, giving 5 and 7. The recovered
// sector 8200 stays out of both figures although it has C2 errors.
TEST(C2Scan, CountsWhatTheFaultsPutThereWithOneReadPerSector) {
  struct Case {
    int32_t speed;
    uint16_t kbs;
    int32_t withC2, total;
  };
  for (const Case c : {Case{0, 0xFFFF, 5, 7}, Case{4, 704, 4, 6}}) {
    ScanSetup s(ThreeTrackDisc(kFaults));
    ASSERT_TRUE(s.ok());
    app::ConsoleScanObserver observer(c.speed);
    CaptureStdout out;
    const C2ScanRecord record = RunC2ErrorScan(s.drive, s.toc, c.speed, {&observer, {}});
    ASSERT_TRUE(record.ending.Done());
    app::PrintC2ScanReport(record);
    const ErrorScanResult& r = record.result;
    EXPECT_EQ(r.totalSectors, 9000u);
    EXPECT_EQ(r.sectorsWithC2, c.withC2) << c.speed;
    EXPECT_EQ(r.totalC2Errors, c.total) << "pointer bytes, not bits";
    EXPECT_EQ(r.maxC2InSector, 3);
    EXPECT_EQ(r.maxC2SectorLba, 500);
    // LBA 8000 and LBA 8300. The latter would succeed on a second read, but a sector is read once,
    // so its first failure is final.
    EXPECT_EQ(r.readFailures, 2);
    EXPECT_EQ(record.recoveredErrors, 1);
    // The three extra events are the two read failures and the recovered sector, which is listed
    // even though it is not in the C2 totals.
    EXPECT_EQ(record.badSectorEvents, c.withC2 + 3);
    EXPECT_EQ(r.zoneErrors[0], 1);
    EXPECT_EQ(r.zoneErrors[1], 3);
    // Four of the C2 sectors lie in the earlier zones. What remains, plus the two failed reads, is
    // 3 at maximum speed and 2 at 4x; the recovered sector is not counted here.
    EXPECT_EQ(r.zoneErrors[2], c.withC2 - 4 + 2);
    EXPECT_EQ(r.qualityRating, "BAD");

    // One READ CD per sector, each with C2 and no subchannel, after the probe of the first sector.
    const auto reads = s.Commands(mmc::opcode::kReadCd);
    ASSERT_EQ(reads.size(), 9000u + 1);
    EXPECT_EQ(reads.front().lba, 0);
    // Entry 0 is the probe, so entry i has to be LBA i - 1: strictly in order, with no sector
    // skipped or read again.
    for (size_t i = 1; i < reads.size(); ++i) {
      ASSERT_EQ(reads[i].lba, static_cast<int64_t>(i - 1));
      ASSERT_EQ(reads[i].count, 1u);
      ASSERT_NE(reads[i].c2Selection, 0);
      ASSERT_EQ(reads[i].subchannelSelection, 0);
    }
    const auto speeds = s.Commands(mmc::opcode::kSetCdSpeed);
    // One command sets the scan speed (4x is 4 * 176 = 704) and one at the end gives the maximum
    // back.
    ASSERT_EQ(speeds.size(), 2u);
    EXPECT_EQ(speeds.front().requestedKBs, c.kbs);
    EXPECT_EQ(speeds.back().requestedKBs, 0xFFFFu);

    const std::string text = out.Plain();
    EXPECT_NE(text.find("Speed: " + std::string(c.speed ? "4x" : "Max") + "\n"), std::string::npos);
    EXPECT_NE(text.find("  Recovered errors:      1 (drive-corrected)\n"), std::string::npos);
    EXPECT_NE(text.find("BAD SECTORS DETECTED"), std::string::npos);
    // 8200 is 109 * 75 + 25, which prints as 01:49:25. The table does show this sector's C2 count.
    EXPECT_NE(text.find("     8200     3  01:49:25        1   0x01  17/01  Recovered ("), std::string::npos)
        << text;
  }
}

TEST(C2Scan, TheTableShowsFiveHundredAndCountsTheRest) {
  ScanSetup s(ThreeTrackDisc(R"({"lba": "1000-1599", "c2Burst": 1})"));
  CaptureStdout out;
  const C2ScanRecord record = RunC2ErrorScan(s.drive, s.toc, 0, {});
  ASSERT_TRUE(record.ending.Done());
  app::PrintC2ScanReport(record);
  // Only the list is capped. The event count and the longest run go on to 600, and the difference
  // of 100 becomes the closing line of the table.
  EXPECT_EQ(record.badSectors.size(), 500u);
  EXPECT_EQ(record.badSectorEvents, 600);
  EXPECT_EQ(record.result.longestErrorRun, 600);
  EXPECT_NE(out.Plain().find("  Total bad sectors: 500\n"), std::string::npos);
  EXPECT_NE(out.Plain().find("  ... and 100 more bad sectors (display capped at 500)\n"), std::string::npos);
}

TEST(C2Scan, EnhancedAndDataFirstDiscsScanOnlyTheirAudio) {
  {
    // Two audio tracks of 20 seconds, 1500 sectors each, followed by a data track in a second
    // session. The total must stop at the end of the second track.
    ScanSetup s(R"({"disc": {"sessions": [
        {"tracks": [{"length": "0:20:00"}, {"length": "0:20:00"}]},
        {"tracks": [{"type": "data", "length": "0:30:00"}]}]}})");
    ASSERT_TRUE(s.ok());
    const C2ScanRecord record = RunC2ErrorScan(s.drive, s.toc, 0, {});
    ASSERT_TRUE(record.ending.Done());
    EXPECT_EQ(record.result.readFailures, 0);
    EXPECT_EQ(record.result.qualityRating, "EXCELLENT");
    EXPECT_EQ(record.result.totalSectors, s.toc.tracks[1].start + 1500)
        << "up to the end of the audio session";
  }
  {
    ScanSetup s(R"({"disc": {"sessions": [{"tracks": [{"type": "data", "length": "0:20:00"},
        {"length": "0:20:00"}]}]}})");
    ASSERT_TRUE(s.ok());
    const C2ScanRecord record = RunC2ErrorScan(s.drive, s.toc, 0, {});
    ASSERT_TRUE(record.ending.Done());
    // Both ends are inclusive, hence + 1. The scan takes in the pregap before the audio track,
    // while the probe goes to the track's own start.
    EXPECT_EQ(record.result.totalSectors, s.toc.tracks[1].end - s.toc.tracks[1].pregapStart + 1);
    EXPECT_EQ(record.result.readFailures, 0);
    EXPECT_EQ(s.Commands(mmc::opcode::kReadCd).front().lba, s.toc.tracks[1].start) << "the probe";
  }
}

TEST(C2Scan, AnUnreadableFirstSectorIsADamagedSectorNotAMissingFeature) {
  ScanSetup s(ThreeTrackDisc(R"({"lba": 0, "unreadable": true})"));
  const C2ScanRecord record = RunC2ErrorScan(s.drive, s.toc, 0, {});
  ASSERT_TRUE(record.ending.Done());
  // The probe meets the same bad sector, but only the scan's own read is counted, so the figure is
  // 1 and not 2.
  EXPECT_EQ(record.result.readFailures, 1);
  EXPECT_EQ(record.badSectors.front().lba, 0);
}

// Through the menu entry, which prints what the record says.
std::string EntryText(ScanSetup& s, int32_t speed) {
  // The entry runs a scan of its own, so a caller that has already scanned with this setup scans
  // the disc again.
  app::AppContext context{s.drive, s.toc, 'V', "", speed, {}, {}};
  CaptureStdout out;
  (void)app::RunC2ScanEntry(context);
  return out.Plain();
}

TEST(C2Scan, RefusalsCancelAndALostDrive) {
  {
    ScanSetup s(ThreeTrackDisc("", R"("c2": [])"));
    const C2ScanRecord record = RunC2ErrorScan(s.drive, s.toc, 8, {});
    EXPECT_EQ(record.ending.outcome, disc::Outcome::Failed);
    EXPECT_EQ(record.ending.stop, ScanStop::NoC2);
    // The C2 check has to come before the speed command, or a refused scan would leave the drive
    // at a changed speed.
    EXPECT_TRUE(s.Commands(mmc::opcode::kSetCdSpeed).empty()) << "the speed is left alone";
    const std::string text = EntryText(s, 8);
    EXPECT_NE(text.find("ERROR: Drive does not support C2 error reporting.\nC2 scan failed.\n"),
              std::string::npos)
        << text;
  }
  {
    ScanSetup s(R"({"disc": {"sessions": [{"tracks": [{"type": "data", "length": "0:20:00"}]}]}})");
    EXPECT_EQ(RunC2ErrorScan(s.drive, s.toc, 8, {}).ending.stop, ScanStop::NoAudio);
    EXPECT_NE(EntryText(s, 8).find("No audio tracks found.\n"), std::string::npos);
  }
  {
    // A cancel is a cancel, on the progress line and in the menu's last line, not a failure.
    ScanSetup s(ThreeTrackDisc(""));
    app::ConsoleScanObserver observer(8);
    CaptureStdout out;
    const C2ScanRecord record = RunC2ErrorScan(s.drive, s.toc, 8, {&observer, test::CancelAtCall(100)});
    EXPECT_EQ(record.ending.outcome, disc::Outcome::Cancelled);
    EXPECT_NE(out.Plain().find("\n  Cancelled"), std::string::npos) << out.Plain();
    EXPECT_EQ(out.Plain().find("Failed"), std::string::npos);
    // The hook is asked before each sector: the 100th call stops the scan after 99 reads, and the
    // probe makes one more.
    EXPECT_EQ(s.Commands(mmc::opcode::kReadCd).size(), 99u + 1);
    EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
    // The menu entry takes its cancel from the keyboard; 27 is Escape.
    s.keys.Type({27});
    const std::string text = EntryText(s, 8);
    EXPECT_NE(text.find("*** Scan cancelled by user ***\nC2 scan cancelled.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("failed"), std::string::npos);
  }
  {
    // The drive goes away mid-scan: the scan stops instead of calling every later sector bad.
    const std::string disc = ThreeTrackDisc("");
    // Counts the commands that setting up alone sends, on a throwaway drive, so that the 600 added
    // below fall within the scan however long the start-up is.
    const uint64_t startUp = ScanSetup(disc).Virtual().JournalTotal();
    // Drops the closing brace of the JSON to append the events member, then closes both objects
    // again.
    ScanSetup s(disc.substr(0, disc.size() - 1) + R"(, "events": {"vanishAfterCommands": )" +
                std::to_string(startUp + 600) + "}}");
    ASSERT_TRUE(s.ok());
    const std::string text = EntryText(s, 0);
    EXPECT_NE(text.find("ERROR: The drive was lost at LBA "), std::string::npos) << text;
    EXPECT_NE(text.find("C2 scan failed.\n"), std::string::npos);
    // A lost drive leaves incomplete figures, so no report may follow the error.
    EXPECT_EQ(text.find("C2 ERROR SCAN REPORT"), std::string::npos);
  }
}

// A table no CD can have, whoever put it in the record: the scan would read for weeks and keep a
// list that grows without end. It reads nothing and says which address is wrong.
TEST(C2Scan, ATableBeyondWhatACdHoldsIsNotScanned) {
  disc::TrackEntry track;
  track.number = 1;
  track.end = 0x7FFFFFFE;
  disc::DiscToc leadOutThere;
  leadOutThere.tracks = {track};
  leadOutThere.leadOut = 0x7FFFFFFF;
  disc::DiscToc trackThere = leadOutThere;
  // Here the lead-out is plausible and only the track is out of range, so checking the lead-out
  // alone would let this table through.
  trackThere.tracks[0].start = trackThere.tracks[0].pregapStart = 0x7FFFFFFF;
  trackThere.tracks[0].end = 0x7FFFFFFF;
  trackThere.leadOut = 9000;
  const struct {
    const char* name;
    disc::DiscToc toc;
    // The last address follows from 99:59:74: (99 * 60 + 59) * 75 + 74 = 449999, less the 150
    // sectors before LBA 0, is 449849.
    std::string reason;
  } cases[] = {
      {"lead-out at 2^31 - 1", leadOutThere,
       "the lead-out at LBA 2147483647 lies beyond what a CD can hold (the last address is LBA 449849, "
       "99:59:74)"},
      {"track at 2^31 - 1", trackThere,
       "track 1 at LBA 2147483647 lies beyond what a CD can hold (the last address is LBA 449849, 99:59:74)"},
  };
  for (const auto& c : cases) {
    auto sent = std::make_shared<std::vector<test::Cdb>>();
    // This drive answers every command with success and records it in sent, so a refusal can come
    // only from the table.
    drive::ScsiDrive drive = test::ScriptedDrive([](const test::Cdb&, size_t) { return test::Good(); }, sent);
    disc::DiscToc toc = c.toc;
    const C2ScanRecord record = RunC2ErrorScan(drive, toc, 0, {});
    EXPECT_EQ(record.ending.outcome, disc::Outcome::Failed) << c.name;
    EXPECT_EQ(record.ending.stop, ScanStop::NotACd) << c.name;
    EXPECT_EQ(record.ending.reason, c.reason) << c.name;
    EXPECT_TRUE(record.badSectors.empty() && record.result.perSecond.empty()) << c.name;

    app::AppContext context{drive, toc, 'V', "", 0, {}, {}};
    CaptureStdout out;
    (void)app::RunC2ScanEntry(context);
    EXPECT_NE(out.Plain().find("ERROR: The disc's table of contents is not that of a CD: " + c.reason +
                               ".\nNothing was read.\nC2 scan failed.\n"),
              std::string::npos)
        << out.Plain();
    // Checked after both the direct call and the menu entry, so neither route may send anything.
    EXPECT_TRUE(sent->empty()) << c.name << ": not even a speed was set";
  }
}

}  // namespace
}  // namespace kestrune::scans
