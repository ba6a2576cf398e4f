// The image writer: the CUE sheet's positions, pregap lines and identifiers, the BIN/SUB/pregap
// files, and saves that fail (a vanished folder, a full disk, a pregap file that cannot be made).
#include "rip/image_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "disc/rip_plan.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "support/file_faults.hpp"

namespace kestrune::rip {
namespace {

using test::MakeToc;
using test::TrackLayout;

// Cuts the sheet at each CR LF and returns the lines without it. A blank line comes back as an
// empty string, and an empty sheet gives an empty list.
std::vector<std::string> SheetLines(const std::string& cue) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < cue.size()) {
    const size_t end = cue.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    // EXPECT_NE only records the failure, so the loop has to stop here. Otherwise `at` would
    // become npos + 2, which wraps round to 1, and the scan would start over without end.
    if (end == std::string::npos) break;
    lines.push_back(cue.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The lines after the FILE line.
std::vector<std::string> TrackLines(const disc::DiscToc& toc, const disc::RipOptions& options,
                                    const std::vector<uint32_t>& leftOut) {
  // The base name "disc" makes the FILE line predictable, and the zero identifiers affect only
  // lines above it, which are cut off below.
  const std::vector<std::string> lines =
      SheetLines(BuildCueSheet(toc, options, leftOut, "disc", identity::AccurateRipDiscIds{}));
  auto file = std::find(lines.begin(), lines.end(), "FILE \"disc.bin\" BINARY");
  EXPECT_NE(file, lines.end());
  // With no FILE line the result is empty, because `file + 1` would step past the end. The
  // caller's comparison then fails as well, next to the failure recorded above.
  return file == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(file + 1, lines.end());
}

// There are 75 frames to a second and 4500 to a minute. 4499 frames are 59 * 75 + 74, so 00:59:74,
// and one more gives 01:00:00. Minutes have no hour to carry into, so they run on past 59 and take
// a third digit at 100.
TEST(FormatMsf, MinutesAreNotWrapped) {
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {0, "00:00:00"},    {74, "00:00:74"},        {75, "00:01:00"},          {4499, "00:59:74"},
      {4500, "01:00:00"}, {75 * 4500, "75:00:00"}, {100 * 4500, "100:00:00"}, {150, "00:02:00"}};
  for (const auto& [frames, text] : cases) EXPECT_EQ(FormatMsf(frames), text) << frames;
}

// One row of the position table. The rows are filled by position, so a new field must go at the
// end with a default, as `skipped` does, or every row has to change.
struct SheetCase {
  std::string name;
  std::vector<TrackLayout> tracks;
  disc::PregapMode mode;
  // 0 takes the whole disc, another value only the session of that number.
  int32_t session;
  // Only the lines after FILE, compared in full and in order, with their indentation and without
  // CR LF.
  std::vector<std::string> expected;
  std::vector<uint32_t> skipped = {};  // LBAs left out of the image
};

// Positions count frames in the image, not on the disc. For the hidden audio disc, Include puts
// track 2's pregap at 10000 = 2 * 4500 + 13 * 75 + 25, so 02:13:25. Without pregaps the image
// begins at LBA 4500, and track 2 follows track 1's 5500 frames, at 01:13:25.
TEST(CueSheet, TrackPositionsFollowThePregapMode) {
  // Track 1 with hidden audio in a 4500-frame pregap, track 2 with a 150-frame pregap.
  const std::vector<TrackLayout> htoa = {{4500, 9999, 0}, {10150, 20000, 10000}};
  // In the two-session rows the REM lines account for the gap on the disc. Track 1 ends after 1000
  // frames; lead-out 6750, lead-in 4500 and pregap 150 bring that to LBA 12400, where track 2
  // starts. When the pregap is in the image, lead-out and lead-in alone reach 12250, so REM PREGAP
  // is absent and INDEX 00 marks the pregap instead.
  const std::vector<SheetCase> cases = {
      {"two tracks, pregaps in the image",
       {{0, 999, 0}, {1150, 2000, 1000}},
       disc::PregapMode::Include,
       0,
       {"  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO", "    INDEX 00 00:13:25",
        "    INDEX 01 00:15:25"}},
      {"hidden track audio included",
       htoa,
       disc::PregapMode::Include,
       0,
       {"  TRACK 01 AUDIO", "    INDEX 00 00:00:00", "    INDEX 01 01:00:00", "  TRACK 02 AUDIO",
        "    INDEX 00 02:13:25", "    INDEX 01 02:15:25"}},
      {"pregaps skipped: the first track gets no PREGAP line",
       htoa,
       disc::PregapMode::Skip,
       0,
       {"  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO", "    PREGAP 00:02:00",
        "    INDEX 01 01:13:25"}},
      {"separate pregaps",
       htoa,
       disc::PregapMode::Separate,
       0,
       {"  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO", "    PREGAP 00:02:00",
        "    INDEX 01 01:13:25"}},
      {"enhanced CD: the data track is MODE1/2352",
       {{0, 999, 0}, {12400, 13000, 12400, false, 2}},
       disc::PregapMode::Include,
       0,
       {"REM SESSION 01", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "REM LEAD-OUT 01:30:00",
        "REM SESSION 02", "REM LEAD-IN 01:00:00", "REM PREGAP 00:02:00", "  TRACK 02 MODE1/2352",
        "    INDEX 01 00:13:25"}},
      {"all sessions with the second session's pregap in the image: only lead-out and lead-in lie between",
       {{0, 999, 0}, {12400, 13000, 12250, true, 2}},
       disc::PregapMode::Include,
       0,
       {"REM SESSION 01", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "REM LEAD-OUT 01:30:00",
        "REM SESSION 02", "REM LEAD-IN 01:00:00", "  TRACK 02 AUDIO", "    INDEX 00 00:13:25",
        "    INDEX 01 00:15:25"}},
      {"session 2 alone starts at position 0 and keeps its PREGAP",
       {{0, 999, 0}, {12400, 13000, 12250, true, 2}},
       disc::PregapMode::Skip,
       2,
       {"  TRACK 02 AUDIO", "    PREGAP 00:02:00", "    INDEX 01 00:00:00"}},
      // Sectors left out (unreadable, skipped): LBA 500 of track 1 and LBA 1010 of track 2's pregap
      // move every later index one frame earlier each; the PREGAP of a skipped pregap stays.
      {"sectors left out of the image",
       {{0, 999, 0}, {1150, 1999, 1000}, {2150, 3000, 2000}},
       disc::PregapMode::Include,
       0,
       {"  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO", "    INDEX 00 00:13:24",
        "    INDEX 01 00:15:23", "  TRACK 03 AUDIO", "    INDEX 00 00:26:48", "    INDEX 01 00:28:48"},
       {500, 1010}},
  };
  // In the last row, one missing sector before LBA 1000 gives 999 = 00:13:24, and two before LBA
  // 1150 give 1148 = 00:15:23. Track 3 moves by the same two frames, from 2000 to 1998 = 00:26:48.
  for (const SheetCase& c : cases) {
    const disc::DiscToc toc = MakeToc(c.tracks);
    disc::RipOptions options;
    options.pregapMode = c.mode;
    options.selectedSession = c.session;
    options.includeSubchannel = false;
    EXPECT_EQ(TrackLines(toc, options, c.skipped), c.expected) << c.name;
  }
}

// Compares the whole sheet, so the order of the header lines counts too. An empty track title or
// performer gives no line at all, and neither track has an INDEX 00 because each pregap starts at
// the track's own first sector.
TEST(CueSheet, HeaderCarriesTextsAndTheIdentifiersOfTheWholeDisc) {
  disc::DiscToc toc = MakeToc({{0, 999, 0}, {1000, 1999, 1000}});
  toc.albumTitle = "Night Songs";
  toc.albumPerformer = "The Virtuals";
  toc.trackTitles = {"Opening", ""};
  toc.trackPerformers = {"", "Guest"};
  toc.tracks[0].isrc = "USXYZ0100001";
  disc::RipOptions options;
  options.includeSubchannel = true;
  // The last value becomes REM DISCID, and the two before it are joined by a dash in REM
  // ACCURATERIPID, each as eight lower-case hex digits with leading zeros. The leading 2 appears
  // in neither line.
  const identity::AccurateRipDiscIds ids{2, 0x00000bb8, 0x0000fde8, 0x0a01c402};
  const std::vector<std::string> expected = {"PERFORMER \"The Virtuals\"",
                                             "TITLE \"Night Songs\"",
                                             "REM Subchannel in album.sub",
                                             "REM DISCID 0a01c402",
                                             "REM ACCURATERIPID 00000bb8-0000fde8",
                                             "FILE \"album.bin\" BINARY",
                                             "  TRACK 01 AUDIO",
                                             "    TITLE \"Opening\"",
                                             "    ISRC USXYZ0100001",
                                             "    INDEX 01 00:00:00",
                                             "  TRACK 02 AUDIO",
                                             "    PERFORMER \"Guest\"",
                                             "    INDEX 01 00:13:25"};
  EXPECT_EQ(SheetLines(BuildCueSheet(toc, options, {}, "album", ids)), expected);
}

// CATALOG heads the sheet for a catalogue number a reader can take; anything else is left out.
TEST(CueSheet, CatalogLineForAValidCatalogueNumberOnly) {
  // Each number is paired with the sheet's first line. "07243842609\n0" has 13 characters like a
  // valid number, so a check of the length alone would let it through and split the CATALOG line
  // in two.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0724384260910", "CATALOG 0724384260910"}, {"", "REM DISCID 00000000"},
      {"0000000000000", "REM DISCID 00000000"},   {"07243842609", "REM DISCID 00000000"},
      {"07243842609\n0", "REM DISCID 00000000"},
  };
  for (const auto& [mcn, first] : cases) {
    disc::DiscToc toc = MakeToc({{0, 999, 0}});
    toc.mcn = mcn;
    disc::RipOptions options;
    // A subchannel line would come before REM DISCID, and the cases without a catalogue number
    // expect REM DISCID to be the first line.
    options.includeSubchannel = false;
    const std::vector<std::string> lines =
        SheetLines(BuildCueSheet(toc, options, {}, "disc", identity::AccurateRipDiscIds{}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], first) << mcn;
    // Looks at the whole sheet, so a rejected number cannot turn up further down and an accepted
    // one is not written twice.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("CATALOG"); }),
              first.starts_with("CATALOG") ? 1 : 0)
        << mcn;
  }
}

