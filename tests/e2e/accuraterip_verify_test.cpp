// The AccurateRip verification through the terminal: a copy against a local AccurateRip server
// ends with the verification block, and `kestrune --verify` on the copy's image says the same.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "disc/toc_reader.hpp"
#include "e2e_support.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/accuraterip.hpp"
#include "support/http_test_server.hpp"

namespace kestrune::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kRipTimeout = 60s;

// A drive reading 48 frames late; the copy is told that offset, so the saved audio is the disc's.
const char* kDisc = R"({"drive": {"timing": "instant", "readOffset": 48}, "disc": {"sessions": [{"tracks": [
    {"length": 600}, {"length": 520, "pregap": 75}, {"length": 640}]}]}})";

// The disc description is used twice: the test process loads it to compute checksums from the true
// audio, and the program under test opens the same file as its drive. ServeDisc has to run before
// CopyTheDisc, because it writes that file and sets the server's reply.
class AccurateRipVerification : public ProgramTest {
 protected:
  // Writes the disc file and serves its record: v1 checksums of the true audio with confidence 5,
  // track `wrongTrack` (1-based, 0 for none) holding other audio.
  void ServeDisc(size_t wrongTrack) {
    discFile_ = (workDir_ / "verify-disc.json").string();
    std::ofstream(discFile_) << kDisc;
    emu::LoadResult loaded = emu::LoadVirtualDriveFromJson(kDisc, "verify-disc", workDir_.string());
    ASSERT_TRUE(loaded.drive) << loaded.error;
    drive::ScsiDrive drive;
    drive.handle = loaded.drive->OpenDevice();
    disc::DiscToc toc;
    ASSERT_TRUE(disc::ReadToc(drive, toc));
    // The lambda holds `loaded` by reference, so it is only good inside this function. It supplies
    // the drive's true sectors, not what a read with the 48-frame offset would return.
    const TrueSectorSource truth = [&](int64_t lba) { return loaded.drive->TrueSector(lba); };
    std::vector<uint32_t> crcs = TrueAccurateRipCrcs(truth, toc);
    // Kept before a track is falsified below, so these stay the sums of the real audio whatever
    // the server is told.
    trueV1_ = crcs;
    trueV2_ = TrueAccurateRipCrcs(truth, toc, true);
    // Flipping a single bit is enough to make the sum differ for certain. With wrongTrack 2 it is
    // crcs[1] that changes, and the other tracks still match.
    if (wrongTrack > 0) crcs[wrongTrack - 1] ^= 0x4000;
    const identity::AccurateRipDiscIds ids = identity::AccurateRipDiscIdsOf(toc);
    // One pressing with confidence 5 for each track. That 5 comes back in the expected texts, as
    // "confidence 5, v1" for a match and "5 rips of other audio" for the falsified track.
    server_.SetReply(identity::DbarPath(ids),
                     {200, BuildDbarFile(ids, {DbarPressing(crcs, std::vector<uint8_t>(crcs.size(), 5))})});
  }

  // The variable points the program at the local server, so a run gets its answer from the reply
  // set in ServeDisc.
  std::vector<std::string> Env() const { return {"KESTRUNE_ACCURATERIP_URL=" + server_.BaseUrl()}; }

  // Copies the disc with the drive's offset typed in, to base "rip.img" in the test's folder.
  void CopyTheDisc(PtySession& session) {
    ASSERT_TRUE(session.Spawn({ProgramPath(), "--virtual-drive", discFile_}, Env(), workDir_.string()));
    ASSERT_TRUE(session.Expect("▶ Choice [1]: ")) << "the menu never appeared";
    // Each question: its heading, the prompt that ends it and the answer.
    const struct {
      const char* heading;
      const char* prompt;
      std::string answer;
    } questions[] = {
        {"=== Speed ===", "]: ", "1"},
        {"=== Subchannel Data ===", "]: ", "2"},
        {"=== Pre-gap Extraction ===", "]: ", "1"},
        {"=== Error Handling ===", "]: ", "1"},
        {"=== Rip Mode ===", "]: ", "1"},
        {"=== Drive Offset ===", "]: ", "2"},
        {"", "Enter offset: ", "48"},
        {"=== Drive Cache Defeat ===", "]: ", "2"},
        {"Output path (no extension, or 0 to go back):", "Path: ", (workDir_ / "rip.img").string()},
    };
    session.SendLine("1");
    for (const auto& q : questions) {
      // Most questions end in the same "]: ", so the heading is waited for first to tell which
      // question is being answered. The offset entry has no heading of its own and is known by its
      // prompt.
      ASSERT_TRUE(session.Expect(q.heading) && session.Expect(q.prompt))
          << "the question \"" << q.heading << " " << q.prompt << "\" never appeared:\n"
          << session.Visible();
      session.SendLine(q.answer);
    }
    ASSERT_TRUE(AnswerTrackFiles(session, "0", kRipTimeout));
    ASSERT_TRUE(session.Expect("\nComplete!\n", kRipTimeout)) << "the copy did not complete";
  }

