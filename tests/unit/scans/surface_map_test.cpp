/*
 * Runs the surface map against a virtual drive and compares three results of the same run: the
 * record, the CSV file and the printed summary. The journal of drive commands shows how many reads
 * were made and which speed was asked for last. Refusal, cancelling and the bounds of the
 * condition text are checked as well.
 */
#include "scans/surface_map.hpp"

#include <gtest/gtest.h>

#include <filesystem>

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

// The total of 19 is 3 + 16 from the two bursts; the unreadable sector adds to failures only, and
// its row shows 0 errors with FAIL.
TEST(SurfaceMap, OneRowPerSectorWithBitsCountedAndOneReadEach) {
  ScanSetup s(ThreeTrackDisc(R"({"lba": 500, "c2Burst": 3}, {"lba": 4500, "c2Burst": 16},
      {"lba": 8000, "unreadable": true})"));
  TempFolder folder;
  SurfaceMapRecord record;
  CaptureStdout out;
  ASSERT_TRUE(RunSurfaceMap(s.drive, s.toc, folder.File("surface_map.txt"), 0, nullptr, record));
  EXPECT_EQ(record.scanned, 9000);
  EXPECT_EQ(record.c2Sectors, 2);
  EXPECT_EQ(record.totalC2, 19) << "set bits: a burst of 3 bytes in one group counts 3";
  EXPECT_EQ(record.failures, 1);
  const std::string map = FileBytes(folder.File("surface_map.txt"));
  // rfind with position 0 can match only at the start, so this checks that the file begins with
  // the header and the row of sector 0.
  EXPECT_EQ(map.rfind("LBA,Track,Region,C2_Errors,Status\r\n0,1,AUDIO,0,OK\r\n", 0), 0u);
  EXPECT_NE(map.find("\r\n500,1,AUDIO,3,OK\r\n"), std::string::npos);
  EXPECT_NE(map.find("\r\n4500,2,AUDIO,16,OK\r\n"), std::string::npos);
  EXPECT_NE(map.find("\r\n8000,3,AUDIO,0,FAIL\r\n"), std::string::npos);
  EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), 9001);
  EXPECT_NE(out.Plain().find("  Surface condition: DAMAGED - unreadable sectors present\n"),
            std::string::npos);
  EXPECT_NE(out.Plain().find("  Map saved to:     " + folder.File("surface_map.txt")), std::string::npos);
  const auto reads = s.Commands(mmc::opcode::kReadCd);
  // One READ CD more than there are sectors. The setup cleared the journal, so the extra one also
  // comes from RunSurfaceMap; reading sectors twice would break this count.
  EXPECT_EQ(reads.size(), 9000u + 1);
  EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
  // The cells must divide the disc without gaps or overlaps, so their sector counts add up to the
  // 9,000 scanned.
  int32_t cellSectors = 0;
  for (const SurfaceCell& c : record.cells) cellSectors += c.sectors;
  EXPECT_EQ(cellSectors, 9000);
}

// With track 1 starting at 150, sectors 0 to 149 are still mapped and carry track number 1, but
// their region is PREGAP.
TEST(SurfaceMap, SectorsBeforeTrackOneAreItsPregap) {
  ScanSetup s(R"({"disc": {"firstTrackStart": 150, "sessions": [{"tracks": [{"length": "0:10:00"}]}]}})");
  TempFolder folder;
  SurfaceMapRecord record;
  CaptureStdout out;
  ASSERT_TRUE(RunSurfaceMap(s.drive, s.toc, folder.File("m.txt"), 0, nullptr, record));
  const std::string map = FileBytes(folder.File("m.txt"));
  size_t pregap = 0;
  for (size_t at = map.find(",PREGAP,"); at != std::string::npos; at = map.find(",PREGAP,", at + 1)) ++pregap;
  EXPECT_EQ(pregap, 150u);
  EXPECT_NE(map.find("\r\n149,1,PREGAP,0,OK\r\n150,1,AUDIO,0,OK\r\n"), std::string::npos);
}

TEST(SurfaceMap, NoC2DriveCancelAndConditionBounds) {
  {
    ScanSetup s(ThreeTrackDisc("", R"("c2": [])"));
    TempFolder folder;
    SurfaceMapRecord record;
    CaptureStdout out;
    EXPECT_FALSE(RunSurfaceMap(s.drive, s.toc, folder.File("m.txt"), 0, nullptr, record));
    EXPECT_NE(out.Plain().find("ERROR: Drive does not support C2 error reporting.\n"), std::string::npos);
    // The drive is refused before the output file is created, so no empty map is left behind.
    EXPECT_FALSE(std::filesystem::exists(folder.File("m.txt")));
  }
  {
    ScanSetup s(ThreeTrackDisc(""));
    TempFolder folder;
    SurfaceMapRecord record;
    CaptureStdout out;
    // The check stops the scan at its 101st call, after 100 sectors. The rows written so far stay
    // in the file, and although the scan ran at speed 8, the last speed asked for is the maximum,
    // 0xFFFF.
    EXPECT_FALSE(RunSurfaceMap(s.drive, s.toc, folder.File("m.txt"), 8, test::CancelAtCall(101), record));
    EXPECT_EQ(out.Plain().find("SURFACE MAP SUMMARY"), std::string::npos);
    const std::string map = FileBytes(folder.File("m.txt"));
    EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), 101) << "the header and the 100 rows read";
    EXPECT_EQ(s.LastSpeedAsked(), 0xFFFFu);
  }
  // The condition follows the share of errors, not their number: one in 20,000 is good, one in
  // 5,000 fair and one in 500 poor. An unreadable sector outweighs the share even with no C2
  // errors.
  EXPECT_EQ(SurfaceCondition(0, 1, 20000), "GOOD - very minor surface wear");
  EXPECT_EQ(SurfaceCondition(0, 1, 5000), "FAIR - some surface damage");
  EXPECT_EQ(SurfaceCondition(0, 1, 500), "POOR - significant surface damage");
  EXPECT_EQ(SurfaceCondition(0, 0, 500), "CLEAN - no errors detected");
  EXPECT_EQ(SurfaceCondition(1, 0, 500), "DAMAGED - unreadable sectors present");
}

}  // namespace
}  // namespace kestrune::scans
