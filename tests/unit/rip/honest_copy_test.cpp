// Every copy ends as it really ended: the verdict over what went wrong, a drive that vanishes in
// the middle, "abort on error" in every engine, and a save that either puts the whole new copy in
// place or leaves the earlier one as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "drive/cdb.hpp"
#include "platform/clock.hpp"
#include "platform/output_file.hpp"
#include "rip/copy_disc.hpp"
#include "rip/copy_verdict.hpp"
#include "rip/engine_report.hpp"
#include "rip/image_writer.hpp"
#include "rip/interrupted_save.hpp"
#include "rip/rip_logs.hpp"
#include "rip/secure_extraction.hpp"
#include "rip/standard_extraction.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "virtual_setup.hpp"

namespace kestrune::rip {
namespace {

using test::VirtualSetup;

TEST(CopyVerdict, EveryCombinationOfWhatWentWrong) {
  // Bit 0 unreadable, 1 skipped, 2 retried, 3 unverified, 4 drive lost, 5 C2 errors kept.
  for (uint32_t bits = 0; bits < 64; ++bits) {
    CopyFacts facts;
    facts.planned = 45210;
    facts.unreadable = (bits & 1) ? 2 : 0;
    facts.skipped = (bits & 2) ? 1 : 0;
    facts.retried = (bits & 4) ? 3 : 0;
    facts.unverified = (bits & 8) ? 7 : 0;
    facts.driveLost = (bits & 16) != 0;
    facts.c2Flagged = (bits & 32) ? 4 : 0;
    std::vector<uint32_t> lbas;
    if (bits & 1) lbas = {700, 1500};
    if (bits & 2) lbas.push_back(2000);
    if (bits & 8) lbas.push_back(3000);
    if (bits & 32) lbas.push_back(4000);
    facts.badLbas = lbas;
    const bool bad = (bits & (1 | 2 | 8 | 32)) != 0;
    const VerdictText v = JudgeCopy(facts);
    SCOPED_TRACE("combination " + std::to_string(bits) + ": " + v.line);
    if (facts.driveLost) {
      EXPECT_EQ(v.verdict, CopyVerdict::Failed);
      EXPECT_NE(v.line.find("drive was lost"), std::string::npos);
      continue;
    }
    if (bad) {
      EXPECT_EQ(v.verdict, CopyVerdict::NotExact);
      EXPECT_EQ(v.line.rfind("NOT an exact copy of the disc: ", 0), 0u);
      EXPECT_EQ(v.line.find("Every sector"), std::string::npos);
      EXPECT_EQ(v.line.find("100"), std::string::npos);
      EXPECT_EQ(v.line.find("2 sectors unreadable") != std::string::npos, (bits & 1) != 0);
      EXPECT_EQ(v.line.find("1 sector left out") != std::string::npos, (bits & 2) != 0);
      EXPECT_EQ(v.line.find("7 sectors unverified") != std::string::npos, (bits & 8) != 0);
      EXPECT_EQ(v.line.find("4 sectors read with C2 errors") != std::string::npos, (bits & 32) != 0);
      // Where: every bad sector's LBA.
      for (const uint32_t lba : facts.badLbas) EXPECT_NE(v.line.find(std::to_string(lba)), std::string::npos);
      continue;
    }
    if (bits & 4) {
      EXPECT_EQ(v.verdict, CopyVerdict::ExactRetried);
      EXPECT_EQ(v.line, "Every sector was read (3 retries)");
    } else {
      EXPECT_EQ(v.verdict, CopyVerdict::Exact);
      EXPECT_EQ(v.line, "Every sector was read");
    }
  }
}

TEST(CopyVerdict, PercentagesRoundDownAndReach100OnlyWhenWhole) {
  struct Case {
    uint64_t part, whole;
    std::string text;
  };
  for (const Case& c : {Case{45203, 45210, "99.9"}, Case{45209, 45210, "99.9"}, Case{45210, 45210, "100.0"},
                        Case{2246, 2250, "99.8"}, Case{1, 3, "33.3"}, Case{2, 3, "66.6"}, Case{0, 10, "0.0"},
                        Case{0, 0, "0.0"}, Case{UINT32_MAX - 1, UINT32_MAX, "99.9"}}) {
    EXPECT_EQ(PercentText(c.part, c.whole), c.text) << c.part << "/" << c.whole;
  }
}

// ---- The save: all or nothing ----

struct OldCopy {
  std::map<std::string, std::vector<uint8_t>> files;  // by name in the folder

