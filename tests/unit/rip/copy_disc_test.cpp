// The copy workflow end to end against the virtual drive: the answers typed at its questions, the
// files it writes proved byte for byte against the disc, what it prints, and how every way of
// going back or failing leaves the disc in the drive.
#include "rip/copy_disc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../drive/scripted_device.hpp"
#include "app/copy_dialogue.hpp"
#include "disc/rip_plan.hpp"
#include "drive/cdb.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/accuraterip.hpp"
#include "rip/image_writer.hpp"
#include "rip/track_files.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "support/file_faults.hpp"
#include "virtual_setup.hpp"

namespace kestrune::rip {
namespace {

using test::VirtualSetup;

PathCheckSystem Plenty() {
  PathCheckSystem system;
  system.freeBytes = [](const std::string&) { return std::optional<uint64_t>(uint64_t{1} << 40); };
  system.readKey = [] { return 'y'; };
  return system;
}

// One answer per question, in the order the workflow asks them.
struct Answers {
  std::string session;  // only asked on a disc with more than one session
  std::string speed = "1";
  std::string subchannel = "1";
  std::string pregaps = "1";
  std::string errors = "1";
  std::string mode = "1";
  std::string custom;  // the three secure numbers, for mode 6
  std::string offsetChoice = "2";
  std::string offset = "0";  // for offsetChoice 2
  std::string cacheDefeat = "2";
  std::string path;
  std::string overwrite;         // asked only when files of the save exist
  std::string trackFiles = "0";  // asked after the save

