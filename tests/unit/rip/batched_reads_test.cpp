// The engines read in batches: what the drive's journal shows of the commands a copy sends, how
// every transfer keeps to the limit the drive's path reports, and that a batched copy stores and
// names the same sectors as one that reads each sector alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/rip_plan.hpp"
#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"
#include "rip/secure_extraction.hpp"
#include "rip/standard_extraction.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "virtual_setup.hpp"

namespace kestrune::rip {
namespace {

using test::VirtualSetup;

// The fixture's drive with a transfer limit (0: none).
std::string WithTransferLimit(std::string json, uint32_t bytes) {
  const std::string field = "\"drive\": {";
  const size_t at = json.find(field);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos && bytes > 0)
    json.insert(at + field.size(), "\"maxTransferBytes\": " + std::to_string(bytes) + ", ");
  return json;
}

struct Copy {
  ExtractionResult result;
  SecureRipLog log;
  std::vector<std::vector<uint8_t>> sectors;
  size_t readCommands = 0;  // READ CD in the journal of the engine's run
  size_t planned = 0;
};

Copy RunCopy(VirtualSetup& setup, const disc::RipOptions& options, bool secure) {
  Copy copy;
  test::TestImage image(setup.toc, options);
  EngineHooks hooks;
  hooks.cancel = [] { return false; };
  setup.Virtual().ClearJournal();
  copy.result =
      secure ? ExtractSecure(setup.drive, setup.toc, options, SecurePreset(SecureMode::Standard), image.store,
                             copy.log, hooks, ErrorMode::FillSilence)
             : ExtractStandard(setup.drive, setup.toc, options, ErrorMode::FillSilence, image.store, hooks);
  copy.readCommands = setup.Count(drive::opcode::kReadCd);
  copy.sectors = test::StoredSectors(image.store);
  copy.planned = *disc::PlannedTotal(disc::PlanRip(setup.toc, options));
  return copy;
}

disc::RipOptions CopyOptions() {
  disc::RipOptions options;
  options.includeSubchannel = true;  // with C2 the largest sector of all: 2,744 bytes
  options.useC2 = true;
  return options;
}

// A clean disc copied "Secure - Standard" (every sector read twice) costs at most 0.1 READ CD
// commands per sector, counted in the drive's journal, and the standard engine half that.
TEST(BatchedReads, ACleanDiscCostsAtMostATenthOfACommandPerSector) {
  struct Case {
    const char* name;
    bool secure;
    double most;
  };
  for (const Case& c : {Case{"secure", true, 0.1}, Case{"standard", false, 0.05}}) {
    test::CaptureStdout quiet;
    VirtualSetup setup(test::RipFixtureText("night-songs.json"));
    ASSERT_TRUE(setup.ok());
    const Copy copy = RunCopy(setup, CopyOptions(), c.secure);
    ASSERT_TRUE(copy.result.ok()) << c.name;
    const double perSector = static_cast<double>(copy.readCommands) / static_cast<double>(copy.planned);
    EXPECT_LE(perSector, c.most) << c.name << ": " << copy.readCommands << " reads for " << copy.planned;
    if (c.secure) {
      EXPECT_EQ(copy.log.verified, copy.planned);
    }
  }
}

// With a limit of one sector a command the engines read as they did before batches; with none they
// read in batches. The damaged disc gives the same bytes, the same sectors named unreadable,
// unverified and C2-flagged, and the same secure log rows (the read times aside) either way.
TEST(BatchedReads, BatchesStoreAndNameWhatSingleReadsDo) {
  const uint32_t oneSector = drive::ReadCdStride(drive::C2Field::Block, drive::SubChannel::Raw);
  for (const bool secure : {true, false}) {
    test::CaptureStdout quiet;
    test::CaptureStderr quietErr;
    VirtualSetup single(WithTransferLimit(test::RipFixtureText("damaged-sectors.json"), oneSector));
    VirtualSetup batched(test::RipFixtureText("damaged-sectors.json"));
    ASSERT_TRUE(single.ok() && batched.ok());
    const Copy one = RunCopy(single, CopyOptions(), secure);
    const Copy many = RunCopy(batched, CopyOptions(), secure);
    ASSERT_TRUE(one.result.ok() && many.result.ok()) << secure;
    EXPECT_LT(many.readCommands * 4, one.readCommands) << secure << ": batches were read";
    EXPECT_TRUE(one.sectors == many.sectors) << secure;
    EXPECT_EQ(one.result.unreadableLbas, many.result.unreadableLbas) << secure;
    EXPECT_EQ(one.result.unverifiedLbas, many.result.unverifiedLbas) << secure;
    EXPECT_EQ(one.result.c2FlaggedLbas, many.result.c2FlaggedLbas) << secure;
    if (!secure) continue;
    EXPECT_FALSE(one.result.unverifiedLbas.empty());
    // Sector 4000 fails the drive's first two reads of it, a batch's among them: it is read as
    // often in both copies, but its rows fall differently between the phases.
    auto rows = [](const SecureRipLog& log) {
      std::vector<SecureSectorRecord> kept;
      for (const SecureSectorRecord& r : log.sectors) {
        if (r.lba != 4000) kept.push_back(r);
      }
      return kept;
    };
    const std::vector<SecureSectorRecord> oneRows = rows(one.log), manyRows = rows(many.log);
    ASSERT_EQ(oneRows.size(), manyRows.size());
    for (size_t i = 0; i < oneRows.size(); ++i) {
      const SecureSectorRecord& a = oneRows[i];
      const SecureSectorRecord& b = manyRows[i];
      EXPECT_TRUE(a.lba == b.lba && a.phase == b.phase && a.passes == b.passes && a.matches == b.matches &&
                  a.c2Errors == b.c2Errors && a.verified == b.verified && a.hash == b.hash)
          << "row " << i << ": LBA " << a.lba << " phase " << int{a.phase} << " against LBA " << b.lba
          << " phase " << int{b.phase};
    }
    EXPECT_EQ(one.log.unsecureLbas, many.log.unsecureLbas);
    EXPECT_EQ(one.log.unreadableLbas, many.log.unreadableLbas);
  }
}

// A drive whose path takes ten audio sectors a command (the virtual drive refuses a longer
// transfer as the system would): every read, the 64-sector reads of the offset detection among
// them, goes out in pieces within the limit, and the copies are whole.
TEST(BatchedReads, EveryTransferIsSplitToTheReportedLimit) {
  const uint32_t limit = 10 * disc::kSectorBytes;
  VirtualSetup setup(WithTransferLimit(test::RipFixtureText("night-songs.json"), limit));
  ASSERT_TRUE(setup.ok());
  EXPECT_EQ(drive::TransferLimit(setup.drive), limit);

  std::vector<uint8_t> bytes(size_t{64} * disc::kSectorBytes);
  setup.Virtual().ClearJournal();
  ASSERT_TRUE(drive::ReadCdSectors(setup.drive, 400, 64, bytes).Succeeded());
  EXPECT_EQ(bytes, setup.TrueAudio(400, 463));
  std::vector<std::pair<int64_t, uint32_t>> reads;
  for (const emu::JournalEntry& e : setup.Virtual().Journal()) reads.emplace_back(e.lba, e.count);
  const std::vector<std::pair<int64_t, uint32_t>> pieces{{400, 10}, {410, 10}, {420, 10}, {430, 10},
                                                         {440, 10}, {450, 10}, {460, 4}};
  EXPECT_EQ(reads, pieces);

  // The engines' batches: 2,744-byte sectors (C2 block and subchannel), eight to a command.
  for (const bool secure : {true, false}) {
    test::CaptureStdout quiet;
    const Copy copy = RunCopy(setup, CopyOptions(), secure);
    ASSERT_TRUE(copy.result.ok()) << secure;
    uint32_t largest = 0;
    for (const emu::JournalEntry& e : setup.Virtual().Journal()) {
      if (e.opcode == drive::opcode::kReadCd) largest = std::max(largest, e.count);
    }
    EXPECT_EQ(largest, limit / drive::ReadCdStride(drive::C2Field::Block, drive::SubChannel::Raw)) << secure;
    size_t i = 0;
    for (const disc::PlannedTrack& planned : disc::PlanRip(setup.toc, CopyOptions())) {
      const std::vector<uint8_t> audio = setup.TrueAudio(planned.firstLba, planned.lastLba);
      for (uint32_t k = 0; k < planned.SectorCount(); ++k, ++i) {
        ASSERT_LT(i, copy.sectors.size());
        EXPECT_TRUE(std::equal(audio.begin() + size_t{k} * disc::kSectorBytes,
                               audio.begin() + size_t{k + 1} * disc::kSectorBytes, copy.sectors[i].begin()))
            << "LBA " << planned.firstLba + k;
      }
    }
  }
}

}  // namespace
}  // namespace kestrune::rip