  static OldCopy WriteInto(const std::string& folder) {
    OldCopy old;
    for (const char* name : {"image.bin", "image.sub", "image.cue", "image.log", "image_secure.log"}) {
      const std::string text = std::string("the earlier copy's ") + name;
      old.files[name] = std::vector<uint8_t>(text.begin(), text.end());
      std::ofstream(folder + "/" + name, std::ios::binary) << text;
    }
    return old;
  }
  // The folder holds exactly the earlier copy, byte for byte.
  ::testing::AssertionResult IsWhatIsIn(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : files) names.push_back(entry.first);
    if (test::FileNames(folder) != names) {
      std::string found;
      for (const std::string& name : test::FileNames(folder)) found += name + " ";
      return ::testing::AssertionFailure() << "files: " << found;
    }
    for (const auto& [name, bytes] : files) {
      if (test::ReadBytes(folder + "/" + name) != bytes)
        return ::testing::AssertionFailure() << name << " changed";
    }
    return ::testing::AssertionSuccess();
  }
};

// A store of two audio tracks with subchannel and a log, filled with a pattern.
struct NewCopy {
  disc::DiscToc toc = test::MakeToc({{0, 99, 0}, {100, 199, 100}});
  disc::RipOptions options;
  ImageStore store;
  int log = -1;
  std::string cue = "FILE \"image.bin\" BINARY\r\n";