  std::string Text() const {
    std::string text;
    for (const std::string* a : {&session, &speed, &subchannel, &pregaps, &errors, &mode}) {
      if (!a->empty()) text += *a + "\n";
    }
    text += custom;
    text += offsetChoice + "\n";
    if (offsetChoice == "2") text += offset + "\n";
    text += cacheDefeat + "\n" + path + "\n";
    if (!overwrite.empty()) text += overwrite + "\n";
    return text + trackFiles + "\n";
  }
};

struct RipRun {
  bool saved = false;
  std::string out;
  std::string err;
  std::string unread;
};

RipRun CopyWith(VirtualSetup& setup, const std::string& input, const PathCheckSystem& paths = Plenty()) {
  RipRun run;
  test::FeedStdin feed(input);
  test::CaptureStdout out;
  test::CaptureStderr err;
  run.saved = app::CopyDisc(setup.drive, setup.toc, setup.options, setup.lastCopy, paths);
  run.out = out.Plain();
  run.err = err.Text();
  run.unread = feed.Remaining();
  return run;
}

bool Ejected(VirtualSetup& setup) {
  return setup.Count(drive::opcode::kStartStopUnit) > 0;
}

std::vector<uint8_t> Concat(VirtualSetup& setup, uint32_t first, uint32_t last, bool subchannel) {
  return subchannel ? setup.TrueSubchannel(first, last) : setup.TrueAudio(first, last);
}

// What the files of a rip must hold: the disc's true audio and subchannel of every planned sector.
struct ExpectedImage {
  std::vector<uint8_t> bin, sub;
  std::map<uint32_t, std::vector<uint8_t>> pregaps;
};

// `readOffset` is that of the drive, which cannot read the lead-in.
ExpectedImage Expected(VirtualSetup& setup, int32_t readOffset) {
  ExpectedImage image;
  const bool separate = setup.options.pregapMode == disc::PregapMode::Separate;
  for (const disc::PlannedTrack& planned : disc::PlanRip(setup.toc, setup.options)) {
    uint32_t first = planned.firstLba;
    if (separate && planned.pregapSectors > 0) {
      image.pregaps[planned.track->number] = Concat(setup, first, planned.track->start - 1, false);
      first = planned.track->start;
    }
    const std::vector<uint8_t> audio = Concat(setup, first, planned.lastLba, false);
    image.bin.insert(image.bin.end(), audio.begin(), audio.end());
    // Block n of the SUB belongs to sector n of the BIN, data sectors included.
    const std::vector<uint8_t> sub = Concat(setup, first, planned.lastLba, true);
    image.sub.insert(image.sub.end(), sub.begin(), sub.end());
  }
  // A drive whose audio arrives early delivers the first samples of the disc only from the
  // lead-in; as it cannot read there, a copy from LBA 0 starts with that many silent samples.
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(setup.toc, setup.options);
  if (readOffset < 0 && !plan.empty() && plan.front().firstLba == 0) {
    std::vector<uint8_t>& first =
        separate && plan.front().pregapSectors > 0 ? image.pregaps[plan.front().track->number] : image.bin;
    const size_t silent = std::min(first.size(), size_t{4} * static_cast<size_t>(-readOffset));
    std::fill(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(silent), uint8_t{0});
  }
  return image;
}

// The starts of the checksum lines the rip must print: the AccurateRip sums of the disc's true
// audio over each track's range in the table of contents (a pregap the copy skips is silence).
std::vector<std::string> ExpectedChecksumLines(VirtualSetup& setup) {
  std::vector<std::string> lines;
  const std::vector<identity::AccurateRipTrack> ranges = identity::AccurateRipTracks(setup.toc);
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(setup.toc, setup.options);
  auto copied = [&plan](uint32_t lba) {
    return std::any_of(plan.begin(), plan.end(),
                       [lba](const disc::PlannedTrack& p) { return lba >= p.firstLba && lba <= p.lastLba; });
  };
  for (const disc::PlannedTrack& planned : plan) {
    if (!planned.track->audio) continue;
    for (const identity::AccurateRipTrack& range : ranges) {
      if (range.number != planned.track->number) continue;
      std::vector<uint8_t> audio = setup.TrueAudio(range.start, int64_t{range.end} - 1);
      for (uint32_t lba = range.start; lba < range.end; ++lba) {
        if (!copied(lba))
          std::fill_n(audio.begin() + static_cast<std::ptrdiff_t>(lba - range.start) * disc::kSectorBytes,
                      disc::kSectorBytes, uint8_t{0});
      }
      const bool first = range.position == 1;
      const bool last = range.position == ranges.size();
      char line[96];
      std::snprintf(line, sizeof line, "\nTrack %2u: AccurateRip v1 %08x, v2 %08x, CRC32 ", range.number,
                    identity::AccurateRipTrackCrc(audio, first, last),
                    identity::AccurateRipTrackCrcV2(audio, first, last));
      lines.push_back(line);
    }
  }
  return lines;
}

::testing::AssertionResult Equal(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a == b) return ::testing::AssertionSuccess();
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  const size_t at = static_cast<size_t>(ia - a.begin());
  return ::testing::AssertionFailure()
         << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << at << " (sector "
         << at / 2352 << ")";
}

TEST(CopyDisc, ImageEqualsTheDiscForEveryReadOffsetAndEngine) {
  struct Case {
    int32_t offset;
    std::string mode;
    std::string pregaps;
    std::string subchannel;
  };
  const std::vector<Case> cases = {
      {30, "1", "1", "1"},   {667, "1", "1", "1"}, {-472, "1", "1", "1"}, {30, "2", "1", "1"},
      {-472, "2", "1", "2"}, {667, "3", "1", "1"}, {-472, "4", "1", "1"}, {30, "1", "2", "1"},
      {-472, "1", "3", "1"}, {667, "2", "3", "2"}, {0, "1", "2", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + ", mode " + c.mode + ", pregaps " + c.pregaps +
                 ", subchannel " + c.subchannel);
    VirtualSetup setup(test::WithReadOffset(test::RipFixtureText("night-songs.json"), c.offset),
                       "night-songs");
    ASSERT_TRUE(setup.ok());
    test::TempDir dir;
    Answers answers;
    answers.mode = c.mode;
    answers.pregaps = c.pregaps;
    answers.subchannel = c.subchannel;
    answers.offset = std::to_string(c.offset);
    answers.path = dir / "rips/";
    const RipRun run = CopyWith(setup, answers.Text());
    ASSERT_TRUE(run.saved) << run.out << run.err;
    EXPECT_NE(run.out.find("\nComplete!\n"), std::string::npos);
    EXPECT_TRUE(Ejected(setup));
    EXPECT_EQ(run.unread, "");

    const std::string base = dir / "rips/Band. - AC_DC_ Live_";
    EXPECT_NE(run.out.find("Using filename: " + base + "\n"), std::string::npos);
    const ExpectedImage expected = Expected(setup, c.offset);
    EXPECT_TRUE(Equal(test::ReadBytes(base + ".bin"), expected.bin));
    if (c.subchannel == "1") {
      EXPECT_TRUE(Equal(test::ReadBytes(base + ".sub"), expected.sub));
    } else {
      EXPECT_FALSE(test::Exists(base + ".sub"));
    }
    for (const auto& [track, bytes] : expected.pregaps) {
      EXPECT_TRUE(Equal(test::ReadBytes(base + "_track" + std::to_string(track) + "_pregap.bin"), bytes))
          << track;
    }
    for (const std::string& line : ExpectedChecksumLines(setup))
      EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    // The checksums are those of the corrected audio, printed after the correction.
    if (c.offset != 0) {
      EXPECT_LT(run.out.find("Applying offset correction: " + std::to_string(c.offset) + " samples"),
                run.out.find("=== Track Checksums ==="));
    }
    EXPECT_EQ(test::Exists(base + ".log"), c.mode == "1");
    EXPECT_EQ(test::Exists(base + "_secure.log"), c.mode == "3" || c.mode == "4");
  }
}

TEST(CopyDisc, CueSheetOfARipWithCdText) {
  VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"), "pregaps-cdtext");
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  Answers answers;
  answers.path = dir / "album.final";
  const RipRun run = CopyWith(setup, answers.Text());
  ASSERT_TRUE(run.saved) << run.out << run.err;
  const identity::AccurateRipDiscIds ids = identity::AccurateRipDiscIdsOf(setup.toc);
  char idLines[128];
  std::snprintf(idLines, sizeof idLines, "REM DISCID %08x\r\nREM ACCURATERIPID %08x-%08x\r\n", ids.cddbId,
                ids.id1, ids.id2);
  const std::string expected = std::string("PERFORMER \"The Virtuals\"\r\n") +
                               "TITLE \"Say 'Hello'\"\r\n"
                               "REM Subchannel in album.final.sub\r\n" +
                               idLines +
                               "FILE \"album.final.bin\" BINARY\r\n"
                               "  TRACK 01 AUDIO\r\n"
                               "    TITLE \"Opening\"\r\n"
                               "    ISRC USXYZ0100001\r\n"
                               "    INDEX 01 00:00:00\r\n"
                               "  TRACK 02 AUDIO\r\n"
                               "    TITLE \"Second\"\r\n"
                               "    INDEX 00 00:12:00\r\n"
                               "    INDEX 01 00:14:00\r\n"
                               "  TRACK 03 AUDIO\r\n"
                               "    PERFORMER \"Guest\"\r\n"
                               "    INDEX 00 00:24:00\r\n"
                               "    INDEX 01 00:25:00\r\n";
  EXPECT_EQ(test::ReadText(dir / "album.final.cue"), expected);
  EXPECT_NE(run.out.find("  Disc ID 1: "), std::string::npos);
  const std::string log = test::ReadText(dir / "album.final.log");
  EXPECT_EQ(
      log.rfind("# Sector Read Log\r\n# Format: LBA,Track,ReadTime(ms)\r\nLBA,Track,ReadTimeMs\r\n0,1,", 0),
      0u);
  EXPECT_NE(run.out.find("Log saved to: " + dir / "album.final.log"), std::string::npos);
}

TEST(CopyDisc, RippingTheImageAgainGivesIdenticalFiles) {
  VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"), "pregaps-cdtext");
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  Answers answers;
  answers.path = dir / "first/album.v1";
  ASSERT_TRUE(CopyWith(setup, answers.Text()).saved);

  // The saved CUE, BIN and SUB as a virtual disc, ripped into a folder of the same name.
  // The sheet's path is a JSON string (a Windows path's '\\' escaped).
  const nlohmann::json disc = {{"image", dir / "first/album.v1.cue"}, {"drive", {{"timing", "simulated"}}}};
  VirtualSetup again(disc.dump(), "album.v1");
  ASSERT_TRUE(again.ok());
  answers.path = dir / "second/album.v1";
  ASSERT_TRUE(CopyWith(again, answers.Text()).saved);
  for (const char* extension : {".bin", ".sub", ".cue"}) {
    EXPECT_TRUE(test::ReadBytes(dir / "first/album.v1" + extension) ==
                test::ReadBytes(dir / "second/album.v1" + extension))
        << extension;
  }
}

// The WAV files with their own sheet are the disc again: served by the virtual drive and copied,
// they give the image they were cut from. A second run that is told not to overwrite them keeps them.
TEST(CopyDisc, TheTracksSheetWithItsWavFilesGivesTheImageAgain) {
  VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"), "pregaps-cdtext");
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  Answers answers;
  answers.path = dir / "first/album.v1";
  answers.trackFiles = "2";
  const RipRun first = CopyWith(setup, answers.Text());
  ASSERT_TRUE(first.saved) << first.out << first.err;
  const std::string tracksCue = dir / "first/album.v1 (tracks).cue";
  ASSERT_TRUE(test::Exists(tracksCue)) << first.out;
  EXPECT_NE(first.out.find("Tracks CUE: " + tracksCue + "\n"), std::string::npos);
  EXPECT_TRUE(first.out.ends_with("track files written (WAV).\n\nComplete!\n")) << first.out;

  const nlohmann::json disc = {{"image", tracksCue}, {"drive", {{"timing", "simulated"}}}};
  VirtualSetup again(disc.dump(), "album.v1");
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again.toc.tracks.size(), setup.toc.tracks.size());
  for (size_t i = 0; i < setup.toc.tracks.size(); ++i) {
    EXPECT_EQ(again.toc.tracks[i].start, setup.toc.tracks[i].start) << i;
    EXPECT_EQ(again.toc.tracks[i].pregapStart, setup.toc.tracks[i].pregapStart) << i;
  }
  answers.path = dir / "second/album.v1";
  answers.trackFiles = "0";
  ASSERT_TRUE(CopyWith(again, answers.Text()).saved);
  EXPECT_TRUE(test::ReadBytes(dir / "first/album.v1.bin") == test::ReadBytes(dir / "second/album.v1.bin"));

