// The extraction engines against the virtual drive: what they store for clean, unreadable,
// flaky, C2-damaged and recovered sectors, what they print, the commands they send, and how a
// cancel stops them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "disc/rip_plan.hpp"
#include "drive/cdb.hpp"
#include "rip/engine_report.hpp"
#include "rip/rip_logs.hpp"
#include "rip/secure_extraction.hpp"
#include "rip/standard_extraction.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "ui/prompts.hpp"
#include "virtual_setup.hpp"

namespace kestrune::rip {
namespace {

using test::VirtualSetup;

std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string Joined(const std::vector<std::vector<uint8_t>>& sectors, size_t from, size_t to, bool audio) {
  std::string bytes;
  for (size_t i = from; i < to; ++i) {
    const auto& s = sectors[i];
    if (audio) {
      bytes.append(s.begin(), s.begin() + disc::kSectorBytes);
    } else {
      bytes.append(s.begin() + disc::kSectorBytes, s.end());
    }
  }
  return bytes;
}

// One engine run as the copy workflow makes it: the banner, the engine writing its image, the
// lines of what it reports, then its summary; and what the image holds afterwards.
struct EngineRun {
  ExtractionResult result;
  SecureRipLog log;
  std::vector<std::vector<uint8_t>> sectors;
  std::vector<uint32_t> leftOut;
  std::vector<std::pair<int32_t, int32_t>> progress;
};

EngineRun RunEngine(VirtualSetup& setup, const disc::RipOptions& options, EngineKind kind,
                    ErrorMode errorMode = ErrorMode::Abort,
                    const SecureRipSettings& settings = SecurePreset(SecureMode::Standard),
                    std::function<bool()> cancel = {}) {
  EngineRun run;
  test::TestImage image(setup.toc, options);
  ConsoleEngineObserver observer(
      [&run](int32_t current, int32_t total) { run.progress.emplace_back(current, total); });
  EngineHooks hooks;
  hooks.observer = &observer;
  hooks.cancel = std::move(cancel);
  PrintEngineBanner(kind, options, settings);
  if (kind == EngineKind::Standard)
    run.result = ExtractStandard(setup.drive, setup.toc, options, errorMode, image.store, hooks);
  if (kind == EngineKind::Burst)
    run.result = ExtractBurst(setup.drive, setup.toc, options, image.store, hooks);
  if (kind == EngineKind::Secure)
    run.result = ExtractSecure(setup.drive, setup.toc, options, settings, image.store, run.log, hooks);
  PrintEngineReport(kind, run.result, run.log);
  run.sectors = test::StoredSectors(image.store);
  run.leftOut = image.store.LeftOut();
  return run;
}

// The image holds, for every planned sector in order, the disc's true audio and subchannel.
void ExpectTrueImage(VirtualSetup& setup, const disc::RipOptions& options,
                     const std::vector<std::vector<uint8_t>>& sectors) {
  size_t i = 0;
  for (const disc::PlannedTrack& planned : disc::PlanRip(setup.toc, options)) {
    const size_t n = planned.SectorCount();
    ASSERT_LE(i + n, sectors.size());
    EXPECT_TRUE(Joined(sectors, i, i + n, true) ==
                AsString(setup.TrueAudio(planned.firstLba, planned.lastLba)))
        << "track " << planned.track->number;
    if (options.includeSubchannel && planned.track->audio) {
      EXPECT_TRUE(Joined(sectors, i, i + n, false) ==
                  AsString(setup.TrueSubchannel(planned.firstLba, planned.lastLba)))
          << "track " << planned.track->number;
    }
    i += n;
  }
  EXPECT_EQ(i, sectors.size());
}

class Engines : public ::testing::Test {
 protected:
  test::CaptureStdout out;
  test::CaptureStderr err;
};

TEST_F(Engines, EveryEngineReadsTheTrueContentOfACleanDisc) {
  for (const bool withSubchannel : {true, false}) {
    for (const disc::PregapMode mode : {disc::PregapMode::Include, disc::PregapMode::Skip}) {
      for (const EngineKind engine : {EngineKind::Standard, EngineKind::Burst, EngineKind::Secure}) {
        VirtualSetup setup(test::RipFixtureText("night-songs.json"));
        ASSERT_TRUE(setup.ok());
        disc::RipOptions options;
        options.includeSubchannel = withSubchannel;
        options.pregapMode = mode;
        options.useC2 = true;
        const EngineRun run = RunEngine(setup, options, engine);
        SCOPED_TRACE("engine " + std::to_string(static_cast<int>(engine)) + ", subchannel " +
                     std::to_string(withSubchannel) + ", pregaps " + std::to_string(static_cast<int>(mode)));
        ASSERT_TRUE(run.result.ok());
        ExpectTrueImage(setup, options, run.sectors);
        const uint32_t total = *disc::PlannedTotal(disc::PlanRip(setup.toc, options));
        ASSERT_FALSE(run.progress.empty());
        EXPECT_EQ(run.progress.back(),
                  std::make_pair(static_cast<int32_t>(total), static_cast<int32_t>(total)));
        EXPECT_EQ(run.result.timings.size(), engine == EngineKind::Standard ? total : 0u);
        if (engine == EngineKind::Secure) {
          EXPECT_EQ(run.log.verified, total);
          EXPECT_EQ(run.log.quality, "Excellent");
        }
      }
    }
  }
}

// A data track after audio begins with 150 Mode 1 sectors that the TOC counts to the audio before
// it: every engine reads them raw, as the data track's pregap, and none is an error.
TEST_F(Engines, EveryEngineReadsTheDataTracksPregapAsData) {
  for (const EngineKind engine : {EngineKind::Standard, EngineKind::Burst, EngineKind::Secure}) {
    SCOPED_TRACE("engine " + std::to_string(static_cast<int>(engine)));
    VirtualSetup setup(R"({"disc": {"sessions": [{"tracks": [{"length": 300}, {"length": 300},
        {"type": "data", "length": 200, "pregap": 150}]}]}})");
    ASSERT_TRUE(setup.ok());
    disc::RipOptions options;
    options.useC2 = true;
    const EngineRun run = RunEngine(setup, options, engine);
    ASSERT_TRUE(run.result.ok());
    EXPECT_EQ(run.result.unrecoverable, 0u);
    EXPECT_TRUE(run.result.unreadableLbas.empty());
    const std::vector<disc::PlannedTrack> plan = disc::PlanRip(setup.toc, options);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[1].lastLba, 599u);
    EXPECT_EQ(plan[2].firstLba, 600u);
    EXPECT_EQ(plan[2].pregapSectors, 150u);
    ExpectTrueImage(setup, options, run.sectors);
  }
}