// Quotes and line breaks in disc texts could end a quoted field early or add commands to the
// sheet. Double quotes must come out as single ones and each control character as one space, so CR
// LF leaves two spaces and the text stays on its line.
TEST(CueSheet, TextFromTheDiscCannotBreakTheSheet) {
  disc::DiscToc toc = MakeToc({{0, 999, 0}});
  toc.albumTitle = "Say \"Hi\"\r\nFILE \"evil.bin\" BINARY";
  toc.albumPerformer = "Tab\there\x01\x7f";
  toc.trackTitles = {"Line\nbreak"};
  toc.tracks[0].isrc = "US\nXYZ";  // not an ISRC: left out rather than split over lines
  const std::vector<std::string> lines =
      SheetLines(BuildCueSheet(toc, disc::RipOptions{}, {}, "disc", identity::AccurateRipDiscIds{}));
  // The tab, 0x01 and 0x7f each turn into a space, which leaves two spaces before the closing
  // quote.
  EXPECT_EQ(lines[0], "PERFORMER \"Tab here  \"");
  EXPECT_EQ(lines[1], "TITLE \"Say 'Hi'  FILE 'evil.bin' BINARY\"");
  // Counts lines that begin with FILE. The one inside the album title must remain part of the
  // TITLE line, leaving just the sheet's own.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("FILE", 0) == 0; }),
      1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "    TITLE \"Line break\""), lines.end());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("ISRC"), std::string::npos);
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
    // comparison. 0x7f would pass this check, so the exact PERFORMER line above covers it.
    for (const char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
  }
}