  // Once more into the first folder: the image is overwritten, the track files are not.
  const std::string trackFile =
      TrackFileName(dir / "first/album.v1", 1, setup.toc.trackTitles.at(0), TrackFileFormat::Wav);
  ASSERT_TRUE(test::Exists(trackFile)) << trackFile;
  { std::ofstream(trackFile, std::ios::binary | std::ios::trunc) << "earlier"; }
  VirtualSetup third(test::RipFixtureText("pregaps-cdtext.json"), "pregaps-cdtext");
  ASSERT_TRUE(third.ok());
  answers.path = dir / "first/album.v1";
  answers.overwrite = "y";
  answers.trackFiles = "2\nn";  // WAV, then no at "These files exist. Overwrite? (y/n) "
  const RipRun kept = CopyWith(third, answers.Text());
  ASSERT_TRUE(kept.saved);
  EXPECT_NE(kept.out.find("These files exist. Overwrite? (y/n) Not overwritten; the earlier copy is kept.\n"),
            std::string::npos)
      << kept.out;
  EXPECT_EQ(test::ReadText(trackFile), "earlier");
  EXPECT_TRUE(kept.out.ends_with("\nComplete!\n"));
}

TEST(CopyDisc, KnownDriveOffsetAndVendorC2Reads) {
  VirtualSetup setup(test::RipFixtureText("plextor-offset-30.json"), "plextor");
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  Answers answers;
  answers.mode = "4";  // Secure - Standard: C2 guidance through the vendor read
  answers.offsetChoice = "1";
  answers.path = dir / "out/";
  const RipRun run = CopyWith(setup, answers.Text());
  ASSERT_TRUE(run.saved) << run.out << run.err;
  EXPECT_NE(run.out.find("Drive: PLEXTOR DVDR   PX-716A\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Offset detected: 30 samples\n"), std::string::npos);
  EXPECT_NE(run.out.find("Using offset: 30\n"), std::string::npos);
  EXPECT_NE(run.out.find("Detecting drive capabilities... done.\n"), std::string::npos);
  EXPECT_EQ(setup.drive.c2Mode, drive::C2Mode::Plextor);
  const ExpectedImage expected = Expected(setup, 30);
  EXPECT_TRUE(Equal(test::ReadBytes(dir / "out/AudioCD.bin"), expected.bin));
  EXPECT_TRUE(Equal(test::ReadBytes(dir / "out/AudioCD.sub"), expected.sub));
  const std::string log = test::ReadText(dir / "out/AudioCD_secure.log");
  EXPECT_NE(log.find("# Mode: Standard\r\n# Passes: 2-16, Required matches: 2\r\n# C2 detection: YES"),
            std::string::npos);
  EXPECT_NE(log.find("# Quality:          Excellent\r\n# Confidence:       100.0%\r\n"), std::string::npos);
  EXPECT_NE(run.out.find("Secure rip log saved to: " + dir / "out/AudioCD_secure.log"), std::string::npos);
}