TEST_F(Engines, StandardEngineHandlesAnUnreadableSectorByTheErrorMode) {
  struct Case {
    ErrorMode mode;
    bool ok;
    std::string message;
  };
  for (const Case& c : {Case{ErrorMode::Abort, false, " - Aborting\n"},
                        Case{ErrorMode::FillSilence, true, " - Filled with silence\n"},
                        Case{ErrorMode::Skip, true, " - Skipped\n"}}) {
    VirtualSetup setup(test::RipFixtureText("damaged-sectors.json"));
    ASSERT_TRUE(setup.ok());
    disc::RipOptions options;
    options.includeSubchannel = true;
    test::CaptureStderr localErr;
    out.Clear();
    const EngineRun run = RunEngine(setup, options, EngineKind::Standard, c.mode);
    const ExtractionResult& result = run.result;
    EXPECT_EQ(result.ok(), c.ok);
    EXPECT_NE(localErr.Text().find("\n  Read error at LBA 1000 (Track 1)" + c.message), std::string::npos)
        << localErr.Text();
    const auto& timings = result.timings;
    const auto& sectors = run.sectors;
    if (c.mode == ErrorMode::Abort) {
      EXPECT_EQ(sectors.size(), 1000u);
      continue;
    }
    // Sector 2000-2002 and 3000 carry C2 damage, but without C2 reads this engine cannot tell;
    // sector 4000 reads at the drive's third try: the batch that holds it fails, then one single
    // attempt, and the retry.
    EXPECT_NE(out.Plain().find("\n  Retries: 1, Unrecoverable: 1\n"), std::string::npos) << out.Plain();
    EXPECT_EQ(out.Plain().find("C2 errors"), std::string::npos);
    EXPECT_EQ(result.unreadableLbas, std::vector<uint32_t>{1000});
    // The record every later step relies on: which sectors the image lacks.
    EXPECT_EQ(run.leftOut, c.mode == ErrorMode::Skip ? std::vector<uint32_t>{1000} : std::vector<uint32_t>{});
    if (c.mode == ErrorMode::FillSilence) {
      ASSERT_EQ(sectors.size(), 7500u);
      EXPECT_EQ(sectors[1000], std::vector<uint8_t>(disc::kSectorWithSubBytes, 0));
      EXPECT_EQ(timings[1000].lba, 1000u);
    } else {
      ASSERT_EQ(sectors.size(), 7499u);
      EXPECT_EQ(timings[1000].lba, 1001u);
      EXPECT_EQ(AsString(std::vector<uint8_t>(sectors[1000].begin(), sectors[1000].begin() + 2352)),
                AsString(setup.TrueAudio(1001, 1001)));
    }
    EXPECT_EQ(
        AsString(std::vector<uint8_t>(sectors[3999 + (c.mode == ErrorMode::Skip ? 0 : 1)].begin(),
                                      sectors[3999 + (c.mode == ErrorMode::Skip ? 0 : 1)].begin() + 2352)),
        AsString(setup.TrueAudio(4000, 4000)));
    EXPECT_EQ(setup.drive.readSpeed, drive::kMaxReadSpeed);
  }
}

