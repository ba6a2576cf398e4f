// The disc's identity through the real program: the AccurateRip lookup at start-up against a local
// database server, drive offset detection (entry 13) and the disc fingerprint (entry 8).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "disc/toc_reader.hpp"
#include "e2e_support.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/accuraterip.hpp"
#include "identity/fingerprint.hpp"
#include "support/http_test_server.hpp"

namespace kestrune::test {
namespace {

// Eight lowercase digits with leading zeros, as the program prints its identifiers: 0x1234 gives
// "00001234". The buffer has room for the digits and the terminator.
std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// A virtual disc as the program will read it: its TOC, identifiers and true track checksums.
struct KnownDisc {
  disc::DiscToc toc;
  identity::AccurateRipDiscIds ids;
  std::vector<uint32_t> trueCrcs;
};

// Works out the expected values from the same fixture that the program is given. A fixture that
// does not load marks the test as failed and returns an empty KnownDisc; EXPECT is used because
// ASSERT cannot stand in a function that returns a value.
KnownDisc ReadKnownDisc(const emu::LoadResult& loaded) {
  KnownDisc known;
  EXPECT_TRUE(loaded.drive) << loaded.error;
  if (!loaded.drive) return known;
  drive::ScsiDrive drive;
  drive.handle = loaded.drive->OpenDevice();
  EXPECT_TRUE(disc::ReadToc(drive, known.toc));
  known.ids = identity::AccurateRipDiscIdsOf(known.toc);
  // The sectors come from TrueSector and not through the drive handle, so the checksums describe
  // the disc's true audio, whatever offset the drive reads with.
  known.trueCrcs = TrueAccurateRipCrcs([&](int64_t lba) { return loaded.drive->TrueSector(lba); }, known.toc);
  return known;
}

class Identity : public ProgramTest {
 protected:
  // Both ReadKnownDisc and the program load this fixture, which is why their identifiers agree.
  // The offset table has no answer for its drive, so entry 13 has to calibrate or give up.
  const std::string kUnknownDrive = E2eFixture("identity-unknown-drive.json");

  std::vector<std::string> LocalDatabase() const { return {"KESTRUNE_ACCURATERIP_URL=" + server_.BaseUrl()}; }

  // Serves `reply` for the disc's dBAR file and starts the program on the fixture.
  void StartWithReply(const KnownDisc& disc, TestReply reply) {
    server_.SetReply(identity::DbarPath(disc.ids), std::move(reply));
    // Start and not StartToMenu: the lookup text comes before the menu prompt, and ExpectLookup
    // has to match it first.
    Start({"--virtual-drive", kUnknownDrive}, LocalDatabase());
  }

  // The start-up lookup: the identifier lines, then `tail`, then the disc information block and
  // the menu.
  void ExpectLookup(const KnownDisc& disc, const std::string& tail) {
    const std::string identifiers = "AccurateRip lookup...\n  Disc ID 1: " + Hex8(disc.ids.id1) +
                                    "\n  Disc ID 2: " + Hex8(disc.ids.id2) +
                                    "\n  CDDB ID:   " + Hex8(disc.ids.cddbId) + "\n";
    // The MusicBrainz lookup's lines come between (its server is a closed port here).
    ASSERT_TRUE(session_.Expect(identifiers + tail + "MusicBrainz lookup...\n"));
    ASSERT_TRUE(session_.Expect("\n=== Disc Info ===\n"));
    ASSERT_TRUE(session_.Expect("▶ Choice [1]: ")) << "the menu follows the lookup";
    EXPECT_EQ(server_.RequestedPaths(), std::vector<std::string>{identity::DbarPath(disc.ids)});
    session_.SendLine("19");
    ExpectExit(0);
  }

  // Runs a menu entry, waits for its end and returns what it printed.
  std::string RunEntry(const std::string& number) {
    session_.SendLine(number);
    EXPECT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
    const std::string text = session_.Visible();
    session_.Send(" ");
    EXPECT_TRUE(session_.Expect("▶ Choice [1]: "));
    return text;
  }

  void Exit() {
    session_.SendLine("19");
    ExpectExit(0);
  }