TEST(CopyDisc, EnhancedCdSessionChoice) {
  struct Case {
    std::string session;
    std::vector<uint32_t> tracks;
  };
  for (const Case& c : {Case{"1", {1, 2}}, Case{"2", {3}}, Case{"3", {1, 2, 3}}, Case{"x\n", {3}}}) {
    VirtualSetup setup(test::RipFixtureText("enhanced-cd.json"), "enhanced");
    ASSERT_TRUE(setup.ok());
    test::TempDir dir;
    Answers answers;
    answers.session = c.session;
    answers.path = dir / "e/";
    const RipRun run = CopyWith(setup, answers.Text());
    ASSERT_TRUE(run.saved) << c.session << run.out << run.err;
    EXPECT_NE(
        run.out.find("\n=== Session Selection ===\nDisc has 2 sessions.\n0. Back to menu\n1. Session 1\n"
                     "2. Session 2 (latest)\n3. All sessions\nChoice [2]: "),
        std::string::npos);
    std::vector<uint32_t> tracks;
    for (const disc::PlannedTrack& planned : disc::PlanRip(setup.toc, setup.options))
      tracks.push_back(planned.track->number);
    EXPECT_EQ(tracks, c.tracks) << c.session;
    const ExpectedImage expected = Expected(setup, 0);
    EXPECT_TRUE(Equal(test::ReadBytes(dir / "e/Data Band - Extra.bin"), expected.bin)) << c.session;
    EXPECT_TRUE(Equal(test::ReadBytes(dir / "e/Data Band - Extra.sub"), expected.sub)) << c.session;
    EXPECT_EQ(expected.sub.size() / disc::kSubchannelBytes, expected.bin.size() / disc::kSectorBytes);
    // Session 1's audio ends before the lead-out: 10 + 1 + 8 seconds.
    if (c.session == "1") {
      EXPECT_EQ(expected.bin.size(), size_t{750 + 75 + 600} * disc::kSectorBytes);
    }
  }
}

TEST(CopyDisc, GoingBackAtAnyQuestionWritesNothing) {
  std::vector<Answers> backs(9);
  backs[0].speed = "0";
  backs[1].subchannel = "0";
  backs[2].pregaps = "0";
  backs[3].errors = "0";
  backs[4].mode = "0";
  backs[5].offsetChoice = "0";
  backs[6].cacheDefeat = "0";
  backs[7].path = "0";
  backs[8].mode = "6";
  backs[8].custom = "2\n0\n";
  for (size_t i = 0; i < backs.size(); ++i) {
    VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"));
    ASSERT_TRUE(setup.ok());
    test::TempDir dir;
    Answers& answers = backs[i];
    if (answers.path.empty()) answers.path = dir / "x/";
    std::string input = answers.Text();
    const RipRun run = CopyWith(setup, input);
    EXPECT_FALSE(run.saved) << i;
    EXPECT_FALSE(Ejected(setup)) << i;
    EXPECT_EQ(run.out.find("Reading disc"), std::string::npos) << i;
    EXPECT_TRUE(test::FileNames(dir.Path()).empty()) << i;
  }
}

// Each typed answer is checked when it is given: a word that is no number, or a number the
// question cannot take, is refused with the reason and the question is asked again.
TEST(CopyDisc, TypedAnswersOfTheSpeedAndOffsetQuestions) {
  struct Case {
    std::string speed;  // the speed answer, and the multiplier lines for "3"
    std::string offset;
    uint16_t kbPerSecond;
    int32_t readOffset;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"3\n12x", "0", 2112, 0, {"12x speed\n"}},
      {"3\nabc\n12",
       "0",
       2112,
       0,
       {"\"abc\" is no speed from 1x to 52x. Enter multiplier (1-52): ", "12x speed\n"}},
      {"3\n99 fast\n16", "0", 16 * 176, 0, {"\"99\" is no speed from 1x to 52x.", "16x speed\n"}},
      {"2", "abc\n30", 176, 30, {"1x speed\n", "\"abc\" is not a whole number. Enter offset: "}},
      {"1",
       "99999999\n\n-6",
       0xFFFF,
       -6,
       {"Max speed\n",
        "99999999 is out of range: a read offset lies within -58800 and +58800 samples. Enter offset: "}},
  };
  for (const Case& c : cases) {
    VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"));
    ASSERT_TRUE(setup.ok());
    test::TempDir dir;
    Answers answers;
    answers.speed = c.speed;
    answers.offset = c.offset;
    answers.path = dir / "s/";
    const RipRun run = CopyWith(setup, answers.Text());
    ASSERT_TRUE(run.saved) << run.out;
    for (const std::string& text : c.says)
      EXPECT_NE(run.out.find(text), std::string::npos) << text << run.out;
    // The chosen speed stays set after the rip.
    EXPECT_EQ(setup.drive.readSpeed, c.kbPerSecond) << c.speed;
    EXPECT_EQ(setup.options.readOffset, c.readOffset) << c.offset;
    EXPECT_NE(run.out.find("Cache defeat DISABLED - maximum speed\n"), std::string::npos) << c.speed;
    EXPECT_EQ(run.out.find("Invalid choice"), std::string::npos) << c.speed << run.out;
  }
  // 0 at the multiplier question goes back, as at every question.
  VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"));
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  Answers answers;
  answers.speed = "3\n0";
  answers.path = dir / "s/";
  const RipRun run = CopyWith(setup, answers.Text());
  EXPECT_FALSE(run.saved);
  EXPECT_EQ(run.out.find("Reading disc"), std::string::npos);
}

