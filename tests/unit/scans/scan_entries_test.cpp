// The menu entries of the scans: the files they leave in the reports folder and what they print.
#include "app/scan_entries.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "scan_setup.hpp"
#include "support/capture.hpp"

namespace kestrune::app {
namespace {

using test::CaptureStdout;
using test::FileBytes;
using test::ScanSetup;
using test::TempFolder;

// Tracks are 3,000 sectors long, so the three C2 sectors fall in track 2 and the unreadable one in
// track 3. That one failed read is what brings the rating BAD.
const std::string kDamaged =
    test::ThreeTrackDisc(R"({"lba": "4500-4502", "c2Burst": 3}, {"lba": 8000, "unreadable": true})");

// Every line of a report file ends in CR LF, and no LF stands alone.
void ExpectCrLfLines(const std::string& bytes) {
  // Has to stop an empty file here: bytes.size() - 2 would wrap around and substr would throw. A
  // failing ASSERT leaves this helper but not the test that called it.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    // Guards the look back at bytes[at - 1] when the file starts with an LF.
    ASSERT_GT(at, 0u);
    ASSERT_EQ(bytes[at - 1], '\r') << "at byte " << at;
  }
}

TEST(ScanEntries, C2ScanWritesItsLogOrSaysWhyNot) {
  ScanSetup s(kDamaged);
  TempFolder folder;
  AppContext context{s.drive, s.toc, 'V', folder.Path(), 0, {}, {}};
  {
    // The block ends this capture before the second run, whose output must not contain "saved to".
    CaptureStdout out;
    (void)RunC2ScanEntry(context);
    EXPECT_NE(out.Plain().find("C2 scan log saved to: " + folder.File("c2_scan.csv") + "\n"),
              std::string::npos);
  }
  const std::string log = FileBytes(folder.File("c2_scan.csv"));
  ExpectCrLfLines(log);
  EXPECT_NE(log.find("# Quality Rating:        BAD\r\n"), std::string::npos);
  EXPECT_NE(log.find("# Inner  (0-33%):        "), std::string::npos);

  // This folder is never created, so the save fails. The entry has to report that with the full
  // path and must not create the folder itself.
  context.reportsFolder = folder.File("gone");
  CaptureStdout out;
  (void)RunC2ScanEntry(context);
  EXPECT_EQ(out.Plain().find("saved to"), std::string::npos);
  EXPECT_NE(out.Plain().find("Failed to save C2 scan log to: " +
                             platform::JoinPath(folder.File("gone"), "c2_scan.csv")),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder.File("gone")));
}

TEST(ScanEntries, EachScanLeavesItsFileInTheReportsFolder) {
  struct Case {
    MenuOutcome (*entry)(AppContext&);
    const char* file;
    const char* printed;
    const char* inFile;
  };
  // The surface map row reads as LBA, track, region, C2 count and status: the 3-byte burst at
  // sector 4500 in track 2 counts 3.
  const Case cases[] = {
      {RunBlerScanEntry, "bler_scan.csv", "BLER log saved to: ", "# BLER Quality Scan Log\r\n"},
      {RunDiscRotEntry, "discrot_report.txt", "Disc rot report saved to: ", "# Disc Rot Analysis Report\r\n"},
      {RunSurfaceMapEntry, "surface_map.txt", "  Map saved to:     ", "4500,2,AUDIO,3,OK\r\n"},
  };
  for (const Case& c : cases) {
    // A new drive and folder per case, so a file found below cannot come from an earlier entry.
    ScanSetup s(kDamaged);
    TempFolder folder;
    AppContext context{s.drive, s.toc, 'V', folder.Path(), 0, {}, {}};
    CaptureStdout out;
    (void)c.entry(context);
    EXPECT_NE(out.Plain().find(c.printed + folder.File(c.file) + "\n"), std::string::npos) << c.file;
    const std::string bytes = FileBytes(folder.File(c.file));
    ExpectCrLfLines(bytes);
    EXPECT_NE(bytes.find(c.inFile), std::string::npos) << c.file;
  }
}

}  // namespace
}  // namespace kestrune::app
