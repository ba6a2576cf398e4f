// The lines of the disc read and what follows it, as the shell prints them from the records the
// disc and identity rooms hand back: the pregap search track by track, the track count, the
// hidden-track check, the ISRC codes and the AccurateRip lookup.
#include "app/disc_session.hpp"

#include <gtest/gtest.h>

#include "../drive/scripted_device.hpp"
#include "../drive/virtual_disc_drive.hpp"
#include "../identity/identity_test_support.hpp"
#include "platform/console.hpp"
#include "support/capture.hpp"
#include "support/http_test_server.hpp"
#include "ui/style.hpp"

namespace kestrune::app {
namespace {

using test::CaptureStdout;
using test::VirtualDiscDrive;

// Builds the JSON for a disc with one session. discFields is pasted directly before "sessions", so
// unless it is empty it must end in a comma, as in "firstTrackStart": 33000, followed by a space.
// tracks is a comma-separated list of track objects.
std::string Disc(const std::string& discFields, const std::string& tracks) {
  return R"({"disc": {)" + discFields + R"("sessions": [{"tracks": [)" + tracks + "]}]}}";
}

constexpr const char* kSearching = "\nScanning pregaps (slowing drive for accuracy)...\n";

// Times on the lines come from 75 frames to the second: 33000 / 75 = 440 seconds, shown as 7:20,
// and 150 / 75 gives 0:02. The hidden-track check is expected where audio lies ahead of track 1,
// and its heading is missing from the two cases without such a stretch.
TEST(ReadDiscAndPrint, PrintsTheSearchTheTrackCountAndTheHiddenTrackCheck) {
  const std::string yellow(platform::AnsiForAttribute(ui::kAttrBrightYellow));
  const std::string hiddenMusic =
      R"("firstTrackStart": 33000, "hiddenAudio": [{"kind": "silence", "length": 150}, {"kind": "music", "seed": 7}], )";
  const struct {
    const char* name;
    std::string json;
    std::string lines;
  } cases[] = {
      {"a pregap and a data track",
       R"({"disc": {"sessions": [{"tracks": [{"length": "0:30:00"}, {"length": "0:30:00", "pregap": 150}]},
                                 {"tracks": [{"type": "data", "length": "0:40:00"}]}]}})",
       std::string(kSearching) + "  Track 1: 0:00 (0 frames) pregap\n  Track 2: 0:02 (150 frames)\n  Track "
                                 "3: DATA track, skipping\n"
                                 "\nTOC: 3 tracks\n"},
      {"a data track after audio with its pregap of data sectors",
       Disc("", R"({"length": "0:30:00"}, {"type": "data", "length": "0:40:00", "pregap": 150})"),
       std::string(kSearching) +
           "  Track 1: 0:00 (0 frames) pregap\n  Track 2: DATA track, 0:02 (150 frames) pregap of "
           "data sectors\n\nTOC: 2 tracks\n"},
      {"silence before track 1", Disc(R"("firstTrackStart": 33000, )", R"({"length": "0:30:00"})"),
       std::string(kSearching) + "  Track 1: 7:20 (33000 frames) pregap\n\nTOC: 1 tracks\n"
                                 "\nChecking for hidden track audio...\n  No hidden track audio found.\n"},
      {"music before track 1", Disc(hiddenMusic, R"({"length": "0:30:00"})"),
       std::string(kSearching) + "  Track 1: 7:20 (33000 frames) pregap\n\nTOC: 1 tracks\n" +
           "\nChecking for hidden track audio...\n" + yellow +
           "  Hidden track detected! Length: 7:20 (33000 frames)\n"},
  };
  // Each case is compared twice. The raw text must begin with the expected lines, colour code
  // included, and the text without colour codes must match in full, so that an extra line at the
  // end is noticed too.
  for (const auto& c : cases) {
    VirtualDiscDrive v(c.json);
    ASSERT_TRUE(v.Loaded()) << c.name;
    disc::DiscToc toc;
    CaptureStdout out;
    const disc::DiscReadResult r = ReadDiscAndPrint(v.drive, toc, {});
    EXPECT_EQ(r.outcome, disc::Outcome::Done) << c.name;
    // The style reset after the yellow line is the console's business; the text before it is exact.
    EXPECT_TRUE(out.Text().starts_with(c.lines)) << c.name << "\n" << out.Text();
    EXPECT_EQ(out.Plain(), test::StripAnsi(c.lines)) << c.name;
  }
}