// A custom secure maximum below the minimum is refused, not quietly raised.
TEST(CopyDisc, ACustomMaximumBelowTheMinimumIsAskedAgain) {
  VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"));
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  Answers answers;
  answers.mode = "6";
  answers.custom = "4\n2\n6\n3\n";  // minimum 4; maximum 2 refused, then 6; three matches
  answers.path = dir / "c/";
  const RipRun run = CopyWith(setup, answers.Text());
  ASSERT_TRUE(run.saved) << run.out;
  EXPECT_NE(run.out.find("2 is below the minimum of 4 passes. Maximum passes (4-64): "), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Secure mode - Custom (4-6 passes, 3 matches)"), std::string::npos) << run.out;
}

TEST(CopyDisc, FailuresKeepTheDiscInTheDrive) {
  {  // abort on the unreadable sector: nothing saved
    VirtualSetup setup(test::RipFixtureText("damaged-sectors.json"));
    ASSERT_TRUE(setup.ok());
    test::TempDir dir;
    Answers answers;
    answers.path = dir / "d/";
    const RipRun run = CopyWith(setup, answers.Text());
    EXPECT_FALSE(run.saved);
    EXPECT_NE(run.err.find("Read error at LBA 1000 (Track 1) - Aborting"), std::string::npos);
    EXPECT_NE(run.out.find("Failed"), std::string::npos);
    EXPECT_FALSE(Ejected(setup));
    EXPECT_EQ(test::FileNames(dir / "d"), std::vector<std::string>{"AudioCD_rip.failed.log"});
  }
  {  // a full disk while saving
    VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"));
    ASSERT_TRUE(setup.ok());
    test::TempDir dir;
    std::filesystem::create_directory(dir / "f");
    const test::FileFaults full("", "album.v1.bin.");
    Answers answers;
    answers.path = dir / "f/album.v1";
    const RipRun run = CopyWith(setup, answers.Text());
    EXPECT_FALSE(run.saved);
    EXPECT_NE(run.out.find("Failed to save!\n"), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.out.find("Complete!"), std::string::npos);
    EXPECT_EQ(run.out.find("Files Created"), std::string::npos);
    EXPECT_FALSE(Ejected(setup));
    EXPECT_EQ(test::FileNames(dir / "f"), std::vector<std::string>{"album.v1_rip.failed.log"});
  }
}

}  // namespace
}  // namespace kestrune::rip