  explicit NewCopy(const std::string& base) {
    if (!store.Create(base, options, disc::PlanRip(toc, options))) std::abort();
    log = store.AddTextFile(base + ".log");
    // The earlier copy was a secure one: its log does not describe this copy.
    store.RetireWithCommit(base + "_secure.log");
    test::FillStoreFromPlan(store);
  }
  bool Commit() {
    if (!store.WriteText(log,
                         [](platform::OutputFile& file) { return file.Write(std::string_view("new log")); }))
      return false;
    return store.Commit(cue);
  }
};

TEST(SaveImage, AFailureAtAnyRenameLeavesTheEarlierCopyUntouched) {
  // The renames of a save that works: find how many there are, then fail each in turn.
  size_t renames = 0;
  {
    test::TempDir dir;
    (void)OldCopy::WriteInto(dir.Path());
    NewCopy copy(dir / "image");
    copy.store.SetRename([&renames](const std::string& from, const std::string& to) {
      ++renames;
      return platform::MoveOver(from, to);
    });
    ASSERT_TRUE(copy.Commit());
    EXPECT_EQ(test::FileNames(dir.Path()),
              (std::vector<std::string>{"image.bin", "image.cue", "image.log", "image.sub"}));
    EXPECT_EQ(test::ReadText(dir / "image.log"), "new log");
    EXPECT_EQ(test::ReadText(dir / "image.cue"), copy.cue);
    EXPECT_EQ(test::ReadBytes(dir / "image.bin").size(), 200u * disc::kSectorBytes);
  }
  // Five earlier files moved aside (the retired log among them), four new ones put in place.
  ASSERT_EQ(renames, 9u);
  for (size_t failAt = 0; failAt < renames; ++failAt) {
    SCOPED_TRACE("rename " + std::to_string(failAt) + " fails");
    test::TempDir dir;
    const OldCopy old = OldCopy::WriteInto(dir.Path());
    {
      NewCopy copy(dir / "image");
      size_t calls = 0;
      copy.store.SetRename([&calls, failAt](const std::string& from, const std::string& to) {
        return calls++ != failAt ? platform::MoveOver(from, to) : platform::MoveOutcome::Failed;
      });
      EXPECT_FALSE(copy.Commit());
      ASSERT_TRUE(copy.store.Failure().has_value());
    }
    EXPECT_TRUE(old.IsWhatIsIn(dir.Path()));
  }
}

// An earlier file held open by another program (a player, an indexer) is waited for a few
// seconds; when it stays in use the earlier copy is put back and the complete new one is kept
// under its partial names, each named, instead of being thrown away.
TEST(SaveImage, AnEarlierFileInUseIsWaitedForThenTheNewCopyIsKept) {
  platform::SimulatedClock clock;
  platform::InstallClock(&clock);
  struct Case {
    uint32_t busyTries;  // how often the earlier BIN is found in use
    bool saved;
  } const cases[] = {{3, true}, {kInUseRetries + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("in use for " + std::to_string(c.busyTries) + " tries");
    test::TempDir dir;
    const OldCopy old = OldCopy::WriteInto(dir.Path());
    const uint64_t startNs = clock.NowNs();
    std::optional<StoreFailure> failure;
    std::vector<std::pair<std::string, std::string>> kept;
    {
      NewCopy copy(dir / "image");
      uint32_t busy = c.busyTries;
      const std::string heldBin = dir / "image.bin";
      copy.store.SetRename([&](const std::string& from, const std::string& to) {
        if (from == heldBin && busy > 0) {
          --busy;
          return platform::MoveOutcome::InUse;
        }
        return platform::MoveOver(from, to);
      });
      EXPECT_EQ(copy.Commit(), c.saved);
      failure = copy.store.Failure();
      kept = copy.store.KeptAsPartial();
    }
    if (c.saved) {
      EXPECT_EQ(test::ReadText(dir / "image.log"), "new log");
      EXPECT_EQ(clock.NowNs() - startNs, 3ull * kInUseRetryMs * 1'000'000) << "waited between the tries";
      continue;
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->path, dir / "image.bin");
    EXPECT_NE(failure->reason.find("in use by another program"), std::string::npos) << failure->reason;
    // The earlier copy is back in place, and beside it every new file under its partial name.
    ASSERT_EQ(kept.size(), 4u);
    for (const auto& [finalPath, keptPath] : kept) {
      EXPECT_TRUE(platform::IsPartialNameOf(keptPath, finalPath)) << keptPath;
      EXPECT_TRUE(test::Exists(keptPath)) << keptPath << " was removed";
    }
    EXPECT_EQ(test::ReadText(kept[2].second), "new log");
    for (const auto& [name, bytes] : old.files) EXPECT_EQ(test::ReadBytes(dir / name), bytes) << name;
  }
  platform::InstallClock(nullptr);
}

TEST(SaveImage, ANameTakenByAFolderFailsTheSaveBeforeAnythingMoves) {
  test::TempDir dir;
  OldCopy old = OldCopy::WriteInto(dir.Path());
  std::filesystem::remove(dir / "image.cue");
  old.files.erase("image.cue");
  std::filesystem::create_directory(dir / "image.cue");
  {
    NewCopy copy(dir / "image");
    EXPECT_FALSE(copy.Commit());
    EXPECT_EQ(copy.store.Failure()->path, dir / "image.cue");
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "image.cue"));
  std::filesystem::remove(dir / "image.cue");
  EXPECT_TRUE(old.IsWhatIsIn(dir.Path()));
}

// The partial file a save writes for finalPath (its name carries a random part); "" when none.
// Only the kill test uses it, which Windows skips.
[[maybe_unused]] std::string PartialOf(const std::string& finalPath) {
  const std::filesystem::path folder = std::filesystem::path(finalPath).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (platform::IsPartialNameOf(entry.path().string(), finalPath)) return entry.path().string();
  }
  return "";
}