// Runs create, fill and save in the order the store needs, inside a temporary folder. googletest
// builds a new fixture for each test, so files and captured output do not carry over from one test
// to the next.
class ImageFiles : public ::testing::Test {
 protected:
  // Writes the image of the disc as a copy does (every planned sector but the left-out ones, as it
  // is read) and saves it.
  bool Save(const disc::DiscToc& toc, const disc::RipOptions& options, const std::string& base,
            const std::vector<uint32_t>& leftOut = {}) {
    ImageStore store;
    if (!store.Create(base, options, disc::PlanRip(toc, options))) {
      // Prints the store's own failure, since SaveImage is not reached on this path. Tests read
      // the message from `out` and `err`.
      ReportStoreFailure(*store.Failure());
      return false;
    }
    test::FillStoreFromPlan(store, leftOut);
    return SaveImage(toc, store, base);
  }

  test::TempDir dir;
  test::CaptureStdout out;
  test::CaptureStderr err;
};

// cdrdao (Debian package cdrdao), an outside reader of CUE sheets, takes the catalogue number and
// the data track's pregap in the BIN as the disc has them.
TEST_F(ImageFiles, CdrdaoReadsTheCatalogueNumberAndTheDataTracksPregap) {
  // The outside tool is optional, so a machine without it skips the test instead of failing it.
  if (std::system("command -v cdrdao >/dev/null 2>&1") != 0) GTEST_SKIP() << "cdrdao is not installed";
  // Track 3's pregap runs from LBA 600 to 749, 150 frames or 00:02:00. With the pregap in the
  // image the track starts at 750 = 00:10:00. The end cdrdao shows is one past the last sector,
  // 950 = 12 * 75 + 50, so 00:12:50.
  disc::DiscToc toc = MakeToc({{0, 299, 0}, {300, 599, 300}, {750, 949, 600, false}});
  toc.tracks[2].data = true;
  toc.mcn = "0724384260910";
  disc::RipOptions options;
  options.includeSubchannel = false;
  ASSERT_TRUE(Save(toc, options, dir / "image")) << err.Text();
  const std::string shown = dir / "shown.txt";
  // Both output streams go to the file, so a failing run shows cdrdao's own message in the test's
  // report.
  ASSERT_EQ(
      std::system(("cd '" + dir.Path() + "' && cdrdao show-toc image.cue >'" + shown + "' 2>&1").c_str()), 0)
      << test::ReadText(shown);
  const std::string text = test::ReadText(shown);
  for (const char* expected :
       {"CATALOG NUMBER: 0724384260910", "TRACK  3  Mode MODE1_RAW:", "PREGAP 00:02:00(   150)",
        "START  00:10:00(   750)", "END    00:12:50(   950)"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

// Builds the expected files sector by sector from the same pattern that fills the store, then
// compares whole files. The BIN should hold LBAs 10 to 29, 30 to 39 and 45 to 59, 45 sectors in
// all, and the SUB 45 blocks in the same order.
TEST_F(ImageFiles, BinSubAndPregapFilesHoldTheSectorsInOrder) {
  // Audio track with a 10-sector pregap, a data track, an audio track with a 5-sector pregap.
  const disc::DiscToc toc = MakeToc({{10, 29, 0}, {30, 39, 30, false}, {45, 59, 40}});
  disc::RipOptions options;
  options.includeSubchannel = true;
  options.pregapMode = disc::PregapMode::Separate;
  const std::string base = dir / "album";
  ASSERT_TRUE(Save(toc, options, base));

  std::vector<uint8_t> bin, sub, pregap1, pregap3;
  // Appends either the main data of a sector or, with `subOnly`, the subchannel bytes behind it.
  // `subOnly` needs `withSub`, because a sector made without subchannel has nothing after
  // kSectorBytes.
  auto append = [](std::vector<uint8_t>& to, uint32_t lba, bool withSub, bool subOnly) {
    const std::vector<uint8_t> sector =
        test::PatternSector(lba, withSub ? disc::kSectorWithSubBytes : disc::kSectorBytes);
    if (subOnly) {
      to.insert(to.end(), sector.begin() + disc::kSectorBytes, sector.end());
    } else {
      to.insert(to.end(), sector.begin(), sector.begin() + disc::kSectorBytes);
    }
  };
  // Pregap files take main data only, even though the subchannel is on: the 96-byte tail is in
  // neither these files nor the SUB.
  for (uint32_t lba = 0; lba < 10; ++lba) append(pregap1, lba, true, false);
  for (uint32_t lba = 40; lba < 45; ++lba) append(pregap3, lba, true, false);
  for (uint32_t lba = 10; lba < 30; ++lba) append(bin, lba, true, false), append(sub, lba, true, true);
  // The data track's sectors have their subchannel in the SUB too: block n belongs to sector n.
  for (uint32_t lba = 30; lba < 40; ++lba) append(bin, lba, true, false), append(sub, lba, true, true);
  for (uint32_t lba = 45; lba < 60; ++lba) append(bin, lba, true, false), append(sub, lba, true, true);
  EXPECT_EQ(test::ReadBytes(base + ".bin"), bin);
  EXPECT_EQ(test::ReadBytes(base + ".sub"), sub);
  EXPECT_EQ(sub.size() / disc::kSubchannelBytes, bin.size() / disc::kSectorBytes);
  EXPECT_EQ(test::ReadBytes(base + "_track1_pregap.bin"), pregap1);
  EXPECT_EQ(test::ReadBytes(base + "_track3_pregap.bin"), pregap3);
  // The full listing also shows that no working file stays behind and that track 2, whose pregap
  // is empty, gets no pregap file.
  EXPECT_EQ(test::FileNames(dir.Path()),
            (std::vector<std::string>{"album.bin", "album.cue", "album.sub", "album_track1_pregap.bin",
                                      "album_track3_pregap.bin"}));
  const std::string printed = out.Plain();
  EXPECT_NE(printed.find("=== IMPORTANT: Original Disc AccurateRip IDs ==="), std::string::npos);
  EXPECT_NE(printed.find("=== Files Created ===\n  " + base + ".bin\n  " + base + ".sub\n  " + base +
                         ".cue\n  " + base + "_track1_pregap.bin\n  " + base + "_track3_pregap.bin\n"),
            std::string::npos);
}

// Sectors left out close up instead of leaving a gap, so 200 planned sectors make a BIN of 198.
// Everything after the first missing one moves down by one, and after the second by two.
TEST_F(ImageFiles, SectorsLeftOutAreMissingFromTheBinAndTheSheetFollows) {
  const disc::DiscToc toc = MakeToc({{0, 99, 0}, {100, 199, 100}});
  disc::RipOptions options;
  options.includeSubchannel = false;
  // LBA 30 and 160 could not be read and were left out ("skip bad sectors").
  ASSERT_TRUE(Save(toc, options, dir / "short", {30, 160}));
  const std::vector<uint8_t> bin = test::ReadBytes(dir / "short.bin");
  ASSERT_EQ(bin.size(), 198u * disc::kSectorBytes);
  auto sectorAt = [&bin](size_t i) {
    return std::vector<uint8_t>(bin.begin() + static_cast<std::ptrdiff_t>(i * disc::kSectorBytes),
                                bin.begin() + static_cast<std::ptrdiff_t>((i + 1) * disc::kSectorBytes));
  };
  // Index 30 holds LBA 31, index 99 holds LBA 100 and index 197 holds LBA 199. The three checks
  // cover one missing sector, the track boundary and both missing sectors.
  EXPECT_TRUE(sectorAt(30) == test::PatternSector(31));
  EXPECT_TRUE(sectorAt(99) == test::PatternSector(100)) << "track 2 does not follow track 1's 99 sectors";
  EXPECT_TRUE(sectorAt(197) == test::PatternSector(199));
  // Track 2 starts where its first sector is in the BIN: 99 frames in.
  EXPECT_NE(test::ReadText(dir / "short.cue").find("  TRACK 02 AUDIO\r\n    INDEX 01 00:01:24\r\n"),
            std::string::npos)
      << test::ReadText(dir / "short.cue");
}

TEST_F(ImageFiles, SectorsReadAgainAreRewrittenWhereTheyLie) {
  // The secure engine rewrites a sector of the image once a better read of it turned up.
  const disc::DiscToc toc = MakeToc({{0, 999, 0}});
  disc::RipOptions options;
  options.includeSubchannel = true;
  ImageStore store;
  ASSERT_TRUE(store.Create(dir / "album", options, disc::PlanRip(toc, options)));
  test::FillStoreFromPlan(store);
  // The pattern comes from an LBA outside this disc's 0 to 999, which marks the new data as
  // different from the disc's own sectors. It includes the subchannel, as the store was created
  // with it.
  const std::vector<uint8_t> better = test::PatternSector(77777, disc::kSectorWithSubBytes);
  // Rewrite takes a position in the image, not an LBA. The two agree here only because the plan
  // starts at LBA 0 and leaves nothing out.
  for (const size_t index : {size_t{3}, size_t{998}}) ASSERT_TRUE(store.Rewrite(index, better));
  std::vector<uint8_t> back(disc::kSectorWithSubBytes);
  // Read back before the save, so the store itself must already return the new data.
  ASSERT_TRUE(store.Read(998, back));
  EXPECT_TRUE(back == better);
  ASSERT_TRUE(SaveImage(toc, store, dir / "album"));
  const std::vector<uint8_t> bin = test::ReadBytes(dir / "album.bin");
  const std::vector<uint8_t> sub = test::ReadBytes(dir / "album.sub");
  ASSERT_EQ(bin.size(), 1000u * disc::kSectorBytes);
  // Checks the neighbours 2, 4 and 999 along with the rewritten sectors, since a wrong offset or
  // length would spill into them. Main data and subchannel are compared separately because each
  // file has its own block size.
  for (const size_t index : {size_t{2}, size_t{3}, size_t{4}, size_t{998}, size_t{999}}) {
    const std::vector<uint8_t> expected =
        index == 3 || index == 998
            ? better
            : test::PatternSector(static_cast<uint32_t>(index), disc::kSectorWithSubBytes);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + disc::kSectorBytes,
                           bin.begin() + static_cast<std::ptrdiff_t>(index * disc::kSectorBytes)))
        << index;
    EXPECT_TRUE(std::equal(expected.begin() + disc::kSectorBytes, expected.end(),
                           sub.begin() + static_cast<std::ptrdiff_t>(index * disc::kSubchannelBytes)))
        << index;
  }
}

// The folder was never made. The save must fail, name the BIN path in the error and not create the
// folder itself.
TEST_F(ImageFiles, VanishedFolderFailsTheSave) {
  const disc::DiscToc toc = MakeToc({{0, 9, 0}});
  const std::string folder = dir / "gone";
  EXPECT_FALSE(Save(toc, disc::RipOptions{}, folder + "/album"));
  EXPECT_FALSE(test::Exists(folder));
  EXPECT_NE(err.Text().find(folder + "/album.bin"), std::string::npos);
  EXPECT_EQ(out.Plain().find("Files Created"), std::string::npos);
}

TEST_F(ImageFiles, FullDiskFailsTheSaveAndKeepsTheEarlierImage) {
  const disc::DiscToc toc = MakeToc({{0, 99, 0}});
  disc::RipOptions options;
  options.includeSubchannel = true;
  const std::string base = dir / "album";
  // A complete save first, so that the failing one below has an earlier image to leave alone.
  ASSERT_TRUE(Save(toc, options, base));
  const std::vector<uint8_t> earlierBin = test::ReadBytes(base + ".bin");
  const std::string earlierCue = test::ReadText(base + ".cue");

  // Every write to the subchannel file of the next save finds the disk full.
  out.Clear();
  {
    // The fault is limited to this block and gone before the files are read back. The name given
    // ends in a dot, so it is not the finished album.sub, while the error must still name
    // album.sub.
    const test::FileFaults full("", "album.sub.");
    EXPECT_FALSE(Save(toc, options, base));
  }
  EXPECT_NE(out.Plain().find("Error: Cannot write file: "), std::string::npos);
  EXPECT_NE(err.Text().find(base + ".sub"), std::string::npos);
  // Holds only because `out` was cleared after the first save, which prints this heading.
  EXPECT_EQ(out.Plain().find("Files Created"), std::string::npos);
  EXPECT_EQ(test::ReadBytes(base + ".bin"), earlierBin);
  EXPECT_EQ(test::ReadText(base + ".cue"), earlierCue);
  // The failed save must take its working files with it, leaving exactly the three files of the
  // first one.
  EXPECT_EQ(test::FileNames(dir.Path()), (std::vector<std::string>{"album.bin", "album.cue", "album.sub"}));
}

// Track 2's pregap, LBAs 10 to 14, is the only one on this disc, so a single pregap file is due.
// Being unable to create it must fail the whole save, not just drop that file.
TEST_F(ImageFiles, PregapFileThatCannotBeCreatedFailsTheSave) {
  const disc::DiscToc toc = MakeToc({{0, 9, 0}, {15, 29, 10}});
  disc::RipOptions options;
  options.pregapMode = disc::PregapMode::Separate;
  const std::string base = dir / "album";
  {
    const test::FileFaults refused("album_track2_pregap.bin.", "");
    EXPECT_FALSE(Save(toc, options, base));
  }
  EXPECT_NE(out.Plain().find("Error: Cannot create pregap file: "), std::string::npos);
  EXPECT_NE(err.Text().find(base + "_track2_pregap.bin"), std::string::npos);
  // The folder must be empty: the BIN and the sheet may not be left behind when a pregap file is
  // missing.
  EXPECT_TRUE(test::FileNames(dir.Path()).empty()) << "a file or a partial one was left";
}

}  // namespace
}  // namespace kestrune::rip