TEST_F(Engines, StandardEngineNamesTheSectorsTheDriveReportsC2ErrorsFor) {
  VirtualSetup setup(test::RipFixtureText("damaged-sectors.json"));
  ASSERT_TRUE(setup.ok());
  disc::RipOptions options;
  options.useC2 = true;
  const EngineRun run = RunEngine(setup, options, EngineKind::Standard, ErrorMode::FillSilence);
  ASSERT_TRUE(run.result.ok());
  // The damaged sectors are kept as the drive returned them, and the copy says which they are.
  EXPECT_EQ(run.result.c2FlaggedLbas, (std::vector<uint32_t>{2000, 2001, 2002, 3000}));
  EXPECT_NE(out.Plain().find("\n  C2 errors reported in 4 sectors; their audio may not be the disc's: "
                             "LBA 2000, 2001, 2002, 3000\n  A secure rip mode reads such sectors again "
                             "until the reads agree.\n"),
            std::string::npos)
      << out.Plain();
  EXPECT_EQ(run.sectors.size(), 7500u);
}

TEST(FormatLbaList, ListsTwentyThenCountsTheRest) {
  EXPECT_EQ(FormatLbaList({700}), "LBA 700");
  std::vector<uint32_t> many;
  for (uint32_t lba = 0; lba < 25; ++lba) many.push_back(lba);
  EXPECT_EQ(FormatLbaList(many),
            "LBA 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 and 5 more");
}

TEST_F(Engines, RetriesLowerTheSpeedWaitAndEndAtMaximum) {
  VirtualSetup setup(test::RipFixtureText("damaged-sectors.json"));
  ASSERT_TRUE(setup.ok());
  drive::SetReadSpeed(setup.drive, 8 * drive::kKBPerX);
  std::vector<uint8_t> buffer(disc::kSectorBytes);
  uint32_t retries = 0;
  const uint64_t before = setup.clock.NowNs();
  EXPECT_TRUE(ReadSectorWithRetry(setup.drive, 4000, buffer, true, false, retries, false));
  EXPECT_EQ(retries, 2u);
  EXPECT_GE(setup.clock.NowNs() - before, 30'000'000u);  // waited 10 and 20 ms of simulated time
  EXPECT_EQ(setup.drive.readSpeed, drive::kMaxReadSpeed);
  EXPECT_EQ(AsString(buffer), AsString(setup.TrueAudio(4000, 4000)));

  std::vector<uint16_t> speeds;
  for (const emu::JournalEntry& e : setup.Virtual().Journal()) {
    if (e.opcode == drive::opcode::kSetCdSpeed) speeds.push_back(static_cast<uint16_t>(e.speedKBs));
  }
  EXPECT_EQ(setup.Count(drive::opcode::kReadCd), 3u);

  retries = 0;
  setup.Virtual().ClearJournal();
  EXPECT_FALSE(ReadSectorWithRetry(setup.drive, 1000, buffer, true, false, retries, false));
  EXPECT_EQ(retries, 0u);
  EXPECT_EQ(setup.Count(drive::opcode::kReadCd), 5u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(disc::kSectorBytes, 0));
  EXPECT_EQ(setup.drive.readSpeed, drive::kMaxReadSpeed);
}