// A crash at any rename of the save leaves its commit record; the next meeting with the base
// finishes the save when every new file is whole, or puts the earlier copy back when one is gone.
TEST(SaveImage, AKillAtAnyRenameIsFinishedOrUndoneWhenTheBaseIsMetAgain) {
#if defined(_WIN32) || !GTEST_HAS_DEATH_TEST
  GTEST_SKIP() << "the commit is killed in a forked child";
#else
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must work in this test's folder
  constexpr size_t kRenames = 9;             // as counted by the test above
  enum class Then { Untouched, LosePartialCue };
  for (size_t killAt = 1; killAt <= kRenames; ++killAt) {
    for (const Then then : {Then::Untouched, Then::LosePartialCue}) {
      SCOPED_TRACE("killed before rename " + std::to_string(killAt) +
                   (then == Then::Untouched ? "" : ", then the new CUE's partial file is lost"));
      test::TempDir dir;
      const OldCopy old = OldCopy::WriteInto(dir.Path());
      const std::string base = dir / "image";
      std::string cue;
      EXPECT_EXIT(
          {
            setenv("KESTRUNE_TEST_KILL_AT_RENAME", std::to_string(killAt).c_str(), 1);
            NewCopy copy(base);
            (void)copy.Commit();
            std::_Exit(0);  // not killed
          },
          ::testing::ExitedWithCode(kKilledAtRenameExitCode), "");
      ASSERT_TRUE(test::Exists(CommitRecordPath(base)));
      if (then == Then::LosePartialCue) {
        // The CUE is the last file put in place, so its partial is there at every kill.
        const std::string partialCue = PartialOf(base + ".cue");
        ASSERT_FALSE(partialCue.empty());
        std::filesystem::remove(partialCue);
      }

      const SaveRecovery recovery = RecoverInterruptedSave(base);
      if (then == Then::Untouched) {
        EXPECT_EQ(recovery.outcome, SaveRecoveryOutcome::Completed);
        EXPECT_EQ(RecoveryMessage(recovery), "An earlier save of this copy was interrupted: completed.");
        EXPECT_EQ(test::FileNames(dir.Path()),
                  (std::vector<std::string>{"image.bin", "image.cue", "image.log", "image.sub"}));
        EXPECT_EQ(test::ReadText(base + ".log"), "new log");
        EXPECT_EQ(test::ReadText(base + ".cue"), "FILE \"image.bin\" BINARY\r\n");
        EXPECT_EQ(test::ReadBytes(base + ".bin").size(), 200u * disc::kSectorBytes);
      } else {
        EXPECT_EQ(recovery.outcome, SaveRecoveryOutcome::Restored);
        EXPECT_EQ(RecoveryMessage(recovery),
                  "An earlier save of this copy was interrupted: the earlier copy was restored.");
        EXPECT_TRUE(old.IsWhatIsIn(dir.Path()));
      }
      EXPECT_TRUE(recovery.leftovers.empty());
      // Settled for good: meeting the base again finds nothing to do.
      EXPECT_EQ(RecoverInterruptedSave(base).outcome, SaveRecoveryOutcome::None);
    }
  }
#endif
}

// ---- A drive that vanishes in the middle of a copy ----

// The fixture's disc in a drive that stops answering `after` commands into the copy.
std::string VanishingAfter(const std::string& fixture, uint64_t after) {
  uint64_t startUp = 0;
  {
    VirtualSetup probe(test::RipFixtureText(fixture));
    startUp = probe.Virtual().JournalTotal();
  }
  std::string json = test::RipFixtureText(fixture);
  const size_t at = json.find("\"drive\": {");
  json.insert(at, "\"events\": {\"vanishAfterCommands\": " + std::to_string(startUp + after) + "}, ");
  return json;
}

struct LostCase {
  std::string name;
  EngineKind kind;
  ErrorMode errors;
};

TEST(DriveLost, EveryEngineStopsAtTheSectorThatFoundTheDriveGone) {
  for (const LostCase& c : {LostCase{"standard, fill", EngineKind::Standard, ErrorMode::FillSilence},
                            LostCase{"standard, skip", EngineKind::Standard, ErrorMode::Skip},
                            LostCase{"burst", EngineKind::Burst, ErrorMode::FillSilence},
                            LostCase{"secure", EngineKind::Secure, ErrorMode::FillSilence}}) {
    SCOPED_TRACE(c.name);
    VirtualSetup setup(VanishingAfter("night-songs.json", 40));
    ASSERT_TRUE(setup.ok());
    disc::RipOptions options;
    test::TestImage image(setup.toc, options);
    test::CaptureStdout out;
    test::CaptureStderr err;
    ConsoleEngineObserver observer({});
    EngineHooks hooks;
    hooks.observer = &observer;
    hooks.cancel = [] { return false; };
    ExtractionResult result;
    SecureRipLog log;
    if (c.kind == EngineKind::Standard)
      result = ExtractStandard(setup.drive, setup.toc, options, c.errors, image.store, hooks);
    if (c.kind == EngineKind::Burst)
      result = ExtractBurst(setup.drive, setup.toc, options, image.store, hooks);
    if (c.kind == EngineKind::Secure)
      result = ExtractSecure(setup.drive, setup.toc, options, SecurePreset(SecureMode::Standard), image.store,
                             log, hooks);
    PrintEngineReport(c.kind, result, log);
    EXPECT_EQ(result.outcome, EngineOutcome::DriveLost);
    EXPECT_FALSE(result.ok());
    // Nothing of the lost reads is taken for the disc's: no silence, no sector left out.
    EXPECT_EQ(result.storedAsSilence, 0u);
    EXPECT_EQ(result.skipped, 0u);
    EXPECT_LT(image.store.Stored(), result.planned);
    EXPECT_NE(out.Plain().find("Drive lost at LBA " + std::to_string(result.lostAtLba) +
                               ": the drive was removed or switched off\n"),
              std::string::npos)
        << out.Plain();
    EXPECT_EQ(err.Text().find("Read error"), std::string::npos) << err.Text();
  }
}

