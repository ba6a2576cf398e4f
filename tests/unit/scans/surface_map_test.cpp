/*
 * Maps the surface of virtual discs and checks the result at each stage: the record in memory, the
 * text file, the screen and the commands the drive received. RunSurfaceMap reads the sectors into
 * a record, which WriteSurfaceMap turns into rows and PrintSurfaceSummary into the closing
 * summary; RunSurfaceMapEntry covers the same path from the menu. The tests also follow a
 * cancelled scan and a drive without C2 reporting, and the last checks call SurfaceCondition
 * directly.
 */
#include "scans/surface_map.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/scan_entries.hpp"
#include "app/scan_reports.hpp"
#include "mmc/operations.hpp"
#include "scan_setup.hpp"
#include "support/capture.hpp"

namespace kestrune::scans {
namespace {

using test::CaptureStdout;
using test::FileBytes;
using test::ScanSetup;
using test::TempFolder;
using test::ThreeTrackDisc;

TEST(SurfaceMap, OneRowPerSectorWithBitsCountedAndOneReadEach) {
  ScanSetup s(ThreeTrackDisc(R"({"lba": 500, "c2Burst": 3}, {"lba": 4500, "c2Burst": 16},
      {"lba": 8000, "unreadable": true})"));
  TempFolder folder;
  const SurfaceMapRecord record = RunSurfaceMap(s.drive, s.toc, 0, {});
  ASSERT_TRUE(record.ending.Done());
  std::string reason;
  const bool saved = WriteSurfaceMap(record, folder.File("surface_map.txt"), reason);
  ASSERT_TRUE(saved) << reason;
  CaptureStdout out;
  app::PrintSurfaceSummary(record, folder.File("surface_map.txt"), saved, reason);
  EXPECT_EQ(record.scanned, 9000);
  EXPECT_EQ(record.c2Sectors, 2);
  // The bursts at 500 and 4500 add up to 3 + 16. The unreadable sector adds nothing: its row has a
  // count of 0 and FAIL.
  EXPECT_EQ(record.totalC2, 19) << "set bits: a burst of 3 bytes in one group counts 3";
  EXPECT_EQ(record.failures, 1);
  const std::string map = FileBytes(folder.File("surface_map.txt"));
  // rfind with position 0 can match at the start alone, so this checks what the file begins with.
  EXPECT_EQ(map.rfind("LBA,Track,Region,C2_Errors,Status\r\n0,1,AUDIO,0,OK\r\n", 0), 0u);
  // The line end in front ties the match to the start of a row; without it "500,1" would also be
  // found inside a row such as 1500.
  EXPECT_NE(map.find("\r\n500,1,AUDIO,3,OK\r\n"), std::string::npos);
  EXPECT_NE(map.find("\r\n4500,2,AUDIO,16,OK\r\n"), std::string::npos);
  EXPECT_NE(map.find("\r\n8000,3,AUDIO,0,FAIL\r\n"), std::string::npos);
  // One header line and 9,000 rows.
  EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), 9001);
  EXPECT_NE(out.Plain().find("  Surface condition: DAMAGED - unreadable sectors present\n"),
            std::string::npos);
  EXPECT_NE(out.Plain().find("  Map saved to:     " + folder.File("surface_map.txt")), std::string::npos);
  const auto reads = s.Commands(mmc::opcode::kReadCd);
  // One READ CD for each of the 9,000 sectors and one more. Reading sectors twice would show up
  // here.
  EXPECT_EQ(reads.size(), 9000u + 1);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
  // The cells must share out the sectors with none lost or counted twice.
  int32_t cellSectors = 0;
  for (const SurfaceCell& c : record.cells) cellSectors += c.sectors;
  EXPECT_EQ(cellSectors, 9000);
}

TEST(SurfaceMap, SectorsBeforeTrackOneAreItsPregap) {
  // Track 1 starts at 150, so sectors 0-149 come before it; they are listed under track 1 with the
  // region PREGAP, and 150 is the first AUDIO row.
  ScanSetup s(R"({"disc": {"firstTrackStart": 150, "sessions": [{"tracks": [{"length": "0:10:00"}]}]}})");
  TempFolder folder;
  const SurfaceMapRecord record = RunSurfaceMap(s.drive, s.toc, 0, {});
  ASSERT_TRUE(record.ending.Done());
  std::string reason;
  ASSERT_TRUE(WriteSurfaceMap(record, folder.File("m.txt"), reason));
  const std::string map = FileBytes(folder.File("m.txt"));
  size_t pregap = 0;
  for (size_t at = map.find(",PREGAP,"); at != std::string::npos; at = map.find(",PREGAP,", at + 1)) ++pregap;
  EXPECT_EQ(pregap, 150u);
  EXPECT_NE(map.find("\r\n149,1,PREGAP,0,OK\r\n150,1,AUDIO,0,OK\r\n"), std::string::npos);
}

TEST(SurfaceMap, NoC2DriveCancelAndConditionBounds) {
  {
    // The empty list gives a drive without C2 reporting. The entry has to stop with an error and
    // leave no file behind.
    ScanSetup s(ThreeTrackDisc("", R"("c2": [])"));
    TempFolder folder;
    app::AppContext context{s.drive, s.toc, 'V', folder.Path(), 0, {}, {}};
    CaptureStdout out;
    (void)app::RunSurfaceMapEntry(context);
    EXPECT_NE(out.Plain().find("ERROR: Drive does not support C2 error reporting.\nSurface map failed.\n"),
              std::string::npos)
        << out.Plain();
    EXPECT_FALSE(std::filesystem::exists(folder.File("surface_map.txt")));
  }
  {
    ScanSetup s(ThreeTrackDisc(""));
    // The check's first call comes before the first sector, so a stop at call 101 leaves 100 rows.
    const SurfaceMapRecord record = RunSurfaceMap(s.drive, s.toc, 8, {nullptr, test::CancelAtCall(101)});
    EXPECT_EQ(record.ending.outcome, disc::Outcome::Cancelled);
    EXPECT_EQ(record.sectors.size(), 100u) << "the rows read before the cancel are kept";
    // The scan was asked to run at speed 8, so a different last speed shows that it is set again
    // after a cancel too.
    EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
    // Through the menu entry: the cancel is said, and the rows read so far are saved.
    ScanSetup again(ThreeTrackDisc(""));
    TempFolder folder;
    app::AppContext context{again.drive, again.toc, 'V', folder.Path(), 8, {}, {}};
    // 27 is the Esc key. It waits before the scan starts, so the file is only required to hold the
    // header line.
    again.keys.Type({27});
    CaptureStdout out;
    (void)app::RunSurfaceMapEntry(context);
    EXPECT_EQ(out.Plain().find("SURFACE MAP SUMMARY"), std::string::npos);
    EXPECT_NE(out.Plain().find("Surface map cancelled.\n"), std::string::npos) << out.Plain();
    EXPECT_NE(FileBytes(folder.File("surface_map.txt")).find("LBA,Track,Region,C2_Errors,Status\r\n"),
              std::string::npos);
  }
  // One error in 20,000 sectors is 0.005 %, in 5,000 it is 0.02 % and in 500 it is 0.2 %, one for
  // each grade of wear. A failed read gives DAMAGED even with no C2 errors.
  EXPECT_EQ(SurfaceCondition(0, 1, 20000), "GOOD - very minor surface wear");
  EXPECT_EQ(SurfaceCondition(0, 1, 5000), "FAIR - some surface damage");
  EXPECT_EQ(SurfaceCondition(0, 1, 500), "POOR - significant surface damage");
  EXPECT_EQ(SurfaceCondition(0, 0, 500), "CLEAN - no errors detected");
  EXPECT_EQ(SurfaceCondition(1, 0, 500), "DAMAGED - unreadable sectors present");
}

}  // namespace
}  // namespace kestrune::scans
