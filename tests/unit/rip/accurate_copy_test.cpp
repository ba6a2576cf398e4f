// The accurate mode against the virtual drive and a loopback AccurateRip server: the image is the
// one Secure - Standard saves, byte for byte, and the drive's journal shows that a track the
// database vouches for is read once while only the others are read again.
#include <gtest/gtest.h>

#include <map>

#include "disc/rip_plan.hpp"
#include "identity/accuraterip.hpp"
#include "mmc/operations.hpp"
#include "rip/accurate_extraction.hpp"
#include "rip/copy_disc.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "support/http_test_server.hpp"
#include "virtual_setup.hpp"

namespace kestrune::rip {
namespace {

std::string Disc(const std::string& faults, int32_t offset = 0) {
  std::string json = test::WithReadOffset(test::RipFixtureText("accurate-three-tracks.json"), offset);
  const std::string empty = "\"faults\": []";
  json.replace(json.find(empty), empty.size(), "\"faults\": [" + faults + "]");
  return json;
}

struct Copied {
  CopyResult result;
  std::string out;
  std::vector<uint8_t> bin, sub;
  std::string log;
  // READ CD commands per LBA during the copy that read the sector for the image (with its
  // subchannel); the reads that empty the drive's cache ask for none.
  std::map<int64_t, uint32_t> reads;
  size_t readCommands = 0;  // every READ CD of the copy
};

Copied Copy(test::VirtualSetup& setup, EngineKind kind, const std::string& base, int32_t offset) {
  CopyRequest request;
  request.kind = kind;
  if (kind == EngineKind::Secure) request.secure = SecurePreset(SecureMode::Standard);
  request.options = setup.options;
  request.options.includeSubchannel = true;
  request.options.readOffset = offset;
  request.options.cacheDefeat = true;
  request.base = base;
  request.eject = false;
  Copied copied;
  {
    test::CaptureStdout out;
    test::CaptureStderr err;
    DetectC2Use(setup.drive, request.options, kind);
    request.plan = disc::PlanRip(setup.toc, request.options);
    setup.Virtual().ClearJournal();
    CopyObserver observer;
    copied.result = RunCopy(setup.drive, setup.toc, request, observer);
    copied.out = out.Plain() + err.Text();
  }
  for (const emu::JournalEntry& e : setup.Virtual().Journal()) {
    if (e.opcode == mmc::opcode::kReadCd) ++copied.readCommands;
    if (e.opcode != mmc::opcode::kReadCd || e.subchannelSelection == 0) continue;
    for (uint32_t k = 0; k < e.count; ++k) ++copied.reads[e.lba + k];
  }
  copied.bin = test::ReadBytes(base + ".bin");
  copied.sub = test::ReadBytes(base + ".sub");
  copied.log = test::ReadText(base + "_rip.log");
  return copied;
}

// The database's file for the disc: the v1 sums of its true audio, confidence 7 each; `wrong`
// names tracks whose sum the database holds otherwise (another pressing's audio, say).
std::vector<uint8_t> DatabaseFile(test::VirtualSetup& setup, const std::vector<uint32_t>& wrong) {
  std::vector<uint32_t> crcs =
      test::TrueAccurateRipCrcs([&setup](int64_t lba) { return setup.Virtual().TrueSector(lba); }, setup.toc);
  for (const uint32_t track : wrong) crcs[track - 1] ^= 0x5a5a5a5au;
  return test::BuildDbarFile(identity::AccurateRipDiscIdsOf(setup.toc),
                             {test::DbarPressing(crcs, std::vector<uint8_t>(crcs.size(), 7))});
}

TEST(AccurateCopy, SavesTheSecureImageAndReadsAgainOnlyTheTracksTheDatabaseDoesNotVouchFor) {
  const std::string c2Track2 = R"({"lba": 1200, "c2": 46, "flaky": true})";
  // The same wrong bytes on every read, no C2: the database tells, the secure reads cannot.
  const std::string corruptTrack3 = R"({"lba": 2000, "corrupt": 6})";
  const std::string unreadableTrack1 = R"({"lba": 400, "failReads": 1})";
  struct Case {
    const char* name;
    std::string faults;
    int32_t offset;
    int status;                    // the database's answer: 200 with the file, or 404
    std::vector<uint32_t> wrong;   // tracks the database holds other sums for
    std::vector<uint32_t> reread;  // tracks the secure engine must read again
    std::vector<std::string> verdicts;
  };
  const std::string accurate = "accurately ripped (confidence 7)";
  const std::string secure = "secure: every sector matched twice";
  const std::vector<Case> cases = {
      {"clean disc the database holds", "", 0, 200, {}, {}, {accurate, accurate, accurate}},
      {"clean disc, read offset +30", "", 30, 200, {}, {}, {accurate, accurate, accurate}},
      {"C2 error in track 2", c2Track2, 0, 200, {}, {2}, {accurate, accurate + "; " + secure, accurate}},
      {"silent damage in track 3", corruptTrack3, 0, 200, {}, {3}, {accurate, accurate, secure}},
      {"a sector of track 1 fails once",
       unreadableTrack1,
       0,
       200,
       {},
       {1},
       {accurate + "; " + secure, accurate, accurate}},
      {"other audio in the database for track 2", "", 0, 200, {2}, {2}, {accurate, secure, accurate}},
      {"disc not in the database", c2Track2, 0, 404, {}, {1, 2, 3}, {secure, secure, secure}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::HttpTestServer server;
    ASSERT_TRUE(server.Listening());
    const test::ScopedEnv url("KESTRUNE_ACCURATERIP_URL", server.BaseUrl());

    test::VirtualSetup secureSetup(Disc(c.faults, c.offset), "secure");
    ASSERT_TRUE(secureSetup.ok());
    const std::string dbar = identity::DbarPath(identity::AccurateRipDiscIdsOf(secureSetup.toc));
    if (c.status == 200) server.SetReply(dbar, {200, DatabaseFile(secureSetup, c.wrong)});
    const Copied reference = Copy(secureSetup, EngineKind::Secure, dir / "secure", c.offset);
    ASSERT_TRUE(reference.result.saved()) << reference.out;

    test::VirtualSetup setup(Disc(c.faults, c.offset), "accurate");
    ASSERT_TRUE(setup.ok());
    const size_t requestsBefore = server.RequestedPaths().size();
    const Copied copy = Copy(setup, EngineKind::Accurate, dir / "accurate", c.offset);
    ASSERT_TRUE(copy.result.saved()) << copy.out;
    // The database is asked once: its answer serves the reading and the verification after it.
    EXPECT_EQ(server.RequestedPaths().size() - requestsBefore, 1u);
    EXPECT_EQ(copy.bin, reference.bin) << "the BIN differs from the Secure - Standard copy's";
    EXPECT_EQ(copy.sub, reference.sub) << "the SUB differs from the Secure - Standard copy's";
    EXPECT_FALSE(test::Exists(dir / "accurate_secure-reads.bin.partial")) << "the secure reads' files stay";

    // The journal: a track the database vouches for is read once, a track read again at least
    // three times (once, then twice by the secure engine).
    for (const disc::PlannedTrack& planned : disc::PlanRip(setup.toc, setup.options)) {
      const uint32_t number = planned.track->number;
      const bool again = std::find(c.reread.begin(), c.reread.end(), number) != c.reread.end();
      const bool wholeSecure = c.status != 200;
      for (uint32_t lba = planned.firstLba; lba <= planned.lastLba; ++lba) {
        const uint32_t reads = copy.reads.count(lba) ? copy.reads.at(lba) : 0;
        if (again) {
          ASSERT_GE(reads, wholeSecure ? 2u : 3u) << "track " << number << ", LBA " << lba;
        } else {
          ASSERT_EQ(reads, 1u) << "track " << number << ", LBA " << lba;
        }
      }
    }

    // A disc the database vouches for whole is read in batches: at most a tenth of a command a sector.
    if (c.reread.empty()) {
      const auto planned = static_cast<double>(*disc::PlannedTotal(disc::PlanRip(setup.toc, setup.options)));
      EXPECT_LE(static_cast<double>(copy.readCommands) / planned, 0.1)
          << copy.readCommands << " READ CD for " << planned << " sectors";
    }

    // The verdict per track, alike on the screen, in the record and in the rip log.
    ASSERT_EQ(copy.result.trackVerification.size(), c.verdicts.size());
    for (size_t t = 0; t < c.verdicts.size(); ++t) {
      EXPECT_EQ(TrackVerificationText(copy.result.trackVerification[t]), c.verdicts[t]) << "track " << t + 1;
      const std::string line = "  Track " + std::to_string(t + 1) + ": " + c.verdicts[t] + "\n";
      EXPECT_NE(copy.out.find(line), std::string::npos) << line << copy.out;
      std::string logLine = line;
      logLine.insert(logLine.size() - 1, "\r");
      EXPECT_NE(copy.log.find(logLine), std::string::npos) << line << copy.log;
    }
    EXPECT_NE(copy.log.find("Every track is verified (3 of 3)."), std::string::npos) << copy.log;
    EXPECT_TRUE(test::Exists(dir / "accurate_secure.log"));
  }
}

TEST(AccurateCopy, ATrackNoReadsAgreeOnIsNotVerified) {
  // The same C2-flagged damage on every read: neither the database nor the secure reads vouch for
  // track 2, and the verdict says which sector.
  test::TempDir dir;
  test::HttpTestServer server;
  ASSERT_TRUE(server.Listening());
  const test::ScopedEnv url("KESTRUNE_ACCURATERIP_URL", server.BaseUrl());
  test::VirtualSetup setup(Disc(R"({"lba": 1300, "c2": 20})"), "accurate");
  ASSERT_TRUE(setup.ok());
  server.SetReply(identity::DbarPath(identity::AccurateRipDiscIdsOf(setup.toc)),
                  {200, DatabaseFile(setup, {})});
  const Copied copy = Copy(setup, EngineKind::Accurate, dir / "accurate", 0);
  ASSERT_TRUE(copy.result.saved()) << copy.out;
  ASSERT_EQ(copy.result.trackVerification.size(), 3u);
  EXPECT_EQ(TrackVerificationText(copy.result.trackVerification[1]), "not verified");
  EXPECT_EQ(copy.result.verdict.verdict, CopyVerdict::NotExact) << copy.result.verdict.line;
  EXPECT_NE(copy.result.verdict.line.find("LBA 1300"), std::string::npos) << copy.result.verdict.line;
  EXPECT_NE(copy.log.find("Tracks verified: 2 of 3; not verified: track 2."), std::string::npos) << copy.log;
}

}  // namespace
}  // namespace kestrune::rip