TEST(DriveLost, AMediumThatIsGoneIsALostDriveWithItsReason) {
  SectorReadOutcome outcome;
  outcome.driveLost = true;
  outcome.senseKey = 0x02;
  outcome.asc = 0x3A;
  outcome.ascq = 0x00;
  EXPECT_EQ(DriveLostReason(outcome).rfind("the drive is not ready (", 0), 0u) << DriveLostReason(outcome);
}

// ---- The secure log names every first read by its own hash ----

TEST(SecureLog, EveryFirstReadCarriesTheHashOfItsAudio) {
  // First reads are hashed in batches; the last read of each batch must get its hash as well.
  VirtualSetup setup(test::RipFixtureText("night-songs.json"));
  ASSERT_TRUE(setup.ok());
  disc::RipOptions options;
  options.useC2 = true;  // the fast path: every clean sector is trusted at its first read
  test::TestImage image(setup.toc, options);
  EngineHooks hooks;
  hooks.cancel = [] { return false; };
  SecureRipLog log;
  const ExtractionResult result =
      ExtractSecure(setup.drive, setup.toc, options, SecurePreset(SecureMode::Fast), image.store, log, hooks);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(log.sectors.size(), result.planned);
  size_t wrong = 0;
  for (const SecureSectorRecord& record : log.sectors) {
    if (record.hash != SectorHash(setup.TrueAudio(record.lba, record.lba))) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "of " << log.sectors.size() << " first reads";
}

// ---- Abort on error in every engine ----

TEST(AbortOnError, BurstAndSecureStopAtTheFirstSectorTheyCannotDeliver) {
  struct Case {
    std::string name;
    EngineKind kind;
    SecureMode secure;
    std::string says;
  };
  for (const Case& c : {Case{"burst", EngineKind::Burst, SecureMode::Off,
                             "\n  Read error at LBA 1000 (Track 1) - Aborting\n"},
                        Case{"secure fast", EngineKind::Secure, SecureMode::Fast,
                             "\n  Read error at LBA 1000 (Track 1) - Aborting\n"}}) {
    SCOPED_TRACE(c.name);
    VirtualSetup setup(test::RipFixtureText("damaged-sectors.json"));
    ASSERT_TRUE(setup.ok());
    disc::RipOptions options;
    options.includeSubchannel = false;
    test::TestImage image(setup.toc, options);
    test::CaptureStdout out;
    test::CaptureStderr err;
    ConsoleEngineObserver observer({});
    EngineHooks hooks;
    hooks.observer = &observer;
    hooks.cancel = [] { return false; };
    SecureRipLog log;
    const ExtractionResult result =
        c.kind == EngineKind::Burst
            ? ExtractBurst(setup.drive, setup.toc, options, image.store, hooks, ErrorMode::Abort)
            : ExtractSecure(setup.drive, setup.toc, options, SecurePreset(c.secure), image.store, log, hooks,
                            ErrorMode::Abort);
    EXPECT_EQ(result.outcome, EngineOutcome::Aborted);
    EXPECT_NE(err.Text().find(c.says), std::string::npos) << err.Text();
    if (c.kind == EngineKind::Burst) {
      // Nothing after the unreadable sector was read: the last READ CD is the single read of it.
      const auto& journal = setup.Virtual().Journal();
      ASSERT_FALSE(journal.empty());
      int64_t lastRead = -1;
      for (const auto& entry : journal) {
        if (entry.opcode == drive::opcode::kReadCd) lastRead = entry.lba;
      }
      EXPECT_EQ(lastRead, 1000);
      EXPECT_EQ(image.store.Stored(), 1000u);
    }
  }
}

}  // namespace
}  // namespace kestrune::rip