  // GoogleTest builds a new fixture object for each test, so replies and recorded requests never
  // carry over from one test to the next.
  HttpTestServer server_;
};

TEST_F(Identity, StartUpSaysFoundForADiscTheDatabaseHolds) {
  const KnownDisc disc = ReadKnownDisc(emu::LoadVirtualDrive(kUnknownDrive));
  StartWithReply(disc, {200, BuildDbarFile(disc.ids, {{disc.trueCrcs, {}}})});
  ExpectLookup(disc, "  FOUND in AccurateRip database!\n");
}

TEST_F(Identity, StartUpSaysNotFoundFor404) {
  const KnownDisc disc = ReadKnownDisc(emu::LoadVirtualDrive(kUnknownDrive));
  StartWithReply(disc, {404, {}});
  ExpectLookup(disc, "  NOT FOUND in AccurateRip database\n");
}

TEST_F(Identity, StartUpSaysNothingMoreForAServerError) {
  const KnownDisc disc = ReadKnownDisc(emu::LoadVirtualDrive(kUnknownDrive));
  // Unlike a 404, a server error does not tell whether the database holds the disc, so neither
  // FOUND nor NOT FOUND may appear.
  StartWithReply(disc, {500, {}});
  ExpectLookup(disc, "");
}

// A 200 answer that is no record of the disc (a portal's page, a damaged file) is said in one line,
// and the start-up goes on.
TEST_F(Identity, StartUpSaysWhenTheAnswerCannotBeRead) {
  const KnownDisc disc = ReadKnownDisc(emu::LoadVirtualDrive(kUnknownDrive));
  StartWithReply(disc, {200, std::vector<uint8_t>(120, '<')});
  ExpectLookup(
      disc, "  SKIPPED: The AccurateRip answer cannot be read (the record header does not name this disc)\n");
}

TEST_F(Identity, StartUpGivesUpOnASilentServerAndGoesOnToTheMenu) {
  // The server takes the request and stays silent past the program's 10-second receive time-out.
  const KnownDisc disc = ReadKnownDisc(emu::LoadVirtualDrive(kUnknownDrive));
  // The delayed body is the same valid record as in the FOUND test, so SKIPPED can only come from
  // giving up on the wait.
  StartWithReply(disc, {200, BuildDbarFile(disc.ids, {{disc.trueCrcs, {}}}), ReplyKind::Normal, 60'000});
  ExpectLookup(disc, "  SKIPPED: The AccurateRip server did not answer in time\n");
}

TEST_F(Identity, StartUpSaysWhenTheReplyIsNotHttp) {
  // Something else listens on the port: it answers with a page of its own and no status line.
  const KnownDisc disc = ReadKnownDisc(emu::LoadVirtualDrive(kUnknownDrive));
  // Compare the 200 reply with a useless body above: there the program stays silent, here the
  // missing status line gets a message of its own.
  StartWithReply(disc, {200, std::vector<uint8_t>(64, '<'), ReplyKind::NotHttp});
  ExpectLookup(disc, "  SKIPPED: The server's reply was not HTTP\n");
}

TEST_F(Identity, OffsetDetectionFindsTheDemoDriveInTheTable) {
  StartToMenu({"--demo"}, LocalDatabase());
  const std::string text = RunEntry("13");
  EXPECT_NE(text.find("\nDetecting drive read offset...\n"
                      "Offset detected: 30 samples (confidence: 95%)\n"
                      "Method: the table of known drives\n"),
            std::string::npos)
      << text;
  // The report file in the reports folder (the working folder) says what the screen said.
  EXPECT_NE(text.find("Offset detection report saved to: "), std::string::npos) << text;
  std::ifstream file(workDir_ / "offset_detection.json", std::ios::binary);
  const std::string json((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(json.find("\"outcome\": \"done\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"verdict\": \"Offset detected: 30 samples (confidence: 95%)\""), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"description\": \"the table of known drives\""), std::string::npos) << json;
  Exit();
}

TEST_F(Identity, OffsetDetectionCalibratesAnUnknownDriveWithTheDatabase) {
  const KnownDisc disc = ReadKnownDisc(emu::LoadVirtualDrive(kUnknownDrive));
  // The record holds the checksums of the true audio, so the tracks match only once the drive's
  // shift of 6 samples is undone. All 3 of 3 tracks matching goes with the confidence of 100%.
  server_.SetReply(identity::DbarPath(disc.ids), {200, BuildDbarFile(disc.ids, {{disc.trueCrcs, {}}})});
  StartToMenu({"--virtual-drive", kUnknownDrive}, LocalDatabase());
  const std::string text = RunEntry("13");
  EXPECT_NE(text.find("\nDetecting drive read offset...\n"
                      "Offset detected: 6 samples (confidence: 100%)\n"
                      "Method: Auto-calibrated using AccurateRip (3/3 tracks matched)\n"),
            std::string::npos)
      << text;
  Exit();
}

TEST_F(Identity, OffsetDetectionOfAnUnknownDriveWithoutARecordRecommendsTheOffsetList) {
  StartToMenu({"--virtual-drive", kUnknownDrive}, LocalDatabase());  // the server knows no disc
  const std::string text = RunEntry("13");
  EXPECT_NE(text.find("\nDetecting drive read offset...\n"
                      "Could not auto-detect offset.\n"
                      "Recommendation: Use a test disc or lookup at\n"
                      "http://www.accuraterip.com/driveoffsets.htm\n"),
            std::string::npos)
      << text;
  Exit();
}

TEST_F(Identity, FingerprintIsPrintedAndSavedInTheWorkingDirectory) {
  const KnownDisc disc = ReadKnownDisc(emu::LoadVirtualDrive(kUnknownDrive));
  const std::string musicBrainz = identity::MusicBrainzDiscId(identity::MusicBrainzTocOf(disc.toc));
  const std::string cddb = Hex8(disc.ids.cddbId);
  // A CD has 75 sectors per second, and the integer division drops a started second: a lead-out at
  // 15074 gives 200.
  const uint32_t totalSeconds = disc.toc.leadOut / 75;  // track 1 starts at LBA 0

  StartToMenu({"--virtual-drive", kUnknownDrive}, LocalDatabase());
  const std::string text = RunEntry("8");
  EXPECT_NE(text.find("=== Generating Disc Fingerprint ===\n  CDDB ID: " + cddb +
                      "\n  MusicBrainz ID: " + musicBrainz + "\n  AccurateRip ID1: " + Hex8(disc.ids.id1) +
                      "\n  AccurateRip ID2: " + Hex8(disc.ids.id2) + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("         DISC FINGERPRINT REPORT\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Lookup URL:   https://musicbrainz.org/cdtoc/" + musicBrainz + "\n"),
            std::string::npos)
      << text;
  // The address set through the environment must show up in the report too, not only in the
  // request.
  EXPECT_NE(text.find("  Database URL: " + server_.BaseUrl() + identity::DbarPath(disc.ids) + "\n"),
            std::string::npos)
      << text;
  const std::string path = (workDir_ / "disc_fingerprint.txt").string();
  EXPECT_NE(text.find("Fingerprint saved to: " + path + "\n"), std::string::npos) << text;
  // The program has ended before its file is read, so the content is complete; TearDown removes
  // the folder only after the test.
  Exit();

  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::stringstream content;
  content << file.rdbuf();
  // Each line takes 17 characters with its newline, so both need 35 bytes with the terminator.
  char ids[64];
  std::snprintf(ids, sizeof ids, "DiscID1=%08x\nDiscID2=%08x\n", disc.ids.id1, disc.ids.id2);
  // rfind from position 0 can match only at the very start, which makes this a prefix check. It
  // stops before the time, which changes from run to run.
  EXPECT_EQ(content.str().rfind("# Disc Fingerprint\n# Generated: ", 0), 0u) << content.str();
  // One string across three sections, which also fixes their order and the blank lines between
  // them.
  EXPECT_NE(content.str().find("\n\n[CDDB]\nDiscID=" + cddb + "\nTrackCount=3\nTotalSeconds=" +
                               std::to_string(totalSeconds) + "\n\n[MusicBrainz]\nDiscID=" + musicBrainz +
                               "\n\n[AccurateRip]\n" + ids + "\n"),
            std::string::npos)
      << content.str();
  EXPECT_EQ(content.str().find("[Audio]"), std::string::npos) << "nothing was ripped in this run";
}

}  // namespace
}  // namespace kestrune::test
