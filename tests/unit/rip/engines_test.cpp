// The extraction engines against the virtual drive: what they store for clean, unreadable,
// flaky, C2-damaged and recovered sectors, what they print, the commands they send, and how a
// cancel stops them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "disc/rip_plan.hpp"
#include "drive/cdb.hpp"
#include "rip/secure_extraction.hpp"
#include "rip/standard_extraction.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "ui/prompts.hpp"
#include "virtual_setup.hpp"

namespace kestrune::rip {
namespace {

using test::VirtualSetup;

// Records the progress calls of an engine.
struct ProgressLog {
  std::vector<std::pair<int32_t, int32_t>> calls;
  EngineHooks Hooks() {
    EngineHooks hooks;
    hooks.progress = [this](int32_t current, int32_t total) { calls.emplace_back(current, total); };
    return hooks;
  }
};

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

std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The image holds, for every planned sector in order, the disc's true audio and subchannel.
void ExpectTrueImage(VirtualSetup& setup, bool withSubchannel) {
  const auto& sectors = setup.toc.ripImage.sectors;
  size_t i = 0;
  for (const disc::PlannedTrack& planned : disc::PlanRip(setup.toc)) {
    const size_t n = planned.SectorCount();
    ASSERT_LE(i + n, sectors.size());
    EXPECT_TRUE(Joined(sectors, i, i + n, true) ==
                AsString(setup.TrueAudio(planned.firstLba, planned.lastLba)))
        << "track " << planned.track->number;
    if (withSubchannel && planned.track->audio) {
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
      for (int engine = 0; engine < 3; ++engine) {
        VirtualSetup setup(test::RipFixtureText("night-songs.json"));
        ASSERT_TRUE(setup.ok());
        setup.toc.ripOptions.includeSubchannel = withSubchannel;
        setup.toc.ripOptions.pregapMode = mode;
        setup.toc.ripOptions.useC2 = true;
        ProgressLog progress;
        ExtractionResult result;
        SecureRipLog log;
        if (engine == 0) result = ExtractStandard(setup.drive, setup.toc, ErrorMode::Abort, progress.Hooks());
        if (engine == 1) result = ExtractBurst(setup.drive, setup.toc, progress.Hooks());
        if (engine == 2)
          result = ExtractSecure(setup.drive, setup.toc, SecurePreset(SecureMode::Standard), log,
                                 progress.Hooks());
        SCOPED_TRACE("engine " + std::to_string(engine) + ", subchannel " + std::to_string(withSubchannel) +
                     ", pregaps " + std::to_string(static_cast<int>(mode)));
        ASSERT_TRUE(result.ok);
        ExpectTrueImage(setup, withSubchannel);
        const uint32_t total = *disc::PlannedTotal(disc::PlanRip(setup.toc));
        ASSERT_FALSE(progress.calls.empty());
        EXPECT_EQ(progress.calls.back(),
                  std::make_pair(static_cast<int32_t>(total), static_cast<int32_t>(total)));
        EXPECT_EQ(setup.toc.ripImage.timings.size(), engine == 0 ? total : 0u);
        if (engine == 2) {
          EXPECT_EQ(log.verified, total);
          EXPECT_EQ(log.quality, "Excellent");
        }
      }
    }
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
    setup.toc.ripOptions.includeSubchannel = true;
    test::CaptureStderr localErr;
    out.Clear();
    const ExtractionResult result = ExtractStandard(setup.drive, setup.toc, c.mode, {});
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_NE(localErr.Text().find("\n  Read error at LBA 1000 (Track 1)" + c.message), std::string::npos)
        << localErr.Text();
    const auto& timings = setup.toc.ripImage.timings;
    const auto& sectors = setup.toc.ripImage.sectors;
    if (c.mode == ErrorMode::Abort) {
      EXPECT_EQ(sectors.size(), 1000u);
      continue;
    }
    // Sector 2000-2002 and 3000 carry C2 damage, but without C2 reads this engine cannot tell;
    // sector 4000 reads on its third attempt.
    EXPECT_NE(out.Plain().find("\n  Retries: 2, Unrecoverable: 1\n"), std::string::npos) << out.Plain();
    EXPECT_EQ(out.Plain().find("C2 errors"), std::string::npos);
    EXPECT_EQ(result.unreadableLbas, std::vector<uint32_t>{1000});
    // The record every later step relies on: which sectors the image lacks.
    EXPECT_EQ(setup.toc.ripImage.skippedLbas,
              c.mode == ErrorMode::Skip ? std::vector<uint32_t>{1000} : std::vector<uint32_t>{});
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
  setup.toc.ripOptions.useC2 = true;
  const ExtractionResult result = ExtractStandard(setup.drive, setup.toc, ErrorMode::FillSilence, {});
  ASSERT_TRUE(result.ok);
  // The damaged sectors are kept as the drive returned them, and the copy says which they are.
  EXPECT_EQ(result.c2FlaggedLbas, (std::vector<uint32_t>{2000, 2001, 2002, 3000}));
  EXPECT_NE(out.Plain().find("\n  C2 errors reported in 4 sectors; their audio may not be the disc's: "
                             "LBA 2000, 2001, 2002, 3000\n  A secure rip mode reads such sectors again "
                             "until the reads agree.\n"),
            std::string::npos)
      << out.Plain();
  EXPECT_EQ(setup.toc.ripImage.sectors.size(), 7500u);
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
  setup.toc.ripOptions.includeSubchannel = false;
  // Only the 30 sectors 990-1019 around the unreadable LBA 1000.
  setup.toc.tracks.resize(1);
  setup.toc.tracks[0].pregapStart = setup.toc.tracks[0].start = 990;
  setup.toc.tracks[0].end = 1019;
  const ExtractionResult result = ExtractBurst(setup.drive, setup.toc, {});
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.storedAsSilence, 1u);
  const auto& sectors = setup.toc.ripImage.sectors;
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
  setup.toc.ripOptions.includeSubchannel = true;
  setup.toc.tracks.resize(1);
  setup.toc.tracks[0].pregapStart = setup.toc.tracks[0].start = 500;
  setup.toc.tracks[0].end = 529;
  ASSERT_TRUE(ExtractBurst(setup.drive, setup.toc, {}).ok);
  std::vector<std::pair<int64_t, uint32_t>> reads;
  for (const emu::JournalEntry& e : setup.Virtual().Journal()) {
    if (e.opcode == drive::opcode::kReadCd) reads.emplace_back(e.lba, e.count);
  }
  EXPECT_EQ(reads, (std::vector<std::pair<int64_t, uint32_t>>{{500, 26}, {526, 4}}));
  ExpectTrueImage(setup, true);
}

TEST_F(Engines, BurstCacheDefeatReadsAwayAsOftenAsAsked) {
  VirtualSetup setup(test::RipFixtureText("night-songs.json"));
  ASSERT_TRUE(setup.ok());
  setup.toc.ripOptions.includeSubchannel = false;
  setup.toc.ripOptions.cacheDefeat = true;
  setup.toc.tracks.resize(1);
  setup.toc.tracks[0].pregapStart = setup.toc.tracks[0].start = 500;
  setup.toc.tracks[0].end = 1019;  // 520 sectors: 20 blocks of 26
  ASSERT_TRUE(ExtractBurst(setup.drive, setup.toc, {}).ok);
  // Asked for every 20 sectors; blocks of 26 allow one before every block but the first. Each is
  // one sector read far from the block (the blocks themselves are read 26 sectors at a time).
  size_t awayReads = 0;
  for (const emu::JournalEntry& e : setup.Virtual().Journal())
    if (e.opcode == drive::opcode::kReadCd && e.count == 1) ++awayReads;
  EXPECT_EQ(awayReads, 19u);
  ExpectTrueImage(setup, false);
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
  setup.toc.ripOptions.includeSubchannel = false;
  setup.toc.ripOptions.useC2 = useC2;
  setup.toc.ripOptions.cacheDefeat = cacheDefeat;
  SecureOutcome outcome;
  EXPECT_TRUE(ExtractSecure(setup.drive, setup.toc, settings, outcome.log, {}).ok);
  const auto& sectors = setup.toc.ripImage.sectors;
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
        if (!(useC2 && mode == SecureMode::Fast)) {
          EXPECT_TRUE(outcome.unverified.count(2500));
        }
        EXPECT_EQ(outcome.log.unsecure, outcome.unverified.size());
        EXPECT_EQ(outcome.log.verified + outcome.log.unsecure, 7500u);
      }
    }
  }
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
    setup.toc.ripOptions.includeSubchannel = false;
    setup.toc.ripOptions.pregapMode = disc::PregapMode::Include;
    setup.toc.ripOptions.useC2 = c.useC2;
    out.Clear();
    SecureRipLog log;
    ASSERT_TRUE(ExtractSecure(setup.drive, setup.toc, c.settings, log, {}).ok) << c.name;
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
    ExpectTrueImage(setup, false);
    if (c.phases.size() == 2) {
      for (const SecureSectorRecord& r : log.sectors) {
        if (r.phase == 2) {
          EXPECT_EQ(r.passes, 2u);
        }
      }
    }
  }
}