namespace kestrune::rip {
namespace {

TEST(CopyDisc, AnEmptyPlanIsRefusedBeforeAnythingIsRead) {
  // A disc record whose second session holds no track (a session map that could not be read
  // puts every track in session 1): the plan for session 2 is empty.
  VirtualSetup setup(test::RipFixtureText("enhanced-cd.json"));
  ASSERT_TRUE(setup.ok());
  ASSERT_EQ(setup.toc.sessionCount, 2);
  for (disc::TrackEntry& track : setup.toc.tracks) track.session = 1;
  setup.Virtual().ClearJournal();
  test::TempDir dir;
  Answers answers;
  answers.session = "2";
  answers.mode = "2";  // burst: no capability detection reads a sector before the plan is known
  answers.path = dir / "e/";
  const RipRun run = CopyWith(setup, answers.Text());
  EXPECT_FALSE(run.saved);
  EXPECT_NE(run.out.find("Error: Nothing to copy: no track of the chosen session can be read.\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Reading disc"), std::string::npos);
  EXPECT_EQ(run.out.find("Complete!"), std::string::npos);
  EXPECT_EQ(setup.Count(drive::opcode::kReadCd), 0u);
  EXPECT_FALSE(Ejected(setup));
  EXPECT_TRUE(test::FileNames(dir.Path()).empty());
}

// A record whose lead-out no CD can have would plan about 5 TB: nothing is asked, nothing read.
TEST(CopyDisc, ATableBeyondWhatACdHoldsIsRefusedBeforeAnyQuestion) {
  auto sent = std::make_shared<std::vector<test::Cdb>>();
  drive::ScsiDrive drive = test::ScriptedDrive([](const test::Cdb&, size_t) { return test::Good(); }, sent);
  disc::DiscToc toc;
  toc.tracks.resize(1);
  toc.tracks[0].number = 1;
  toc.tracks[0].end = 0x7FFFFFFE;
  toc.leadOut = 0x7FFFFFFF;
  disc::RipOptions options;
  CopyRecord record;
  test::TempDir dir;
  test::FeedStdin feed("1\n1\n1\n1\n2\n2\n0\n2\n" + (dir / "x") + "\n0\n");
  test::CaptureStdout out;
  test::CaptureStderr err;
  EXPECT_FALSE(app::CopyDisc(drive, toc, options, record, Plenty()));
  EXPECT_NE(out.Plain().find("Error: The disc's table of contents is not that of a CD: the lead-out at LBA "
                             "2147483647 lies beyond what a CD can hold (the last address is LBA 449849, "
                             "99:59:74).\n"),
            std::string::npos)
      << out.Plain();
  EXPECT_EQ(out.Plain().find("Speed"), std::string::npos) << "no question asked";
  EXPECT_TRUE(sent->empty());
  EXPECT_TRUE(test::FileNames(dir.Path()).empty());
}

// The image's files are measured against the free space before the disc is read: one byte short
// is refused with both figures, the exact size is enough. The size is that of the files a copy
// with plenty of room writes.
TEST(CopyDisc, APlaceWithoutRoomForTheImageIsRefusedBeforeReading) {
  const struct {
    const char* subchannel;
    const char* pregaps;
  } cases[] = {{"1", "1"}, {"2", "3"}, {"1", "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("subchannel ") + c.subchannel + ", pregaps " + c.pregaps);
    Answers answers;
    answers.mode = "2";  // burst: no capability detection reads a sector before the path question
    answers.subchannel = c.subchannel;
    answers.pregaps = c.pregaps;
    uint64_t imageBytes = 0;
    {
      VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"), "pregaps-cdtext");
      ASSERT_TRUE(setup.ok());
      test::TempDir dir;
      answers.path = dir / "all/";
      ASSERT_TRUE(CopyWith(setup, answers.Text()).saved);
      for (const auto& entry : std::filesystem::directory_iterator(dir / "all")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".bin") || name.ends_with(".sub")) imageBytes += entry.file_size();
      }
    }
    for (const uint64_t free : {imageBytes - 1, imageBytes}) {
      VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"), "pregaps-cdtext");
      ASSERT_TRUE(setup.ok());
      setup.Virtual().ClearJournal();
      test::TempDir dir;
      answers.path = dir / "room/";
      PathCheckSystem paths = Plenty();
      paths.freeBytes = [free](const std::string&) { return std::optional<uint64_t>(free); };
      const std::string text = free < imageBytes ? answers.Text() + "0\n" : answers.Text();
      const RipRun run = CopyWith(setup, text, paths);
      const std::string refusal =
          "Error: Not enough free space: the copy needs " + std::to_string(imageBytes / 1048576) + " MB (" +
          std::to_string(imageBytes) + " bytes), and the disk holding this folder has " +
          std::to_string(free / 1048576) + " MB (" + std::to_string(free) + " bytes) free:\n  ";
      EXPECT_EQ(run.saved, free == imageBytes) << run.out << run.err;
      EXPECT_EQ(run.out.find(refusal) != std::string::npos, free < imageBytes) << run.out;
      if (free < imageBytes) {
        EXPECT_NE(run.err.find(dir / "room"), std::string::npos) << run.err;
        EXPECT_EQ(setup.Count(drive::opcode::kReadCd), 0u);
        EXPECT_FALSE(Ejected(setup));
      }
    }
  }
}

TEST(CopyDisc, TheAccurateModeHasRoomForEveryTrackReadAgain) {
  // The secure re-reads' files hold the tracks read again beside the image until it takes them:
  // at worst every track, as much again as the image.
  uint64_t imageBytes = 0;
  {
    VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"), "pregaps-cdtext");
    ASSERT_TRUE(setup.ok());
    test::TempDir dir;
    Answers burst;
    burst.mode = "2";
    burst.path = dir / "all/";
    ASSERT_TRUE(CopyWith(setup, burst.Text()).saved);
    for (const auto& entry : std::filesystem::directory_iterator(dir / "all")) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".bin") || name.ends_with(".sub")) imageBytes += entry.file_size();
    }
  }
  const uint64_t needed = 2 * imageBytes;
  for (const uint64_t free : {needed - 1, needed}) {
    SCOPED_TRACE(free);
    VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"), "pregaps-cdtext");
    ASSERT_TRUE(setup.ok());
    test::TempDir dir;
    Answers answers;
    answers.mode = "7";
    answers.path = dir / "room/";
    PathCheckSystem paths = Plenty();
    paths.freeBytes = [free](const std::string&) { return std::optional<uint64_t>(free); };
    const RipRun run = CopyWith(setup, free < needed ? answers.Text() + "0\n" : answers.Text(), paths);
    const std::string mb = std::to_string(imageBytes / 1048576) + " MB";
    const std::string refusal = "Error: Not enough free space: the copy (" + mb +
                                ") with the secure re-reads' files should every track be read again (" + mb +
                                ") needs " + std::to_string(needed / 1048576) + " MB (" +
                                std::to_string(needed) + " bytes), and the disk holding this folder has " +
                                std::to_string(free / 1048576) + " MB (" + std::to_string(free) +
                                " bytes) free:";
    EXPECT_EQ(run.saved, free == needed) << run.out << run.err;
    EXPECT_EQ(run.out.find(refusal) != std::string::npos, free < needed) << run.out;
  }
}