TEST_F(Engines, BurstReadsBlocksOf26AndStoresUnreadableSectorsAsSilence) {
  VirtualSetup setup(test::RipFixtureText("damaged-sectors.json"));
  ASSERT_TRUE(setup.ok());
  disc::RipOptions options;
  options.includeSubchannel = false;
  // Only the 30 sectors 990-1019 around the unreadable LBA 1000.
  setup.toc.tracks.resize(1);
  setup.toc.tracks[0].pregapStart = setup.toc.tracks[0].start = 990;
  setup.toc.tracks[0].end = 1019;
  const EngineRun run = RunEngine(setup, options, EngineKind::Burst);
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.result.storedAsSilence, 1u);
  const auto& sectors = run.sectors;
  ASSERT_EQ(sectors.size(), 30u);
  EXPECT_EQ(sectors[10], std::vector<uint8_t>(disc::kSectorBytes, 0));
  EXPECT_EQ(AsString(std::vector<uint8_t>(sectors[11].begin(), sectors[11].end())),
            AsString(setup.TrueAudio(1001, 1001)));
  std::vector<std::pair<int64_t, uint32_t>> reads;
  for (const emu::JournalEntry& e : setup.Virtual().Journal()) {
    if (e.opcode == drive::opcode::kReadCd) reads.emplace_back(e.lba, e.count);
  }
  // A block that fails is followed by a single read of its first sector; the failing sector's
  // own single read stores silence, and blocks resume after it.
  ASSERT_GE(reads.size(), 3u);
  EXPECT_EQ(reads.front(), std::make_pair(int64_t{990}, 26u));
  EXPECT_EQ(reads[1], std::make_pair(int64_t{990}, 1u));
  EXPECT_EQ(reads.back(), std::make_pair(int64_t{1001}, 19u));
  EXPECT_NE(out.Plain().find("  BURST MODE - Maximum speed, no verification\n"), std::string::npos);
  EXPECT_NE(out.Plain().find("Unreadable sectors stored as silence: 1\n    LBA 1000\n"), std::string::npos);
  EXPECT_EQ(setup.drive.readSpeed, drive::kMaxReadSpeed);
}

TEST_F(Engines, BurstSplitsATrackIntoBlocksOf26) {
  VirtualSetup setup(test::RipFixtureText("night-songs.json"));
  ASSERT_TRUE(setup.ok());
  disc::RipOptions options;
  options.includeSubchannel = true;
  setup.toc.tracks.resize(1);
  setup.toc.tracks[0].pregapStart = setup.toc.tracks[0].start = 500;
  setup.toc.tracks[0].end = 529;
  const EngineRun run = RunEngine(setup, options, EngineKind::Burst);
  ASSERT_TRUE(run.result.ok());
  std::vector<std::pair<int64_t, uint32_t>> reads;
  for (const emu::JournalEntry& e : setup.Virtual().Journal()) {
    if (e.opcode == drive::opcode::kReadCd) reads.emplace_back(e.lba, e.count);
  }
  EXPECT_EQ(reads, (std::vector<std::pair<int64_t, uint32_t>>{{500, 26}, {526, 4}}));
  ExpectTrueImage(setup, options, run.sectors);
}

TEST_F(Engines, BurstCacheDefeatReadsAwayAsOftenAsAsked) {
  VirtualSetup setup(test::RipFixtureText("night-songs.json"));
  ASSERT_TRUE(setup.ok());
  disc::RipOptions options;
  options.includeSubchannel = false;
  options.cacheDefeat = true;
  setup.toc.tracks.resize(1);
  setup.toc.tracks[0].pregapStart = setup.toc.tracks[0].start = 500;
  setup.toc.tracks[0].end = 1019;  // 520 sectors: 20 blocks of 26
  const EngineRun run = RunEngine(setup, options, EngineKind::Burst);
  ASSERT_TRUE(run.result.ok());
  // Asked for every 20 sectors; blocks of 26 allow one before every block but the first. Each is
  // one sector read far from the block (the blocks themselves are read 26 sectors at a time).
  size_t awayReads = 0;
  for (const emu::JournalEntry& e : setup.Virtual().Journal())
    if (e.opcode == drive::opcode::kReadCd && e.count == 1) ++awayReads;
  EXPECT_EQ(awayReads, 19u);
  ExpectTrueImage(setup, options, run.sectors);
}