  HttpTestServer server_;
  std::string discFile_;
  std::vector<uint32_t> trueV1_, trueV2_;  // the checksums of the disc's audio
};

// Each case makes a copy, then compares the same block of lines in three places: the copy's
// screen, the rip log and the output of --verify on the image. Only the served record differs
// between the cases; the disc and the answers stay the same.
TEST_F(AccurateRipVerification, ACopyEndsWithTheBlockAndVerifyOnItsImageSaysTheSame) {
  const struct {
    const char* name;
    size_t wrongTrack;
    std::vector<std::string> block;
    int verifyExit;
    const char* logVerdict;  // the rip log's
  } cases[] = {
      {"every track in the database",
       0,
       {"=== AccurateRip Verification ===", "  Track 1: Accurately ripped (confidence 5, v1)",
        "  Track 2: Accurately ripped (confidence 5, v1)", "  Track 3: Accurately ripped (confidence 5, v1)",
        "AccurateRip: 3 of 3 tracks accurately ripped"},
       0,
       "Exact copy, verified: every sector was read without errors and every track matches the AccurateRip "
       "database."},
      {"the database holding other audio for track 2",
       2,
       {"=== AccurateRip Verification ===", "  Track 1: Accurately ripped (confidence 5, v1)",
        "  Track 2: Not accurately ripped (database has 5 rips of other audio)",
        "  Track 3: Accurately ripped (confidence 5, v1)", "AccurateRip: 2 of 3 tracks accurately ripped"},
       1,
       "Every sector was read without errors, but track 2 differs from the AccurateRip database's copies; "
       "the "
       "other tracks match it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.Listening());
    ServeDisc(c.wrongTrack);
    // Each case copies afresh: an image of an earlier case would make the copy ask to overwrite.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(workDir_, ec)) {
      if (entry.path().filename().string().starts_with("rip")) std::filesystem::remove(entry.path(), ec);
    }
    PtySession copy;
    CopyTheDisc(copy);
    // A failed ASSERT in a helper returns from that helper only, so the test has to stop itself.
    // The check covers the whole test so far, which includes a failure in ServeDisc.
    if (HasFatalFailure()) return;
    std::string block;
    // Joined into one string, the lines must appear next to each other and in this order, not just
    // somewhere in the output.
    for (const std::string& line : c.block) block += line + "\n";
    const std::string out = copy.Visible();
    const size_t checksums = out.find("=== Track Checksums ===");
    const size_t at = out.find(block);
    EXPECT_NE(at, std::string::npos) << "the verification block is missing";
    // A missing checksum heading fails here too, since npos is never less than `at`. A missing
    // block would pass, which is why it has its own check above.
    EXPECT_LT(checksums, at) << "the block comes after the checksums";
    ASSERT_TRUE(copy.ExpectPaged("Press any key to return to menu..."));
    copy.Send("x");
    ASSERT_TRUE(copy.Expect("▶ Choice [1]: "));
    copy.SendLine("19");
    // Waiting for the exit also means the log read below comes from a program that has ended.
    EXPECT_EQ(copy.WaitExit(), std::optional<int>(0));

    // The rip log holds the block line for line, the offset as typed, and the verdict that weighs
    // the database's answer; its checksum holds.
    const fs::path ripLog = workDir_ / "rip.img_rip.log";
    // Binary mode leaves the CRLF line ends as they are in the file, and the searches below depend
    // on them.
    std::ifstream in(ripLog, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string logBlock;
    for (const std::string& line : c.block) logBlock += line + "\r\n";
    // The leading CRLF makes the block's heading start at the beginning of a line.
    EXPECT_NE(log.find("\r\n" + logBlock), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nOffset:     +48 samples\r\nFound from: typed by the user\r\n"),
              std::string::npos);
    EXPECT_NE(log.find(std::string("\r\n=== Verdict ===\r\n") + c.logVerdict + "\r\n"), std::string::npos)
        << log;
    // CheckLog gives a code and the text that goes with it. The codes expected here are 0 for an
    // intact log, 1 for a changed one and 2 when there is nothing to check.
    const auto [intact, saysIntact] = CheckLog(ripLog.string());
    EXPECT_EQ(intact, 0) << saysIntact;
    EXPECT_NE(saysIntact.find("Log checksum OK: the log is as it was written."), std::string::npos);
    // One character changed in the verdict: the checksum no longer holds.
    const fs::path changed = workDir_ / "changed_rip.log";
    std::string edited = log;
    // The heading is 15 characters and its CRLF 2 more, so adding 17 lands on the first letter of
    // the verdict.
    const size_t verdictAt = edited.find("=== Verdict ===\r\n") + 17;
    // Both verdicts begin with "E", which becomes "e". The other branch makes sure the character
    // changes whatever it is.
    edited[verdictAt] = edited[verdictAt] == 'E' ? 'e' : 'E';
    // The unnamed stream is closed at the end of this statement, so the edited text is on disk
    // before CheckLog opens it.
    std::ofstream(changed, std::ios::binary) << edited;
    const auto [mismatch, saysMismatch] = CheckLog(changed.string());
    EXPECT_EQ(mismatch, 1) << saysMismatch;
    EXPECT_NE(saysMismatch.find("Log checksum mismatch: the log was changed after it was written."),
              std::string::npos);
    // Without its checksum line, or no file at all: nothing to check.
    std::ofstream(changed, std::ios::binary | std::ios::trunc)
        << log.substr(0, log.rfind("Log checksum (SHA-256): "));
    EXPECT_EQ(CheckLog(changed.string()).first, 2);
    fs::remove(changed);
    EXPECT_EQ(CheckLog(changed.string()).first, 2);

    const std::string cue = (workDir_ / "rip.img.cue").string();
    ASSERT_TRUE(fs::exists(cue));
    PtySession verify;
    // No virtual drive is passed: --verify works from the cue sheet and its image, and asks the
    // same server as the copy did.
    ASSERT_TRUE(verify.Spawn({ProgramPath(), "--verify", cue}, Env(), workDir_.string()));
    // The exit code carries the result as well: 0 when all three tracks match, 1 when track 2 does
    // not.
    EXPECT_EQ(verify.WaitExit(), std::optional<int>(c.verifyExit));
    const std::string verified = verify.Visible();
    EXPECT_NE(verified.find(block), std::string::npos) << "--verify prints the same block:\n" << verified;
    fs::remove(cue);
    fs::remove(workDir_ / "rip.img.bin");
  }
}

// One copy serves both cases, since only the database address changes between the --verify runs.
// ServeDisc(0) is needed for the copy and also fills trueV1_ and trueV2_, which the printed sums
// are compared with.
TEST_F(AccurateRipVerification, WithoutAComparisonVerifyStatesTheAudiosSumsAndNoCount) {
  ASSERT_TRUE(server_.Listening());
  ServeDisc(0);
  PtySession copy;
  CopyTheDisc(copy);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(copy.ExpectPaged("Press any key to return to menu..."));
  copy.Send("x");
  ASSERT_TRUE(copy.Expect("▶ Choice [1]: "));
  copy.SendLine("19");
  EXPECT_EQ(copy.WaitExit(), std::optional<int>(0));

  const std::string cue = (workDir_ / "rip.img.cue").string();
  HttpTestServer unknown;  // answers 404 for every disc
  const struct {
    const char* name;
    std::string url;
    const char* summary;
  } cases[] = {
      {"a disc the database does not know", unknown.BaseUrl(),
       "AccurateRip: not compared: the disc is not in the database"},
      // Port 1 on loopback: nothing listens, the connection is refused.
      {"no database", "http://127.0.0.1:1", "AccurateRip: not compared: no answer from the database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession verify;
    ASSERT_TRUE(verify.Spawn({ProgramPath(), "--verify", cue}, {"KESTRUNE_ACCURATERIP_URL=" + c.url},
                             workDir_.string()));
    // No comparison gives the same exit code as a track that differs, so only the summary line
    // tells the two apart.
    EXPECT_EQ(verify.WaitExit(), std::optional<int>(1));
    const std::string out = verify.Visible();
    // Guards the indexing below, which reads three entries.
    ASSERT_EQ(trueV1_.size(), 3u);
    for (size_t t = 0; t < 3; ++t) {
      char line[80];
      // The track number is padded to two places and the sums to eight hex digits, so track 1
      // reads "Track  1:" with two blanks. A line has 47 characters and fits the buffer.
      std::snprintf(line, sizeof line, "Track %2zu: AccurateRip v1 %08x, v2 %08x\n", t + 1, trueV1_[t],
                    trueV2_[t]);
      EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    // The newlines on both sides require the summary to be a whole line, with nothing added to it.
    EXPECT_NE(out.find(std::string("\n") + c.summary + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("tracks accurately ripped"), std::string::npos) << out;
  }
}

// The cue sheet itself is well formed, but the image it names does not exist. That ends with exit
// code 2, apart from the 1 of a verification that ran without a full match, and no track may be
// reported as ripped.
TEST_F(AccurateRipVerification, VerifyRefusesAnImageItCannotRead) {
  const fs::path cue = workDir_ / "broken.cue";
  std::ofstream(cue) << "FILE \"missing.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  Start({"--verify", cue.string()}, Env());
  ExpectExit(2);
  EXPECT_NE(session_.Visible().find("Error: "), std::string::npos);
  EXPECT_EQ(session_.Visible().find("Accurately ripped"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::test