// The cancel callback doubles as a probe: each time it is asked, it stores what has been printed
// so far. A search that printed its lines in one go at the end would leave the first snapshot
// without track 1.
TEST(ReadDiscAndPrint, EachTrackLineComesAsSoonAsTheTrackIsDone) {
  VirtualDiscDrive v(Disc("", R"({"length": "0:30:00"}, {"length": "0:30:00", "pregap": 150},
                             {"length": "0:30:00", "pregap": 75})"));
  ASSERT_TRUE(v.Loaded());
  disc::DiscToc toc;
  CaptureStdout out;
  std::vector<std::string> printedWhenAsked;
  const disc::DiscReadResult r = ReadDiscAndPrint(v.drive, toc, [&] {
    printedWhenAsked.push_back(out.Text());
    return printedWhenAsked.size() == 2;  // stop before track 3
  });
  EXPECT_EQ(r.outcome, disc::Outcome::Cancelled);
  // Two questions for three tracks: the first comes after track 1, the second after track 2. The
  // second answer is true, so track 3 is never searched and the outcome is Cancelled.
  ASSERT_EQ(printedWhenAsked.size(), 2u);
  EXPECT_EQ(printedWhenAsked[0], std::string(kSearching) + "  Track 1: 0:00 (0 frames) pregap\n");
  EXPECT_EQ(printedWhenAsked[1], printedWhenAsked[0] + "  Track 2: 0:02 (150 frames)\n");
  EXPECT_EQ(out.Text(), printedWhenAsked[1]) << "nothing after a cancel: no track count, no hidden check";
}

TEST(ReadDiscAndPrint, PrintsNothingWhenTheTocCannotBeRead) {
  VirtualDiscDrive noDisc(R"({"disc": {"present": false}})");
  ASSERT_TRUE(noDisc.Loaded());
  disc::DiscToc toc;
  CaptureStdout out;
  EXPECT_EQ(ReadDiscAndPrint(noDisc.drive, toc, {}).outcome, disc::Outcome::Failed);
  EXPECT_EQ(out.Text(), "");
  // A failed read makes this function return false. It ends the program for a cancel, and an exit
  // here would take the whole test run with it.
  EXPECT_FALSE(ReadDiscOrExitOnCancel(noDisc.drive, toc));
}

// The start-up read of a drive whose TOC puts the lead-out at 2^31 - 1: refused with the value
// named, before a single sector is read.
TEST(ReadDiscAndPrint, ATocBeyondWhatACdHoldsIsRefusedWithItsValue) {
  // One audio track at LBA 0, the lead-out at 0x7FFFFFFF.
  const std::vector<uint8_t> toc = {0, 18, 1, 1,    0,    0x10, 1,    0,    0,    0,
                                    0, 0,  0, 0x10, 0xAA, 0,    0x7F, 0xFF, 0xFF, 0xFF};
  // The list is shared with the scripted device, which records into it, so the commands can still
  // be examined after the read has returned.
  auto sent = std::make_shared<std::vector<test::Cdb>>();
  drive::ScsiDrive scripted = test::ScriptedDrive(
      [&](const test::Cdb& cdb, size_t) {
        // 0x43 is the SCSI command READ TOC, and the low four bits of byte 2 select its format, 0
        // being the plain track list. Everything else is answered with sense 5/24, an illegal
        // request with an invalid field.
        return cdb[0] == 0x43 && (cdb[2] & 0x0F) == 0 ? test::Good(toc) : test::Check(5, 0x24);
      },
      sent);
  disc::DiscToc disc;
  CaptureStdout out;
  EXPECT_FALSE(ReadDiscOrExitOnCancel(scripted, disc));
  // The limit in the message follows from the address arithmetic: 99:59:74 is (99 * 60 + 59) * 75
  // + 74 = 449999 frames, and taking off the 150 frames before LBA 0 leaves 449849.
  EXPECT_EQ(out.Plain(),
            "  Table of contents refused: the lead-out at LBA 2147483647 lies beyond what a CD can hold (the "
            "last address is LBA 449849, 99:59:74)\n");
  // A refused table must leave the caller's DiscToc without tracks, so that nothing later can work
  // from half a table.
  EXPECT_TRUE(disc.tracks.empty());
  for (const test::Cdb& cdb : *sent) EXPECT_EQ(cdb[0], 0x43) << "only the TOC was asked for";
}

TEST(ReadDiscOrExitOnCancel, EscDuringThePregapSearchEndsTheProgram) {
  VirtualDiscDrive v(Disc("", R"({"length": "0:30:00"}, {"length": "0:30:00", "pregap": 150})"));
  ASSERT_TRUE(v.Loaded());
  disc::DiscToc toc;
  // The key has to be typed before the death test starts, since the child process works on its own
  // copy of the queue. The exit ends that child and not the test run.
  v.keys.Type({27});
  EXPECT_EXIT((void)ReadDiscOrExitOnCancel(v.drive, toc), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(v.keys.Left(), 1u);  // the child took the key, not this process

  // Without a key the read goes through (the key the child took is still typed here).
  (void)v.keys.ReadKey();
  CaptureStdout quiet;
  EXPECT_TRUE(ReadDiscOrExitOnCancel(v.drive, toc));
  // Index 1 is track 2. Its 150 frames of pregap put pregapStart 150 sectors before the track's
  // start.
  EXPECT_EQ(toc.tracks[1].pregapStart, toc.tracks[1].start - 150);
}

// Track 2 has no code and gets no line, and the next line still says track 3: the number is the
// track's own and not a running count. The table of contents is read first because the ISRC read
// takes its tracks from it.
TEST(ReadIsrcCodesAndPrint, OneLinePerCodeFound) {
  VirtualDiscDrive v(Disc("", R"({"length": "0:30:00", "isrc": "USXYZ0100001"}, {"length": "0:30:00"},
                             {"length": "0:30:00", "isrc": "GBABC9912345"})"));
  ASSERT_TRUE(v.Loaded());
  disc::DiscToc toc;
  ASSERT_TRUE(disc::ReadToc(v.drive, toc));
  CaptureStdout out;
  EXPECT_EQ(ReadIsrcCodesAndPrint(v.drive, toc, {}).found.size(), 2u);
  EXPECT_EQ(out.Text(), "  Track 1: USXYZ0100001\n  Track 3: GBABC9912345\n");
}

TEST(RunDiscLookup, PrintsTheIdentifiersAndTheDatabasesAnswer) {
  // Eleven track starts and the lead-out. Disc ID 1 is their sum, 1106564 or 0010e284 in hex. The
  // CDDB ID ends in 0b for 11 tracks, and its middle 09ff is the playing time of 2559 seconds.
  const disc::DiscToc kings = test::MakeAudioToc(
      {0, 17811, 36292, 51543, 68850, 84167, 99297, 113200, 126763, 149822, 166858}, 191961);
  const identity::AccurateRipDiscIds ids = identity::AccurateRipDiscIdsOf(kings);
  const std::string identifiers =
      "AccurateRip lookup...\n  Disc ID 1: 0010e284\n  Disc ID 2: 009228a3\n  CDDB ID:   9809ff0b\n";
  std::vector<uint32_t> crcs(11, 0x1234);
  // The whole output is compared, so an empty tail means that a server error prints neither FOUND
  // nor NOT FOUND. The refused override is paired with a 404 on purpose: if the server's answer
  // were used, the line would read NOT FOUND instead of SKIPPED.
  const struct {
    const char* name;
    test::TestReply reply;
    std::string settingsError;
    const char* tail;
  } cases[] = {
      {"found", {200, test::BuildDbarFile(ids, {{crcs, {}}})}, "", "  FOUND in AccurateRip database!\n"},
      {"not found", {404, {}}, "", "  NOT FOUND in AccurateRip database\n"},
      {"no usable answer", {500, {}}, "", ""},
      {"refused override", {404, {}}, "the address is refused", "  SKIPPED: the address is refused\n"},
  };
  for (const auto& c : cases) {
    test::HttpTestServer server;
    ASSERT_TRUE(server.Listening());
    server.SetReply(identity::DbarPath(ids), c.reply);
    identity::AccurateRipSettings settings;
    settings.baseUrl = server.BaseUrl();
    settings.error = c.settingsError;
    settings.timeouts = {2000, 2000, 2000, 2000};
    CaptureStdout out;
    (void)RunDiscLookup(kings, settings);
    EXPECT_EQ(out.Plain(), identifiers + c.tail) << c.name;
  }
  // The one track is a data track. With no audio there is nothing to look up, and the reason is
  // printed in place of an answer.
  CaptureStdout out;
  (void)RunDiscLookup(test::MakeToc({{0, false}}, 5000), identity::AccurateRipSettings{});
  EXPECT_NE(out.Plain().find("  SKIPPED: No audio tracks on this disc\n"), std::string::npos) << out.Plain();
}

}  // namespace
}  // namespace kestrune::app