// Which sectors of the damaged disc differ from the truth after a secure rip, and which the log
// calls verified.
struct SecureOutcome {
  std::set<uint32_t> differing;
  std::set<uint32_t> unverified;
  SecureRipLog log;
};

SecureOutcome RipSecurely(VirtualSetup& setup, const SecureRipSettings& settings, bool useC2,
                          bool cacheDefeat) {
  disc::RipOptions options;
  options.includeSubchannel = false;
  options.useC2 = useC2;
  options.cacheDefeat = cacheDefeat;
  SecureOutcome outcome;
  const EngineRun run = RunEngine(setup, options, EngineKind::Secure, ErrorMode::Abort, settings);
  EXPECT_TRUE(run.result.ok());
  outcome.log = run.log;
  const auto& sectors = run.sectors;
  for (uint32_t lba = 0; lba < sectors.size(); ++lba) {
    if (AsString(sectors[lba]) != AsString(setup.TrueAudio(lba, lba))) outcome.differing.insert(lba);
  }
  std::map<uint32_t, bool> last;
  for (const SecureSectorRecord& r : outcome.log.sectors) last[r.lba] = r.verified;
  for (const auto& [lba, verified] : last) {
    if (!verified) outcome.unverified.insert(lba);
  }
  return outcome;
}

TEST_F(Engines, SecureRipNeverVerifiesContentThatDiffersFromTheDisc) {
  const std::set<uint32_t> damaged = {1000, 2000, 2001, 2002, 2500, 3000};
  for (const SecureMode mode : {SecureMode::Fast, SecureMode::Standard, SecureMode::Paranoid}) {
    for (const bool useC2 : {true, false}) {
      for (const bool cacheDefeat : {false, true}) {
        VirtualSetup setup(test::RipFixtureText("damaged-sectors.json"));
        ASSERT_TRUE(setup.ok());
        SCOPED_TRACE("mode " + SecureModeName(static_cast<uint32_t>(mode)) + ", C2 " + std::to_string(useC2) +
                     ", cache defeat " + std::to_string(cacheDefeat));
        const SecureOutcome outcome = RipSecurely(setup, SecurePreset(mode), useC2, cacheDefeat);
        // Every sector that differs from the disc is reported unsecure, except where no read can
        // tell: a stable error without C2 information reads the same every time, and the C2 fast
        // path trusts a first read the drive did not flag. The recovered and the twice-failing
        // sectors end up true and verified.
        for (const uint32_t lba : outcome.differing) {
          if (!useC2 && lba == 3000) continue;
          if (useC2 && mode == SecureMode::Fast && lba == 2500) continue;
          EXPECT_TRUE(outcome.unverified.count(lba)) << lba;
        }
        EXPECT_FALSE(outcome.differing.count(3500));
        EXPECT_FALSE(outcome.differing.count(4000));
        EXPECT_FALSE(outcome.unverified.count(4000));
        for (const uint32_t lba : outcome.unverified) {
          if (!useC2 && lba == 3000) continue;  // without C2 a stable error looks like good data
          EXPECT_TRUE(damaged.count(lba)) << lba << " was not verified";
        }
        EXPECT_TRUE(outcome.unverified.count(1000));
        // Silent damage that moves from read to read: without C2 pointers no two reads agree, and
        // Paranoid's byte vote wants every clean read of a byte to agree; Standard's outvotes it,
        // and the image then holds the disc's content (as checked above).
        if (!useC2 || mode == SecureMode::Paranoid) {
          EXPECT_TRUE(outcome.unverified.count(2500));
        }
        // Damage the C2 pointers flag and that moves: put together byte by byte, exactly.
        for (const uint32_t lba : {2000u, 2001u, 2002u}) {
          EXPECT_EQ(outcome.unverified.count(lba) == 0, useC2) << lba;
          EXPECT_EQ(std::count(outcome.log.byteVotedLbas.begin(), outcome.log.byteVotedLbas.end(), lba),
                    useC2 ? 1 : 0)
              << lba;
        }
        // No read ever returned LBA 1000: unreadable, not a content the reads disagreed on.
        EXPECT_EQ(outcome.log.unreadableLbas, std::vector<uint32_t>{1000});
        EXPECT_EQ(outcome.log.unsecure + outcome.log.unreadable, outcome.unverified.size());
        EXPECT_EQ(outcome.log.verified + outcome.log.unsecure + outcome.log.unreadable, 7500u);
      }
    }
  }
}

