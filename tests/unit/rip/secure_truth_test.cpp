// What a secure copy says of its sectors: a sector no read returned is unreadable and silence in
// the image, a sector read but never matched is unverified, and the screen, the verdict, the rip
// log and the secure log give the same counts and LBAs. A sector whose C2-flagged damage moves
// from read to read is put together byte by byte from the bytes the C2 pointers mark clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "drive/cdb.hpp"
#include "rip/byte_vote.hpp"
#include "app/copy_dialogue.hpp"
#include "rip/copy_disc.hpp"
#include "rip/engine_report.hpp"
#include "rip/rip_logs.hpp"
#include "rip/secure_extraction.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "ui/progress.hpp"
#include "virtual_setup.hpp"

namespace kestrune::rip {
namespace {

using test::VirtualSetup;

struct SecureCopyRun {
  bool saved = false;
  std::string out;
  std::string err;
};

// A whole copy through the workflow's questions: maximum speed, subchannel, pregaps included,
// the error handling given, a secure mode (menu answer), offset 0, no cache defeat; the image goes
// into the folder `path` as "AudioCD".
SecureCopyRun CopySecurely(VirtualSetup& setup, const std::string& errors, const std::string& mode,
                           const std::string& path) {
  test::FeedStdin feed("1\n1\n1\n" + errors + "\n" + mode + "\n2\n0\n2\n" + path + "\n0\n");
  test::CaptureStdout out;
  test::CaptureStderr err;
  SecureCopyRun run;
  run.saved = app::CopyDisc(setup.drive, setup.toc, setup.options, setup.lastCopy);
  run.out = out.Plain();
  run.err = err.Text();
  return run;
}

// The READ CD commands the drive answered for one sector: how many, and how many returned data.
struct SectorReads {
  size_t sent = 0;
  size_t delivered = 0;
};
SectorReads ReadsOf(VirtualSetup& setup, int64_t lba) {
  SectorReads reads;
  for (const emu::JournalEntry& e : setup.Virtual().Journal()) {
    if (e.opcode != drive::opcode::kReadCd || e.lba != lba || e.count != 1) continue;
    ++reads.sent;
    if (e.senseKey == 0 || e.senseKey == 1) ++reads.delivered;
  }
  return reads;
}

TEST(SecureCopy, ASectorNoReadReturnedIsUnreadableAndSilenceInEveryAccount) {
  VirtualSetup setup(test::RipFixtureText("secure-unreadable.json"), "secure-unreadable");
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  const SecureCopyRun run = CopySecurely(setup, "2", "4", dir / "copy");
  ASSERT_TRUE(run.saved) << run.out << run.err;

  // The journal: no read of 500-502 ever returned data, while 2200 was read (with C2 errors).
  for (const int64_t lba : {500, 501, 502}) {
    const SectorReads reads = ReadsOf(setup, lba);
    EXPECT_GT(reads.sent, 1u) << lba;
    EXPECT_EQ(reads.delivered, 0u) << lba;
  }
  EXPECT_GT(ReadsOf(setup, 2200).delivered, 0u);

  // The image holds silence where nothing was read.
  const std::vector<uint8_t> bin = test::ReadBytes(dir / "copy/AudioCD.bin");
  ASSERT_EQ(bin.size(), 3000u * disc::kSectorBytes);
  EXPECT_TRUE(std::all_of(bin.begin() + 500 * disc::kSectorBytes, bin.begin() + 503 * disc::kSectorBytes,
                          [](uint8_t b) { return b == 0; }));

  const std::string screen[] = {
      "\n  Secure: 2996/3000 (99.8%)\n",
      "  Unreadable sectors stored as silence: 3\n    LBA 500, 501, 502\n",
      "  Unsecure sectors (could not be verified): 1\n    LBA 2200\n",
      "\nNOT an exact copy of the disc: 3 sectors unreadable (stored as silence), 1 sector unverified "
      "(LBA 500, 501, 502, 2200)\n",
  };
  for (const std::string& line : screen) EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;

  const std::string ripLog = test::ReadText(dir / "copy/AudioCD_rip.log");
  for (const std::string& line :
       {std::string("\r\nUnreadable (stored as silence): 3\r\n    LBA 500, 501, 502\r\n"),
        std::string("\r\nUnverified (no reads agreed): 1\r\n    LBA 2200\r\n"),
        std::string("\r\nNOT an exact copy of the disc: 3 sectors unreadable (stored as silence), 1 sector "
                    "unverified. ")}) {
    EXPECT_NE(ripLog.find(line), std::string::npos) << line << ripLog;
  }
  const std::string secureLog = test::ReadText(dir / "copy/AudioCD_secure.log");
  EXPECT_NE(secureLog.find("# Verified:         2996 (99.8%)\r\n"
                           "# Unsecure:         1\r\n"
                           "# Unsecure sectors: 2200\r\n"
                           "# Unreadable:       3 (stored as silence)\r\n"
                           "# Unreadable sectors: 500 501 502\r\n"),
            std::string::npos)
      << secureLog;
}

TEST(SecureCopy, AbortOnErrorStopsAtASectorNoReadReturnedWithAReadError) {
  VirtualSetup setup(test::RipFixtureText("secure-unreadable.json"), "secure-unreadable");
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  const SecureCopyRun run = CopySecurely(setup, "1", "4", dir / "copy");
  EXPECT_FALSE(run.saved);
  EXPECT_NE(run.err.find("\n  Read error at LBA 500 (Track 1) - Aborting\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("could not be verified"), std::string::npos) << run.err;
}

// ---- Byte by byte ----

// A sector's true audio, and reads of it: each with bytes changed (value given) and bytes flagged.
struct TestRead {
  std::map<uint32_t, uint8_t> changed;  // position -> the value read instead of the true one
  std::vector<uint32_t> flagged;        // positions the C2 pointers mark
};

TEST(ByteVote, SettlesEachByteFromReadsThatMarkItClean) {
  const ByteVoteRule standard{2, false};
  const ByteVoteRule paranoid{3, true};
  struct Case {
    std::string name;
    ByteVoteRule rule;
    std::vector<TestRead> reads;
    bool settled;
  };
  const std::vector<Case> cases = {
      {"damage flagged at other places in each read: every byte is clean in two of three",
       standard,
       {{{{5, 0x11}}, {5}}, {{{9, 0x22}}, {9}}, {{{700, 0x33}}, {700}}},
       true},
      {"the same bytes flagged in every read never settle, though the reads agree on them",
       standard,
       {{{{5, 0x11}}, {5}}, {{{5, 0x11}}, {5}}, {{{5, 0x11}}, {5}}},
       false},
      {"one clean read of a byte is not enough", standard, {{{{5, 0x11}}, {5}}, {{}, {}}}, false},
      {"a wrong byte the C2 pointers miss is outvoted", standard, {{}, {{{3, 0x44}}, {}}, {}}, true},
      {"a tie between two clean values settles nothing",
       standard,
       {{}, {{{3, 0x44}}, {}}, {}, {{{3, 0x44}}, {}}},
       false},
      {"unanimity: a disagreeing clean read keeps the byte open",
       paranoid,
       {{}, {{{3, 0x44}}, {}}, {}, {}},
       false},
      {"unanimity: three clean reads that agree", paranoid, {{{{5, 0x11}}, {5}}, {}, {}, {}}, true},
      {"unanimity: two agreeing reads are too few", paranoid, {{}, {}}, false},
  };
  const std::vector<uint8_t> truth = test::PatternSector(7);
  for (const Case& c : cases) {
    ByteVote vote(c.rule);
    for (const TestRead& r : c.reads) {
      std::vector<uint8_t> audio = truth;
      for (const auto& [at, value] : r.changed) audio[at] = value;
      std::vector<uint8_t> pointers(ByteVote::kPointerBytes, 0);
      for (const uint32_t at : r.flagged) pointers[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
      vote.Add(audio, pointers);
    }
    EXPECT_EQ(vote.Settled(), c.settled) << c.name;
    if (c.settled) {
      std::vector<uint8_t> combined(disc::kSectorBytes, 0);
      vote.Combine(combined);
      EXPECT_TRUE(combined == truth) << c.name;
    }
  }
}

// A secure run of the engine as the copy workflow makes it, with its screen report.
struct SecureRun {
  ExtractionResult result;
  SecureRipLog log;
  std::vector<std::vector<uint8_t>> sectors;
  std::string out;
  std::string err;
};

SecureRun RunSecure(VirtualSetup& setup, SecureMode mode, ErrorMode errors,
                    std::function<void(int32_t, int32_t)> progress = {}) {
  disc::RipOptions options;
  options.includeSubchannel = false;
  options.useC2 = true;
  test::TestImage image(setup.toc, options);
  test::CaptureStdout out;
  test::CaptureStderr err;
  ConsoleEngineObserver observer(std::move(progress));
  EngineHooks hooks;
  hooks.observer = &observer;
  hooks.cancel = [] { return false; };
  SecureRun run;
  run.result =
      ExtractSecure(setup.drive, setup.toc, options, SecurePreset(mode), image.store, run.log, hooks, errors);
  PrintEngineReport(EngineKind::Secure, run.result, run.log);
  run.sectors = test::StoredSectors(image.store);
  run.out = out.Plain();
  run.err = err.Text();
  return run;
}

// Physical READ CD commands with C2 information of one sector that returned data.
size_t PhysicalC2Reads(VirtualSetup& setup, int64_t lba) {
  size_t reads = 0;
  for (const emu::JournalEntry& e : setup.Virtual().Journal()) {
    if (e.opcode == drive::opcode::kReadCd && e.lba == lba && e.count == 1 && e.physical &&
        e.c2Selection != 0 && (e.senseKey == 0 || e.senseKey == 1))
      ++reads;
  }
  return reads;
}

// At 48x with a few sectors that take the drive seconds, the copy's line shows the audio read
// over the (simulated) time it took, as the standard engine's does, not the rate of the slow reads.
TEST(SecureCopy, TheRateShownIsTheAudioReadOverTheTimeItTook) {
  VirtualSetup setup(test::RipFixtureText("secure-unreadable.json"), "secure-unreadable");
  ASSERT_TRUE(setup.ok());
  ui::ProgressIndicator indicator(
      "Reading", 35, [] { return 0; }, [] { return false; });
  const SecureRun run =
      RunSecure(setup, SecureMode::Fast, ErrorMode::FillSilence, ui::MakeProgressCallback(&indicator));
  ASSERT_TRUE(run.result.ok());
  const size_t line = run.out.find("Reading [");
  const size_t full = run.out.find("100% 3000/3000 ", line);
  ASSERT_NE(full, std::string::npos) << run.out;
  const double shown = std::stod(run.out.substr(full + 15));
  ASSERT_FALSE(run.log.phases.empty());
  const double real = 3000.0 * disc::kSectorBytes / run.log.phases[0].seconds / 1024.0;
  EXPECT_NEAR(shown, real, real * 0.1) << run.out.substr(line, full - line + 30);
}

TEST(SecureRescue, PutsASectorWithMovingC2DamageTogetherExactly) {
  struct Case {
    SecureMode mode;
    ErrorMode errors;
    uint32_t agreeing;  // clean reads each byte needs
  };
  for (const Case& c :
       {Case{SecureMode::Fast, ErrorMode::FillSilence, 2}, Case{SecureMode::Standard, ErrorMode::Abort, 2},
        Case{SecureMode::Paranoid, ErrorMode::FillSilence, 3}}) {
    const std::string name = SecureModeName(static_cast<uint32_t>(c.mode));
    SCOPED_TRACE(name);
    VirtualSetup setup(test::RipFixtureText("secure-rescue.json"), "secure-rescue");
    ASSERT_TRUE(setup.ok());
    const SecureRun run = RunSecure(setup, c.mode, c.errors);
    ASSERT_EQ(run.sectors.size(), 3000u);
    auto exact = [&](uint32_t lba) { return run.sectors[lba] == setup.TrueAudio(lba, lba); };

    // LBA 1500 is the disc's, verified byte by byte, from enough reads fresh from the disc.
    EXPECT_TRUE(exact(1500));
    EXPECT_EQ(std::count(run.log.byteVotedLbas.begin(), run.log.byteVotedLbas.end(), 1500u), 1);
    EXPECT_GE(PhysicalC2Reads(setup, 1500), c.agreeing);
    const SecureSectorRecord& last1500 =
        *std::find_if(run.log.sectors.rbegin(), run.log.sectors.rend(),
                      [](const SecureSectorRecord& r) { return r.lba == 1500; });
    EXPECT_TRUE(last1500.verified);
    EXPECT_EQ(last1500.hash, SectorHash(setup.TrueAudio(1500, 1500)));

    // What the C2 pointers flag on every read is never taken: LBA 2200 stays unverified, and
    // abort on error stops there, not at 1500.
    EXPECT_EQ(run.result.unverifiedLbas.front(), 2200u);
    if (c.errors == ErrorMode::Abort) {
      EXPECT_EQ(run.result.outcome, EngineOutcome::Aborted);
      EXPECT_NE(run.err.find("\n  Sector at LBA 2200 (Track 2) could not be verified - Aborting\n"),
                std::string::npos)
          << run.err;
      continue;
    }
    ASSERT_TRUE(run.result.ok());
    // LBA 2600's reads also carry bytes the C2 pointers miss: whatever is called verified is the
    // disc's content.
    for (uint32_t lba = 0; lba < 3000; ++lba) {
      if (!exact(lba)) {
        EXPECT_TRUE(std::count(run.result.unverifiedLbas.begin(), run.result.unverifiedLbas.end(), lba))
            << lba << " differs from the disc but is not reported";
      }
    }
    // The screen and the secure log say which sectors were put together and by what rule.
    const std::string rule = ByteVoteRuleText(ByteVoteRuleOf(SecurePreset(c.mode)));
    EXPECT_NE(rule.find("at least " + std::to_string(c.agreeing) + " reads"), std::string::npos) << rule;
    const std::string log = FormatSecureLog(run.log);
    EXPECT_NE(log.find("\r\n# Byte-wise rescue: " + rule + "\r\n"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("\r\n# Byte-verified sectors: 1500"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(run.out.find("  Verified byte by byte from reads the C2 pointers mark clean: " +
                           std::to_string(run.log.byteVotedLbas.size()) + "\n    LBA 1500"),
              std::string::npos)
        << run.out;
  }
}

}  // namespace
}  // namespace kestrune::rip