TEST(CopyDisc, TheLogsArePartOfTheSave) {
  struct Case {
    std::string name, mode, log;
  };
  for (const Case& c : {Case{"standard", "1", "AudioCD.log"}, Case{"secure", "4", "AudioCD_secure.log"}}) {
    SCOPED_TRACE(c.name);
    VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"));
    ASSERT_TRUE(setup.ok());
    setup.toc.albumTitle.clear();
    setup.toc.albumPerformer.clear();
    test::TempDir dir;
    std::filesystem::create_directories(dir / "o");
    // An earlier copy, and a log that cannot be created.
    for (const char* name : {"AudioCD.bin", "AudioCD.cue"})
      std::ofstream(dir / "o/" + name) << "earlier " << name;
    Answers answers;
    answers.mode = c.mode;
    answers.path = dir / "o/";
    answers.overwrite = "y";
    RipRun run;
    {
      const test::FileFaults refused(c.log + ".", "");
      run = CopyWith(setup, answers.Text());
    }
    EXPECT_FALSE(run.saved);
    EXPECT_NE(run.err.find("o/" + c.log), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Failed to save!\n"), std::string::npos) << run.out;
    // It fails before the disc is read, and leaves the earlier copy as it was.
    EXPECT_EQ(run.out.find("Reading disc"), std::string::npos);
    size_t beforeThePath = 0;  // the reads of the questions (capability detection), from a run that goes back
    {
      VirtualSetup back(test::RipFixtureText("pregaps-cdtext.json"));
      Answers going = answers;
      going.path = "0";
      (void)CopyWith(back, going.Text());
      beforeThePath = back.Count(drive::opcode::kReadCd);
    }
    EXPECT_EQ(setup.Count(drive::opcode::kReadCd), beforeThePath);
    EXPECT_FALSE(Ejected(setup));
    EXPECT_EQ(test::FileNames(dir / "o"), (std::vector<std::string>{"AudioCD.bin", "AudioCD.cue"}));
    EXPECT_EQ(test::ReadText(dir / "o/AudioCD.bin"), "earlier AudioCD.bin");
  }
}

TEST(CopyDisc, TheIdentifiersAreSaidToBeInTheSheetOnlyOnceItIsSaved) {
  VirtualSetup setup(test::RipFixtureText("pregaps-cdtext.json"));
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  Answers answers;
  answers.path = dir / "ok/";
  const RipRun run = CopyWith(setup, answers.Text());
  ASSERT_TRUE(run.saved) << run.out << run.err;
  const size_t said = run.out.find("These IDs are saved in the .cue file for reference.\n");
  ASSERT_NE(said, std::string::npos);
  EXPECT_LT(run.out.find("  CDDB ID:   "), said);
  EXPECT_LT(said, run.out.find("=== Files Created ==="));
  EXPECT_NE(run.out.find("\nEvery sector was read\n"), std::string::npos);

  // A save that fails never says it.
  VirtualSetup again(test::RipFixtureText("pregaps-cdtext.json"));
  ASSERT_TRUE(again.ok());
  std::filesystem::create_directories(dir / "f");
  std::filesystem::create_directory(dir / "f/album.cue");
  answers.path = dir / "f/album";
  answers.path += ".x";
  std::filesystem::rename(dir / "f/album.cue", dir / "f/album.x.cue");
  // The folder stands under the sheet's name: asked whether to overwrite it, the answer is yes.
  answers.overwrite = "y";
  const RipRun failed = CopyWith(again, answers.Text());
  EXPECT_FALSE(failed.saved);
  EXPECT_NE(failed.out.find("Failed to save!\n"), std::string::npos) << failed.out << failed.err;
  EXPECT_NE(failed.out.find("  CDDB ID:   "), std::string::npos);
  EXPECT_EQ(failed.out.find("These IDs are saved"), std::string::npos);
  EXPECT_FALSE(Ejected(again));
}

}  // namespace
}  // namespace kestrune::rip

namespace kestrune::rip {
namespace {

// The drive vanishes right after the last sector of the copy was read: the reads beside the image
// that the offset correction needs find it gone, and the copy must not be saved with silence there.
TEST(CopyDisc, ADriveLostWhileTheOffsetIsCorrectedSavesNothing) {
  const std::string json = test::WithReadOffset(test::RipFixtureText("night-songs.json"), 30);
  Answers answers;
  answers.mode = "2";  // burst: blocks, then the single reads at the edges
  answers.subchannel = "2";
  answers.offset = "30";
  uint64_t lastBlock = 0;  // commands from the drive's start to the copy's last block read
  {
    VirtualSetup probe(json, "night-songs");
    ASSERT_TRUE(probe.ok());
    const uint64_t startUp = probe.Virtual().JournalTotal();
    test::TempDir dir;
    answers.path = dir / "p/";
    ASSERT_TRUE(CopyWith(probe, answers.Text()).saved);
    const auto& journal = probe.Virtual().Journal();
    ASSERT_EQ(journal.size(), probe.Virtual().JournalTotal() - startUp) << "the journal was cut";
    for (size_t i = 0; i < journal.size(); ++i) {
      if (journal[i].opcode == drive::opcode::kReadCd && journal[i].count > 1) lastBlock = startUp + i + 1;
    }
    ASSERT_GT(lastBlock, startUp);
  }
  std::string vanishing = json;
  vanishing.insert(vanishing.find("\"drive\": {"),
                   "\"events\": {\"vanishAfterCommands\": " + std::to_string(lastBlock) + "}, ");
  VirtualSetup setup(vanishing, "night-songs");
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  answers.path = dir / "v/";
  const RipRun run = CopyWith(setup, answers.Text());
  EXPECT_FALSE(run.saved);
  EXPECT_NE(run.out.find("Drive lost at LBA "), std::string::npos) << run.out << run.err;
  EXPECT_EQ(run.out.find("Complete!"), std::string::npos);
  EXPECT_EQ(run.out.find("Saving files"), std::string::npos);
  EXPECT_EQ(test::FileNames(dir / "v"), std::vector<std::string>{"Band. - AC_DC_ Live__rip.failed.log"});
  EXPECT_NE(test::ReadText(dir / "v/Band. - AC_DC_ Live__rip.failed.log")
                .find("\r\nEnded:      the drive was lost while the read offset was corrected: "),
            std::string::npos);
}

}  // namespace
}  // namespace kestrune::rip