// A drive that takes READ CD with C2 information until some LBA and refuses the form from there
// (ILLEGAL REQUEST, invalid field in CDB), as some firmware does for parts of a disc.
class RefusesC2From final : public platform::Device {
 public:
  RefusesC2From(std::unique_ptr<platform::Device> inner, uint32_t from)
      : inner_(std::move(inner)), from_(from) {}
  platform::PassThroughResult PassThrough(const platform::PassThroughRequest& request) override {
    const auto& cdb = request.cdb;
    const bool c2Read = cdb.size() >= 12 && cdb[0] == 0xBE && ((cdb[9] >> 1) & 0x03) != 0;
    const uint32_t lba =
        c2Read ? (uint32_t{cdb[2]} << 24 | uint32_t{cdb[3]} << 16 | uint32_t{cdb[4]} << 8 | cdb[5]) : 0;
    const uint32_t count = c2Read ? (uint32_t{cdb[6]} << 16 | uint32_t{cdb[7]} << 8 | cdb[8]) : 0;
    if (!c2Read || lba + count <= from_) return inner_->PassThrough(request);
    platform::PassThroughResult refused;
    refused.osOk = true;
    refused.scsiStatus = 2;
    refused.sense[0] = 0x70;
    refused.sense[2] = 0x05;  // ILLEGAL REQUEST
    refused.sense[7] = 10;
    refused.sense[12] = 0x24;  // invalid field in CDB
    refused.senseLength = 18;
    return refused;
  }
  platform::CheckVerifyResult CheckVerify() override { return inner_->CheckVerify(); }
  bool ReadOsToc(std::array<uint8_t, 804>& toc) override { return inner_->ReadOsToc(toc); }
  std::string ProductName() override { return inner_->ProductName(); }
  bool Eject() override { return inner_->Eject(); }
  platform::Clock& DeviceClock() override { return inner_->DeviceClock(); }

 private:
  std::unique_ptr<platform::Device> inner_;
  uint32_t from_;
};

// Where the drive stops giving C2 information, the reads after it are no longer checked by it:
// the fast path trusts none of them at once, the screen and the log say from where, and content
// the drive damaged differently at each read is not verified.
TEST_F(Engines, SecureRipWhoseDriveRefusesC2MidwayTrustsNoReadWithoutIt) {
  VirtualSetup setup(test::RipFixtureText("damaged-sectors.json"));
  ASSERT_TRUE(setup.ok());
  setup.drive.handle = std::make_unique<RefusesC2From>(std::move(setup.drive.handle), 1500);
  const SecureOutcome outcome = RipSecurely(setup, SecurePreset(SecureMode::Fast), true, false);
  EXPECT_EQ(outcome.log.c2RefusedFromLba, std::optional<uint32_t>(1500));
  EXPECT_TRUE(setup.drive.c2Rejected);
  for (const SecureSectorRecord& r : outcome.log.sectors) {
    if (r.phase == 1 && r.lba >= 1500) {
      EXPECT_FALSE(r.verified) << r.lba << " trusted without C2";
    }
  }
  for (const uint32_t lba : {1000u, 2000u, 2001u, 2002u, 2500u})
    EXPECT_TRUE(outcome.unverified.count(lba)) << lba;
  for (const uint32_t lba : outcome.differing) {
    if (lba == 3000) continue;  // a stable error without C2 information looks like good data
    EXPECT_TRUE(outcome.unverified.count(lba)) << lba;
  }
  const std::string said =
      "C2 error pointers: used up to LBA 1500, where the drive refused them; the later reads were checked "
      "by matching reads only";
  EXPECT_NE(out.Plain().find("  " + said + "\n"), std::string::npos) << out.Plain();
  EXPECT_NE(FormatSecureLog(outcome.log).find("# C2 detection: YES, Cache defeat: NO\r\n# " + said + "\r\n"),
            std::string::npos);
}