TEST_F(Engines, EscOrCtrlCStopsEachEngine) {
  for (int engine = 0; engine < 3; ++engine) {
    VirtualSetup setup(test::RipFixtureText("night-songs.json"));
    ASSERT_TRUE(setup.ok());
    int polls = 0;
    int keyWaits = 0;
    int cancelRequests = 0;
    EngineHooks hooks;
    hooks.requestCancel = [&cancelRequests] { ++cancelRequests; };
    hooks.cancel = [&polls] { return ++polls > 100; };
    hooks.waitForKey = [&keyWaits] { return ++keyWaits; };
    out.Clear();
    SecureRipLog log;
    ExtractionResult result;
    if (engine == 0) result = ExtractStandard(setup.drive, setup.toc, ErrorMode::Abort, hooks);
    if (engine == 1) result = ExtractBurst(setup.drive, setup.toc, hooks);
    if (engine == 2)
      result = ExtractSecure(setup.drive, setup.toc, SecurePreset(SecureMode::Standard), log, hooks);
    EXPECT_FALSE(result.ok) << engine;
    EXPECT_TRUE(result.cancelled) << engine;
    // Only the standard engine reports the cancel, waits for a key and keeps the cancel for the
    // next prompt.
    EXPECT_EQ(out.Plain().find("*** Read cancelled ***") != std::string::npos, engine == 0) << engine;
    EXPECT_EQ(keyWaits, engine == 0 ? 1 : 0) << engine;
    EXPECT_EQ(cancelRequests, engine == 0 ? 1 : 0) << engine;
  }
}

TEST_F(Engines, EscTypedOnTheKeyboardStopsTheBurstEngine) {
  VirtualSetup setup(test::RipFixtureText("night-songs.json"));
  ASSERT_TRUE(setup.ok());
  setup.keys.Type({224, 72, ui::kKeyEsc});  // an arrow key is not a cancel; ESC is
  const ExtractionResult result = ExtractBurst(setup.drive, setup.toc, {});
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(setup.toc.ripImage.sectors.size(), 26u);
  EXPECT_FALSE(ui::CancelRequested());
}

}  // namespace
}  // namespace kestrune::rip