namespace kestrune::rip {
namespace {

// Adds fields to the fixture's drive profile.
std::string WithDriveFields(std::string json, const std::string& fields) {
  const size_t at = json.find("\"drive\": {");
  if (at != std::string::npos) json.insert(at + 10, fields + ", ");
  return json;
}

// The samples a read offset needs from beyond the disc's audio: a drive that cannot read there
// gives silence, and the verdict and the rip log say how many samples and why.
TEST(CopyDisc, SamplesTheDriveCannotReachAreNamedInTheVerdictAndTheLog) {
  struct Case {
    int32_t offset;
    std::string driveFields;
    std::string filled;  // "" when nothing is filled
  };
  const Case cases[] = {
      {-472, "\"overreadLeadIn\": false",
       "472 samples at the start filled with silence: with the read offset of -472 they come from LBA -1, "
       "in the lead-in, which this drive cannot read"},
      {667, "\"overreadLeadOut\": false",
       "667 samples at the end filled with silence: with the read offset of +667 they come from LBA {L}, "
       "{L+1}, in the lead-out, which this drive cannot read"},
      {-472, "\"overreadLeadIn\": true", ""},
      {667, "\"overreadLeadOut\": true", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + c.driveFields);
    VirtualSetup setup(
        WithDriveFields(test::WithReadOffset(test::RipFixtureText("night-songs.json"), c.offset),
                        c.driveFields),
        "night-songs");
    ASSERT_TRUE(setup.ok());
    std::string filled = c.filled;  // {L}: the disc's lead-out LBA
    for (const auto& [mark, lba] : {std::pair<std::string, uint32_t>{"{L+1}", setup.toc.leadOut + 1},
                                    std::pair<std::string, uint32_t>{"{L}", setup.toc.leadOut}}) {
      if (const size_t at = filled.find(mark); at != std::string::npos)
        filled.replace(at, mark.size(), std::to_string(lba));
    }
    test::TempDir dir;
    Answers answers;
    answers.offset = std::to_string(c.offset);
    answers.path = dir / "o/";
    const RipRun run = CopyWith(setup, answers.Text());
    ASSERT_TRUE(run.saved) << run.out << run.err;
    const std::string verdict = filled.empty() ? "Every sector was read" : "Every sector was read; " + filled;
    EXPECT_NE(run.out.find("\n" + verdict + "\n"), std::string::npos) << run.out;
    const std::string log = test::ReadText(dir / "o/Band. - AC_DC_ Live__rip.log");
    if (filled.empty()) {
      EXPECT_EQ(log.find("Filled:"), std::string::npos);
    } else {
      EXPECT_NE(log.find("\r\nFilled:     " + filled + "\r\n"), std::string::npos) << log;
      EXPECT_NE(log.find(filled.substr(0, 30)), log.rfind(filled.substr(0, 30)))
          << "not in the log's verdict";
    }
  }
}

// A drive without raw subchannel: the copy offers the audio-only copy alone (a piped "1" still
// answers the question) instead of failing at its first sector.
TEST(CopyDisc, SubchannelIsOfferedOnlyWhenTheDriveCanReadIt) {
  for (const std::string mode : {"1", "2", "4"}) {
    SCOPED_TRACE("mode " + mode);
    VirtualSetup setup(WithDriveFields(test::RipFixtureText("night-songs.json"), "\"rawSubchannel\": false"),
                       "night-songs");
    ASSERT_TRUE(setup.ok());
    test::TempDir dir;
    Answers answers;
    answers.mode = mode;
    answers.subchannel = "1";
    answers.path = dir / "s/";
    const RipRun run = CopyWith(setup, answers.Text());
    ASSERT_TRUE(run.saved) << run.out << run.err;
    EXPECT_NE(run.out.find("=== Subchannel Data ===\nThis drive cannot read raw subchannel data"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("1. Include subchannel"), std::string::npos);
    EXPECT_NE(run.out.find("Audio only mode\n"), std::string::npos);
    EXPECT_FALSE(setup.options.includeSubchannel);
    EXPECT_FALSE(test::Exists(dir / "s/Band. - AC_DC_ Live_.sub"));
    EXPECT_TRUE(Equal(test::ReadBytes(dir / "s/Band. - AC_DC_ Live_.bin"), Expected(setup, 0).bin));
    EXPECT_EQ(run.unread, "");
  }
}

// An unknown drive, offline: auto-detection can only estimate the offset from the pregaps. The
// estimate is offered, not applied: the default keeps the copy uncorrected; taken, it stays
// unconfirmed in the rip log and the verdict.
TEST(CopyDisc, AnOffsetEstimateIsOfferedNotApplied) {
  struct Case {
    std::string answer;  // to "Apply it anyway?"
    int32_t applied;
    std::string foundFrom;
    bool unconfirmed;
  };
  const Case cases[] = {
      {"", 0, "none (auto-detection only estimated +588 samples; the estimate was not applied)", false},
      {"n", 0, "none (auto-detection only estimated +588 samples; the estimate was not applied)", false},
      {"y", 588, "an estimate from where sound begins (less reliable; unconfirmed)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("answer '" + c.answer + "'");
    VirtualSetup setup(test::WithReadOffset(test::RipFixtureText("night-songs.json"), 667), "night-songs");
    ASSERT_TRUE(setup.ok());
    test::TempDir dir;
    Answers answers;
    answers.offsetChoice = "1\n" + c.answer;
    answers.path = dir / "e/";
    const RipRun run = CopyWith(setup, answers.Text());
    ASSERT_TRUE(run.saved) << run.out << run.err;
    EXPECT_NE(run.out.find("Offset detected: 588 samples\nConfidence: 50%\n"
                           "Method: Estimated from pregap analysis (less reliable)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Apply it anyway? (y/n, default n) "), std::string::npos);
    EXPECT_NE(run.out.find("Using offset: " + std::to_string(c.applied) + "\n"), std::string::npos);
    EXPECT_EQ(setup.options.readOffset, c.applied);
    EXPECT_NE(run.out.find("Cache defeat DISABLED - maximum speed\n"), std::string::npos)
        << "an answer was lost";
    const std::string log = test::ReadText(dir / "e/Band. - AC_DC_ Live__rip.log");
    EXPECT_NE(log.find("\r\nFound from: " + c.foundFrom + "\r\n"), std::string::npos) << log;
    const std::string alignment =
        "the read offset of +588 samples is an estimate, so the copy's alignment is unconfirmed";
    EXPECT_EQ(run.out.find(alignment) != std::string::npos, c.unconfirmed) << run.out;
    EXPECT_EQ(log.find("The read offset of +588 samples is an estimate") != std::string::npos, c.unconfirmed)
        << log;
  }
}

}  // namespace
}  // namespace kestrune::rip