TEST_F(Engines, SecurePhasesAsTheSettingsSay) {
  struct Case {
    std::string name;
    SecureRipSettings settings;
    bool useC2;
    std::vector<uint32_t> phases;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"C2 fast path: no re-reads",
       {1, 1, 8, 2, true, true},
       true,
       {1},
       "\n  All sectors verified \u2014 no re-reads needed\n"},
      {"no C2: one sweep verifies all",
       {1, 1, 8, 2, true, true},
       false,
       {1, 2},
       "\n  Phase 2 sweep 1/7: %d sectors\n"},
      {"one pass at most: straight to the rescue",
       {4, 1, 1, 1, true, false},
       false,
       {1, 2, 3},
       "\n  Phase 3: %d stubborn sectors \u2014 per-sector verification\n"},
  };
  for (const Case& c : cases) {
    VirtualSetup setup(test::RipFixtureText("night-songs.json"));
    ASSERT_TRUE(setup.ok());
    disc::RipOptions options;
    options.includeSubchannel = false;
    options.pregapMode = disc::PregapMode::Include;
    options.useC2 = c.useC2;
    out.Clear();
    const EngineRun run = RunEngine(setup, options, EngineKind::Secure, ErrorMode::Abort, c.settings);
    const SecureRipLog& log = run.log;
    ASSERT_TRUE(run.result.ok()) << c.name;
    std::vector<uint32_t> phases;
    for (const SecurePhaseRecord& p : log.phases) phases.push_back(p.phase);
    EXPECT_EQ(phases, c.phases) << c.name;
    char line[128];
    std::snprintf(line, sizeof line, c.line.c_str(), log.totalSectors);
    EXPECT_NE(out.Plain().find(line), std::string::npos) << c.name;
    EXPECT_NE(out.Plain().find("\n  Secure: " + std::to_string(log.totalSectors) + "/" +
                               std::to_string(log.totalSectors) + " (100.0%)\n"),
              std::string::npos)
        << c.name;
    ExpectTrueImage(setup, options, run.sectors);
    if (c.phases.size() == 2) {
      for (const SecureSectorRecord& r : log.sectors) {
        if (r.phase == 2) {
          EXPECT_EQ(r.passes, 2u);
        }
      }
    }
    // Every row of the log names the content it read by that content's hash (first reads are
    // hashed in batches; each must still get its own).
    size_t wrongHashes = 0;
    for (const SecureSectorRecord& r : log.sectors) {
      if (r.hash != SectorHash(setup.TrueAudio(r.lba, r.lba))) ++wrongHashes;
    }
    EXPECT_EQ(wrongHashes, 0u) << c.name << ": of " << log.sectors.size() << " rows";
  }
}

TEST_F(Engines, EscOrCtrlCStopsEachEngine) {
  for (const EngineKind engine : {EngineKind::Standard, EngineKind::Burst, EngineKind::Secure}) {
    VirtualSetup setup(test::RipFixtureText("night-songs.json"));
    ASSERT_TRUE(setup.ok());
    int polls = 0;
    const EngineRun run = RunEngine(setup, {}, engine, ErrorMode::Abort, SecurePreset(SecureMode::Standard),
                                    [&polls] { return ++polls > 100; });
    EXPECT_FALSE(run.result.ok()) << static_cast<int>(engine);
    EXPECT_TRUE(run.result.cancelled()) << static_cast<int>(engine);
    // The check is not made for every sector, but a cancel stops the engine within a few.
    EXPECT_LT(run.sectors.size(), size_t{101} * 26) << static_cast<int>(engine);
  }
}

TEST_F(Engines, EscTypedOnTheKeyboardStopsTheBurstEngine) {
  VirtualSetup setup(test::RipFixtureText("night-songs.json"));
  ASSERT_TRUE(setup.ok());
  setup.keys.Type({224, 72, ui::kKeyEsc});  // an arrow key is not a cancel; ESC is
  const EngineRun run = RunEngine(setup, {}, EngineKind::Burst);
  EXPECT_TRUE(run.result.cancelled());
  EXPECT_EQ(run.sectors.size(), 26u);
  EXPECT_FALSE(ui::CancelRequested());
}

}  // namespace
}  // namespace kestrune::rip
