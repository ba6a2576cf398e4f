// Read-offset detection against virtual drives: calibration with a local AccurateRip server that
// serves dBAR files made from the virtual disc's true audio, the known-drives table, the pregap
// estimate and the not-found result.
#include "identity/offset_detection.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "disc/toc_reader.hpp"
#include "drive/cdb.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/remembered_offsets.hpp"
#include "identity/settings_file.hpp"
#include "support/capture.hpp"
#include "support/http_test_server.hpp"

namespace kestrune::identity {
namespace {

// A virtual drive with an open handle, the disc's TOC and a local AccurateRip server.
struct Rig {
  test::ScriptedKeys keys;  // nobody types: the loops' cancel polls see no key
  // Stays null when the JSON fails to load, and drive.handle then stays unset as well.
  std::shared_ptr<emu::VirtualDrive> virtualDrive;
  drive::ScsiDrive drive;
  disc::DiscToc toc;
  // Each Rig has its own server, so its list of requested paths starts empty and a count of 1
  // means one request made for this disc.
  std::unique_ptr<test::HttpTestServer> server = std::make_unique<test::HttpTestServer>();

  // A gtest ASSERT cannot be used in a constructor, so a failed load is recorded with EXPECT and
  // the constructor returns early. That is why tests check drive.handle before going on.
  // discPresent is the result expected from ReadToc: pass false for a drive without a disc,
  // otherwise the constructor itself fails the test.
  explicit Rig(const std::string& json, bool discPresent = true) {
    emu::LoadResult loaded = emu::LoadVirtualDriveFromJson(json, "offset-test", ".");
    EXPECT_TRUE(loaded.drive) << loaded.error;
    if (!loaded.drive) return;
    virtualDrive = loaded.drive;
    drive.handle = virtualDrive->OpenDevice();
    EXPECT_EQ(disc::ReadToc(drive, toc), discPresent);
  }

  // Points the database client at this rig's server. Without these settings the code under test
  // would use its default address, so every call that may reach the database has to be given them.
  AccurateRipSettings Settings() const {
    AccurateRipSettings s;
    s.baseUrl = server->BaseUrl();
    s.timeouts = {2000, 2000, 2000, 2000};
    return s;
  }

  // The checksums come from TrueSector and not from reads through the drive, so the configured
  // readOffset is not in them. Calibration finds the offset from exactly that difference.
  std::vector<uint32_t> TrueCrcs() const {
    return test::TrueAccurateRipCrcs([this](int64_t lba) { return virtualDrive->TrueSector(lba); }, toc);
  }

  // Serves the disc's record with its frame-450 checksums: the true ones, or spoiled ones; only
  // the first `withFrame450` tracks have one (a record of an older submission has none).
  void ServeRecordWithFrame450(bool spoilFrame450, size_t withFrame450 = SIZE_MAX, bool spoilFirst = false) {
    // Only the frame-450 checksums can be spoiled or left out here. The whole-track checksums stay
    // true, so the full calibration can still succeed on the same record.
    const auto truth = [this](int64_t lba) { return virtualDrive->TrueSector(lba); };
    std::vector<uint32_t> frame450 = test::TrueFrame450Crcs(truth, toc);
    if (spoilFrame450)
      for (uint32_t& crc : frame450) crc ^= 0x01000000;
    // Set only one of the two spoil flags. Flipping the same bit a second time would give track 1
    // its true checksum back.
    if (spoilFirst && !frame450.empty()) frame450.front() ^= 0x01000000;
    // Zero stands for a track without a frame-450 checksum. This runs after the spoiling, because
    // flipping a bit in a zero would turn it into a checksum. With withFrame450 = 1 on four
    // tracks, tracks 2 to 4 become zero; with the default SIZE_MAX the loop does not run.
    for (size_t i = withFrame450; i < frame450.size(); ++i) frame450[i] = 0;
    const std::vector<uint32_t> crcs = TrueCrcs();
    const AccurateRipDiscIds ids = AccurateRipDiscIdsOf(toc);
    server->SetReply(
        DbarPath(ids),
        {200, test::BuildDbarFile(ids, {{crcs, std::vector<uint8_t>(crcs.size(), 4), frame450}})});
  }

  // Serves the disc's record: the true checksums, with `wrong` tracks spoiled.
  void ServeTrueRecord(size_t wrong = 0, bool longForm = true) {
    std::vector<uint32_t> crcs = TrueCrcs();
    // Spoils from the first track on, so ServeTrueRecord(2) on three tracks leaves only track 3
    // able to match. A `wrong` larger than the track count spoils them all and goes no further.
    for (size_t i = 0; i < wrong && i < crcs.size(); ++i) crcs[i] ^= 0x5a5a5a5a;
    const AccurateRipDiscIds ids = AccurateRipDiscIdsOf(toc);
    // The record is built without frame-450 checksums, so detection with this reply has to settle
    // the offset by the full calibration. The disc's identifiers stay true even when checksums are
    // spoiled, so the request still finds the file.
    server->SetReply(DbarPath(ids), {200, test::BuildDbarFile(ids, {{crcs, {}}}, longForm)});
  }
};

// Pastes the pieces into one JSON text with a single session. `drive` follows a comma, so it must
// hold at least one member and no trailing comma; a non-empty `extraDisc` must end with its own
// comma, because "sessions" follows it directly.
std::string DiscJson(const std::string& drive, const std::string& tracks, const std::string& extraDisc = "") {
  return R"({"drive": {"timing": "instant", )" + drive + R"(}, "disc": {)" + extraDisc +
         R"("sessions": [{"tracks": [)" + tracks + "]}]}}";
}

// Short tracks keep the test fast; each is long enough to have counted frames as first or last.
const char* kThreeTracks = R"({"length": 900}, {"length": 700, "pregap": 75}, {"length": 800})";

// The offsets count stereo samples, of which an audio sector holds 588, so 1176 is 2 x 588. They
// cover both signs, zero, a whole number of sectors and the end of the trial range.
TEST(CalibrateOffsetWithAccurateRip, FindsTheDrivesOffsetExactly) {
  const struct {
    int32_t readOffset;
    const char* name;
  } cases[] = {{-472, "a negative offset with track 1 at LBA 0"},
               {0, "no offset"},
               {6, "one of the common small offsets"},
               {30, "the Plextor offset"},
               {667, "the most common drive offset"},
               {1176, "exactly two sectors late"},
               {1200, "the largest trial offset"}};
  for (const auto& c : cases) {
    Rig rig(DiscJson(R"("readOffset": )" + std::to_string(c.readOffset), kThreeTracks));
    ASSERT_TRUE(rig.drive.handle) << c.name;
    rig.ServeTrueRecord();
    // Keeps the reports in order, so that the first, the last and the number of trials can be
    // checked after the run.
    std::vector<std::pair<int32_t, std::string>> reports;
    const OffsetCalibrationResult r = CalibrateOffsetWithAccurateRip(
        rig.drive, [&](int32_t percent, const std::string& text) { reports.emplace_back(percent, text); },
        rig.Settings());
    EXPECT_TRUE(r.found) << c.name;
    EXPECT_EQ(r.offset, c.readOffset) << c.name;
    EXPECT_EQ(r.matched, 3) << c.name;
    EXPECT_EQ(r.total, 3) << c.name;
    // Confidence is the share of matching tracks in percent: 3 of 3 gives 100.
    EXPECT_EQ(r.confidence, 100) << c.name;
    // An ASSERT, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (std::pair<int32_t, std::string>{0, "Reading disc TOC..."}));
    EXPECT_EQ(reports.back(), (std::pair<int32_t, std::string>{100, "Calibration complete"}));
    size_t trials = 0;
    // rfind with position 0 matches only at the start of the text, so this counts the reports that
    // begin with the prefix. Every trial offset has to be reported once, which makes 2 x 1200 + 1
    // = 2401 of them.
    for (const auto& [percent, text] : reports) trials += text.rfind("Testing offset: ", 0) == 0;
    EXPECT_EQ(trials, kTrialCount) << c.name;
  }
}

// Two audio tracks in session 1 and a data track in session 2. Only the audio tracks may take
// part, in the checksums as well as in the name of the requested file.
TEST(CalibrateOffsetWithAccurateRip, CalibratesAnEnhancedCdOnItsAudioSession) {
  Rig rig(R"({"drive": {"timing": "instant", "readOffset": 103}, "disc": {"sessions": [
      {"tracks": [{"length": 900}, {"length": 800}]},
      {"tracks": [{"type": "data", "length": 600}]}]}})");
  ASSERT_EQ(rig.toc.tracks.size(), 3u);
  ASSERT_EQ(rig.toc.tracks[2].session, 2);
  const std::vector<AccurateRipTrack> tracks = AccurateRipTracks(rig.toc);
  ASSERT_EQ(tracks.size(), 2u);
  // Track 2 has to end 11400 sectors before the data track starts. If it ran up to that start, the
  // gap would enter its checksum and the track could not match at the true offset.
  EXPECT_EQ(tracks[1].end, rig.toc.tracks[2].start - 11400) << "the session gap is no audio";
  rig.ServeTrueRecord();
  const OffsetCalibrationResult r = CalibrateOffsetWithAccurateRip(rig.drive, {}, rig.Settings());
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.offset, 103);
  EXPECT_EQ(r.matched, 2);
  EXPECT_EQ(r.total, 2);
  ASSERT_EQ(rig.server->RequestedPaths().size(), 1u);
  // The three digits after dBAR- are the number of audio tracks: 002 here, although the TOC lists
  // three tracks.
  EXPECT_NE(rig.server->RequestedPaths()[0].find("dBAR-002-"), std::string::npos);
}

TEST(CalibrateOffsetWithAccurateRip, ReadsEverySectorOnce) {
  Rig rig(DiscJson(R"("readOffset": 667)", kThreeTracks));
  rig.ServeTrueRecord();
  // The Rig constructor has already sent commands to read the TOC. Clearing the journal leaves
  // only what the calibration sends.
  rig.virtualDrive->ClearJournal();
  const OffsetCalibrationResult r = CalibrateOffsetWithAccurateRip(rig.drive, {}, rig.Settings());
  ASSERT_TRUE(r.found);
  // A multiset keeps one entry for each time a sector was read, so count(lba) is the number of
  // reads of that sector and size() the total.
  std::multiset<int64_t> read;
  for (const emu::JournalEntry& e : rig.virtualDrive->Journal()) {
    if (e.opcode != drive::opcode::kReadCd) continue;
    // One command covers the sectors from lba to lba + count - 1, so each command is spread into
    // single sectors before counting.
    for (uint32_t i = 0; i < e.count; ++i) read.insert(e.lba + i);
  }
  ASSERT_FALSE(read.empty());
  for (int64_t lba : read) {
    // Only the margins that neighbouring tracks share are read twice.
    EXPECT_LE(read.count(lba), 2u) << "LBA " << lba;
  }
  // The allowance is six extra sectors for each of the three tracks, 18 in all. A calibration that
  // read the disc again for each trial offset would go far beyond it.
  EXPECT_LE(read.size(), size_t{rig.toc.leadOut} + 3 * 6) << "one pass over the disc and the margins";
}

// Four tracks of 470 to 900 sectors, each with a sector 450.
const char* kFourLongTracks =
    R"({"length": 900}, {"length": 470, "pregap": 75}, {"length": 620}, {"length": 540})";

// Runs two database records against eight drive offsets. Each run checks the answer, which sectors
// were read before it, how many were read to confirm it, and that the full calibration gives the
// same offset.
TEST(DetectReadOffset, FindsTheOffsetFromAFewSectorsAroundSector450) {
  struct Case {
    const char* name;
    size_t withFrame450;              // tracks whose frame-450 checksum the database has
    size_t tracksRead;                // tracks whose sector 450 is read
    const char* description;          // how the answer was found
    uint32_t minConfirm, maxConfirm;  // sectors read after the answer
  };
  const Case cases[] = {
      // The first two tracks agree, each at one shift only: they confirm each other, and the
      // other two are not read.
      {"four tracks", SIZE_MAX, 2, "Found from AccurateRip frame-450 checksums (2/2 tracks agreed)", 0, 0},
      // One track alone: the shortest track the database knows (track 2, 470 sectors) is read
      // whole, and a margin sector.
      {"one track", 1, 1,
       "Found from AccurateRip frame-450 checksums (1/1 tracks agreed, confirmed on track 2)", 470, 472},
  };
  for (const Case& c : cases) {
    for (const int32_t readOffset : {-1164, -667, -1, 0, 6, 48, 667, 1164}) {
      SCOPED_TRACE(std::string(c.name) + ", read offset " + std::to_string(readOffset));
      // The vendor and product are not in the table of known drives. For a listed drive, detection
      // would answer from the table and read no audio.
      Rig rig(DiscJson(
          R"("vendor": "NOBODY", "product": "UNLISTED", "readOffset": )" + std::to_string(readOffset),
          kFourLongTracks));
      ASSERT_TRUE(rig.drive.handle);
      rig.ServeRecordWithFrame450(false, c.withFrame450);
      const std::vector<AccurateRipTrack> tracks = AccurateRipTracks(rig.toc);
      ASSERT_EQ(tracks.size(), 4u);
      // Journal positions are compared with beforeAnswer below, so the journal has to start empty
      // just before detection.
      rig.virtualDrive->ClearJournal();
      // The reads made by the time the answer is given, before any confirmation.
      std::optional<size_t> beforeAnswer;
      const OffsetDetectionResult r = DetectReadOffset(
          rig.drive,
          [&](int32_t, const std::string& text) {
            // The report beginning with "Offset " marks the moment the answer is given. The
            // journal's length at that moment splits it: entries before that index led to the
            // answer, and those from it on are confirmation.
            if (text.rfind("Offset ", 0) == 0) beforeAnswer = rig.virtualDrive->Journal().size();
          },
          {}, rig.Settings());
      ASSERT_EQ(r.outcome, disc::Outcome::Done) << r.description;
      EXPECT_EQ(r.offset, readOffset);
      // Must stop the test when it fails, because beforeAnswer is dereferenced in the loop below.
      ASSERT_TRUE(beforeAnswer.has_value()) << "the answer was reported";
      EXPECT_EQ(r.description, c.description);
      EXPECT_EQ(r.calibrationSectors, 0u) << "the full calibration did not run";
      EXPECT_EQ(r.method, OffsetMethod::AccurateRipFrame450);

      // Before the answer: only sectors near sector 450 of each known track, at most 30 per track.
      std::map<size_t, uint32_t> perTrack;
      uint32_t confirmation = 0;
      const auto& journal = rig.virtualDrive->Journal();
      for (size_t i = 0; i < journal.size(); ++i) {
        const emu::JournalEntry& e = journal[i];
        if (e.opcode != drive::opcode::kReadCd) continue;
        // Reads made after the answer are only added up. They may lie anywhere on the disc, so the
        // check for nearness to sector 450 does not apply to them.
        if (i >= *beforeAnswer) {
          confirmation += e.count;
          continue;
        }
        bool nearSector450 = false;
        for (size_t t = 0; t < tracks.size(); ++t) {
          // For track 1 at LBA 0 the window is 420 to 480, and the whole command has to fit in it.
          // The tracks start at least 470 sectors apart, so the 60-sector windows cannot overlap
          // and a read counts for one track at most.
          const int64_t s450 = int64_t{tracks[t].start} + 450;
          if (e.lba >= s450 - 30 && e.lba + e.count <= s450 + 30) {
            perTrack[t] += e.count;
            nearSector450 = true;
          }
        }
        EXPECT_TRUE(nearSector450) << "a read of LBA " << e.lba << " before the answer";
      }
      // A track gets an entry in the map only when a read falls in its window, so the map's size
      // is the number of tracks that were read.
      EXPECT_EQ(perTrack.size(), c.tracksRead);
      for (const auto& [t, sectors] : perTrack) EXPECT_LE(sectors, 30u) << "track " << t + 1;
      EXPECT_GE(confirmation, c.minConfirm);
      EXPECT_LE(confirmation, c.maxConfirm);
      // Seven sectors are read per track. With four known tracks two are read and none confirm, so
      // the count is 7 x 2 + 0 = 14; with one it is 7 plus the 470 to 472 sectors of the
      // confirmation.
      EXPECT_EQ(r.frame450Sectors, 7u * perTrack.size() + confirmation) << "the printed count is the drive's";

      // Runs last, because its own reads would be added to the journal that the checks above go
      // through.
      const OffsetCalibrationResult full = CalibrateOffsetWithAccurateRip(rig.drive, {}, rig.Settings());
      EXPECT_TRUE(full.found);
      EXPECT_EQ(full.offset, r.offset) << "the same answer as the full calibration";
    }
  }
}

// Twelve tracks: two that agree settle the offset, as the twelve would; a track that matches
// nowhere keeps the search reading, and the answer stays the one the whole disc gives.
TEST(DetectReadOffset, StopsReadingWhenTwoTracksAgree) {
  std::string twelve;
  // Puts the separator before each track but the first, since JSON allows no trailing comma.
  for (int i = 0; i < 12; ++i) twelve += std::string(i ? ", " : "") + R"({"length": 500})";
  const struct {
    const char* name;
    bool spoilFirst;      // track 1's frame-450 checksum is wrong in the database
    size_t readCommands;  // READ CD commands, counted in the journal
    const char* description;
  } cases[] = {
      {"a clean disc", false, 2, "Found from AccurateRip frame-450 checksums (2/2 tracks agreed)"},
      {"track 1 matching nowhere", true, 12,
       "Found from AccurateRip frame-450 checksums (11/12 tracks agreed)"},
  };
  // On the clean disc two commands of 7 sectors settle the offset, 14 sectors in all. With track 1
  // spoiled there is no full agreement to stop at, so all twelve tracks are read, 84 sectors, and
  // the vote ends at 11 of 12.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(DiscJson(R"("vendor": "NOBODY", "product": "UNLISTED", "readOffset": 667)", twelve));
    ASSERT_TRUE(rig.drive.handle);
    rig.ServeRecordWithFrame450(false, SIZE_MAX, c.spoilFirst);
    rig.virtualDrive->ClearJournal();
    const OffsetDetectionResult r = DetectReadOffset(rig.drive, {}, {}, rig.Settings());
    ASSERT_EQ(r.outcome, disc::Outcome::Done) << r.description;
    EXPECT_EQ(r.offset, 667);
    EXPECT_EQ(r.method, OffsetMethod::AccurateRipFrame450);
    EXPECT_EQ(r.description, c.description);
    size_t reads = 0, sectors = 0;
    for (const emu::JournalEntry& e : rig.virtualDrive->Journal()) {
      if (e.opcode != drive::opcode::kReadCd) continue;
      ++reads;
      sectors += e.count;
    }
    EXPECT_EQ(reads, c.readCommands);
    EXPECT_EQ(sectors, 7 * c.readCommands);
    // The result's own count is held against the journal, so a read that detection forgot to
    // count, or counted twice, fails here.
    EXPECT_EQ(r.frame450Sectors, sectors) << "the printed count is the drive's";
  }
}

TEST(DetectReadOffset, AudioThatRepeatsItselfIsNeverTakenOnItsSector450Alone) {
  // A square wave of 441 Hz repeats every 100 frames: every track's sector-450 checksum matches at
  // offsets 30, 130, 230, ... alike, and the tie would go to 30.
  const std::string square = R"("audio": {"kind": "clipped", "frequency": 441})";
  // All three tracks carry the same wave, so more tracks do not break the tie: a vote over them is
  // unanimous at each of the repeating offsets. Only a check over more audio than sector 450 can
  // pick 230.
  Rig rig(DiscJson(R"("vendor": "NOBODY", "product": "UNLISTED", "readOffset": 230)",
                   R"({"length": 900, )" + square + R"(}, {"length": 470, "pregap": 75, )" + square +
                       R"(}, {"length": 620, "pregap": 75, )" + square + "}"));
  ASSERT_TRUE(rig.drive.handle);
  rig.ServeRecordWithFrame450(false);
  const OffsetDetectionResult r = DetectReadOffset(rig.drive, {}, {}, rig.Settings());
  ASSERT_EQ(r.outcome, disc::Outcome::Done) << r.description;
  EXPECT_EQ(r.offset, 230) << r.description;
  // The closing bracket matters. An answer from the vote alone ends in "tracks agreed)", while a
  // confirmed one reads "tracks agreed, confirmed on track 2)" and does not contain this text, so
  // a confirmed frame-450 answer also passes.
  EXPECT_EQ(r.description.find("tracks agreed)"), std::string::npos)
      << "the frame-450 vote alone did not settle it: " << r.description;
}

TEST(DetectReadOffset, FallsBackToTheFullCalibrationWhenTheFrame450ChecksumsDoNotSettleIt) {
  Rig rig(DiscJson(R"("vendor": "NOBODY", "product": "UNLISTED", "readOffset": 102)", kFourLongTracks));
  // Spoils the frame-450 checksum of every track but leaves the whole-track checksums true, so
  // only the full calibration can find the offset.
  rig.ServeRecordWithFrame450(true);
  const OffsetDetectionResult r = DetectReadOffset(rig.drive, {}, {}, rig.Settings());
  ASSERT_EQ(r.outcome, disc::Outcome::Done);
  EXPECT_EQ(r.offset, 102);
  EXPECT_EQ(r.description, "Auto-calibrated using AccurateRip (4/4 tracks matched)");
  EXPECT_EQ(r.method, OffsetMethod::AccurateRipCalibration);
  // The failed attempt still counts: each of the four tracks had its 7 sectors read once, 28 in
  // all, before the full calibration began.
  EXPECT_EQ(r.frame450Sectors, 4u * 7);
  // Shows that nearly the whole disc was read. The 150 sectors are slack below the lead-out
  // address.
  EXPECT_GE(r.calibrationSectors, size_t{rig.toc.leadOut} - 150);
  // The record fetched for the frame-450 attempt has to be used again by the calibration, not
  // asked for a second time.
  EXPECT_EQ(rig.server->RequestedPaths().size(), 1u) << "the file is fetched once";
}

// Three stages share one rig, and their order matters: the first needs a server that has no reply
// for this disc yet, and each later stage replaces the reply of the one before.
TEST(CalibrateOffsetWithAccurateRip, NotFoundWithoutARecordOrWithTooFewMatches) {
  Rig rig(DiscJson(R"("readOffset": 30)", kThreeTracks));
  {
    const OffsetCalibrationResult r = CalibrateOffsetWithAccurateRip(rig.drive, {}, rig.Settings());
    EXPECT_FALSE(r.found) << "404 from the server";
    EXPECT_EQ(r.total, 0);
  }
  rig.ServeTrueRecord(2);  // one of three tracks matches: 33%
  {
    const OffsetCalibrationResult r = CalibrateOffsetWithAccurateRip(rig.drive, {}, rig.Settings());
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.matched, 1);
    // One of three is 33.3%, cut down to a whole number.
    EXPECT_EQ(r.confidence, 33);
    // The best offset is filled in even when found is false. Callers must look at found before
    // using offset.
    EXPECT_EQ(r.offset, 30);
  }
  rig.ServeTrueRecord(3);
  {
    const OffsetCalibrationResult r = CalibrateOffsetWithAccurateRip(rig.drive, {}, rig.Settings());
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.matched, 0);
    // With no match at any trial offset the result is 0, and not the first offset tried, -1200.
    EXPECT_EQ(r.offset, 0);
  }
}

// Holds the fast calculation, which gives the checksums of one track for all trial offsets
// together, against a plain read at each offset. Then it checks that the calibration's match
// counts are the sum of those comparisons over the tracks.
TEST(TrackCrcsAtTrialOffsets, GiveTheSameCountsAsReadingAtEachOffset) {
  // A tiny disc from LBA 0 with a lead-out the drive can read past: the literal reading at each
  // of the 2,401 offsets is affordable here.
  Rig rig(DiscJson(R"("readOffset": 13)", R"({"length": 12}, {"length": 9}, {"length": 14})"));
  rig.ServeTrueRecord();
  const std::vector<AccurateRipTrack> tracks = AccurateRipTracks(rig.toc);
  ASSERT_EQ(tracks.size(), 3u);
  // With track 1 at LBA 0 the trial offsets at one end of the range need audio from before the
  // disc's first sector. Both ways of reading have to treat that edge alike.
  ASSERT_EQ(tracks[0].start, 0u);
  const std::vector<uint32_t> expected = rig.TrueCrcs();

  std::vector<int32_t> literalCounts(kTrialCount, 0);
  // Track positions count from 1, as the two checksum functions expect, while the vectors count
  // from 0; hence expected[position - 1].
  for (size_t position = 1; position <= tracks.size(); ++position) {
    const std::vector<uint32_t> fast = TrackCrcsAtTrialOffsets(rig.drive, tracks, position, kMaxTrialOffset);
    // Guards the indexing below, which reaches up to entry 2400.
    ASSERT_EQ(fast.size(), kTrialCount);
    for (int32_t o = -kMaxTrialOffset; o <= kMaxTrialOffset; ++o) {
      const uint32_t literal = TrackCrcAtOffset(rig.drive, tracks, position, o);
      // The index is the offset shifted by the largest trial offset: -1200 is entry 0, 0 is entry
      // 1200, 13 is entry 1213 and 1200 is entry 2400.
      ASSERT_EQ(fast[static_cast<size_t>(o + kMaxTrialOffset)], literal)
          << "track " << position << " offset " << o;
      // Adds 1 when the track matches at this offset, so an entry ends between 0 and 3.
      // matchesPerOffset uses the same order and can be compared as a whole.
      literalCounts[static_cast<size_t>(o + kMaxTrialOffset)] += literal == expected[position - 1];
    }
  }
  const OffsetCalibrationResult r = CalibrateOffsetWithAccurateRip(rig.drive, {}, rig.Settings());
  EXPECT_EQ(r.matchesPerOffset, literalCounts);
  EXPECT_EQ(r.offset, 13);
}

// A listed drive is answered from its inquiry names alone: no READ CD command and no request to
// the server, although a disc is in the drive.
TEST(DetectReadOffset, UsesTheKnownDrivesTableFirst) {
  Rig rig(DiscJson(R"("vendor": "PIONEER", "product": "BD-RW BDR-S12", "readOffset": 667)", kThreeTracks));
  rig.virtualDrive->ClearJournal();
  const OffsetDetectionResult result = DetectReadOffset(rig.drive, {}, {}, rig.Settings());
  ASSERT_EQ(result.outcome, disc::Outcome::Done);
  EXPECT_EQ(result.offset, 667);
  EXPECT_EQ(result.confidence, 95);
  EXPECT_EQ(result.method, OffsetMethod::KnownDrive);
  EXPECT_EQ(result.description, "the table of known drives");
  for (const emu::JournalEntry& e : rig.virtualDrive->Journal()) EXPECT_NE(e.opcode, drive::opcode::kReadCd);
  EXPECT_TRUE(rig.server->RequestedPaths().empty());
}

TEST(DetectReadOffset, CalibratesAnUnknownDriveWithTheDatabase) {
  const struct {
    size_t wrongTracks;
    OffsetMethod method;
  } cases[] = {{0, OffsetMethod::AccurateRipCalibration}, {1, OffsetMethod::None}};
  for (const auto& c : cases) {
    // Music from the first frame: the pregap estimate finds no edge.
    Rig rig(DiscJson(R"("readOffset": -472)", kThreeTracks));
    // This record has no frame-450 checksums, so the result depends on the full calibration: 3 of
    // 3 tracks in the first case, 2 of 3 in the second.
    rig.ServeTrueRecord(c.wrongTracks);
    const OffsetDetectionResult result = DetectReadOffset(rig.drive, {}, {}, rig.Settings());
    EXPECT_EQ(result.method, c.method) << c.wrongTracks;
    if (c.method == OffsetMethod::AccurateRipCalibration) {
      EXPECT_EQ(result.outcome, disc::Outcome::Done);
      EXPECT_EQ(result.offset, -472);
      EXPECT_EQ(result.confidence, 100);
      EXPECT_EQ(result.description, "Auto-calibrated using AccurateRip (3/3 tracks matched)");
    } else {
      // 2 of 3 is 66%: found by the calibration but below what detection accepts.
      EXPECT_EQ(result.outcome, disc::Outcome::Failed);
      EXPECT_EQ(result.description,
                "Unknown drive - insert a disc from AccurateRip database for auto-calibration");
    }
  }
}

TEST(DetectReadOffset, SixOfTenTracksMatchingFallsThroughToThePregapEstimate) {
  // Ten short tracks; the disc's first sector is silent, so the drive's late audio (+30) shows an
  // edge for the estimate at LBA 1.
  std::string tracks = R"({"length": 80, "audio": [{"kind": "silence", "length": 1}, {"kind": "music"}]})";
  // Nine more tracks make ten, so that four spoiled ones give exactly 60%. At 80 sectors no track
  // has a sector 450, which leaves only the full calibration and the estimate.
  for (int i = 2; i <= 10; ++i) tracks += R"(, {"length": 80})";
  Rig rig(DiscJson(R"("readOffset": 30)", tracks));
  ASSERT_EQ(rig.toc.tracks.size(), 10u);
  rig.ServeTrueRecord(4);

  // Called directly first, to show that the calibration does find 30 with 6 of 10 tracks. That the
  // detection below does not return 30 is therefore its own stricter limit at work.
  const OffsetCalibrationResult calibration = CalibrateOffsetWithAccurateRip(rig.drive, {}, rig.Settings());
  EXPECT_TRUE(calibration.found);
  EXPECT_EQ(calibration.offset, 30);
  EXPECT_EQ(calibration.matched, 6);
  EXPECT_EQ(calibration.total, 10);
  EXPECT_EQ(calibration.confidence, 60);

  const OffsetDetectionResult result = DetectReadOffset(rig.drive, {}, {}, rig.Settings());
  ASSERT_EQ(result.outcome, disc::Outcome::Done);
  EXPECT_EQ(result.method, OffsetMethod::PregapEstimate) << "60% is found but not enough to use";
  // The estimate works in whole sectors. The music starts at sample 588 + 30 = 618, which lies in
  // sector 1, and 1 x 588 = 588 is reported although the drive's offset is 30.
  EXPECT_EQ(result.offset, 588);
  EXPECT_EQ(result.confidence, 50);
  EXPECT_EQ(result.description, "Estimated from pregap analysis (less reliable)");
  // One request comes from the direct calibration and one from the detection.
  EXPECT_EQ(rig.server->RequestedPaths().size(), 2u) << "detection asked the database too";
}

TEST(DetectReadOffset, FallsBackToThePregapEstimate) {
  // The silent first sector is what gives the estimate an edge: music from the first frame would
  // leave it nothing to find. The drive's offset is 0, but the edge at LBA 1 still gives 588,
  // hence the confidence of only 50.
  Rig rig(DiscJson(
      "\"readOffset\": 0",
      R"({"length": 900, "audio": [{"kind": "silence", "length": 1}, {"kind": "music"}]}, {"length": 700})"));
  // The server knows no such disc.
  const OffsetDetectionResult result = DetectReadOffset(rig.drive, {}, {}, rig.Settings());
  ASSERT_EQ(result.outcome, disc::Outcome::Done);
  EXPECT_EQ(result.method, OffsetMethod::PregapEstimate);
  EXPECT_EQ(result.offset, 588);
  EXPECT_EQ(result.confidence, 50);
  EXPECT_EQ(result.description, "Estimated from pregap analysis (less reliable)");
}

TEST(DetectReadOffset, ReportsNotFoundWithoutADisc) {
  // Written out in full because DiscJson puts in a session with tracks. The false makes the
  // constructor expect ReadToc to fail.
  Rig rig(R"({"drive": {"timing": "instant"}, "disc": {"present": false}})", false);
  const OffsetDetectionResult result = DetectReadOffset(rig.drive, {}, {}, rig.Settings());
  EXPECT_EQ(result.outcome, disc::Outcome::Failed);
  EXPECT_EQ(result.method, OffsetMethod::None);
  EXPECT_EQ(result.offset, 0);
  EXPECT_EQ(result.confidence, 0);
  EXPECT_EQ(result.description,
            "Unknown drive - insert a disc from AccurateRip database for auto-calibration");
  // Without a TOC there are no disc identifiers to build a path from, so the server must not be
  // asked.
  EXPECT_TRUE(rig.server->RequestedPaths().empty());
}

TEST(DetectReadOffset, ACancelWhileCalibratingComesBackCancelled) {
  // Stopped before the first sector batch, or part-way through the second track.
  for (const int stopAt : {1, 40}) {
    Rig rig(DiscJson(R"("readOffset": 30)", kThreeTracks));
    rig.ServeTrueRecord();
    int asked = 0;
    // Starts at -1, a number of reads that cannot occur, so the comparison below fails if the stop
    // was never reached.
    int readsWhenStopped = -1;
    rig.virtualDrive->ClearJournal();
    // Counts the READ CD commands so far. It is called once inside the cancel poll and again after
    // the return; equal numbers show that the stop came before any further read.
    const auto readCds = [&rig] {
      int n = 0;
      for (const emu::JournalEntry& e : rig.virtualDrive->Journal()) n += e.opcode == drive::opcode::kReadCd;
      return n;
    };
    std::vector<std::string> reports;
    const OffsetDetectionResult result = DetectReadOffset(
        rig.drive, [&](int32_t, const std::string& text) { reports.push_back(text); },
        [&] {
          // Answers true only on the poll numbered stopAt and false on any later one. Code that
          // went on polling after the stop would carry on and push `asked` past stopAt, which the
          // check below catches.
          if (++asked != stopAt) return false;
          readsWhenStopped = readCds();
          return true;
        },
        rig.Settings());
    EXPECT_EQ(result.outcome, disc::Outcome::Cancelled) << stopAt;
    EXPECT_EQ(result.method, OffsetMethod::None);
    EXPECT_EQ(result.description, "Offset detection cancelled");
    EXPECT_EQ(asked, stopAt);
    EXPECT_EQ(readCds(), readsWhenStopped) << "nothing is read after the stop, not even the pregap estimate";
    ASSERT_FALSE(reports.empty());
    // The calibration's cancel message is the last report, so no later step of the detection may
    // report progress after it.
    EXPECT_EQ(reports.back(), "Calibration cancelled");
  }
}

TEST(BuildAccurateRipIdString, ReadsTheIdentifiersFromTheDrive) {
  Rig rig(DiscJson("\"readOffset\": 0", kThreeTracks));
  EXPECT_EQ(BuildAccurateRipIdString(rig.drive), AccurateRipIdString(AccurateRipDiscIdsOf(rig.toc)));
  // Three digits, then three groups of eight hexadecimal digits, each after a hyphen: 3 + 3 x (1 +
  // 8) = 30 characters.
  EXPECT_EQ(BuildAccurateRipIdString(rig.drive).size(), 30u);
  drive::ScsiDrive closed;
  // A drive without an open handle gives an empty string, not an identifier made of zeros.
  EXPECT_EQ(BuildAccurateRipIdString(closed), "");
}

}  // namespace
}  // namespace kestrune::identity

namespace kestrune::identity {
namespace {

TEST(DetectReadOffset, FindsTheDemoDriveInTheTable) {
  test::ScriptedKeys keys;
  emu::LoadResult demo = emu::LoadDemoDrive();
  ASSERT_TRUE(demo.drive) << demo.error;
  drive::ScsiDrive drive;
  drive.handle = demo.drive->OpenDevice();
  // The default settings do not point to a local server, so this test relies on the table
  // answering before any request is made.
  const OffsetDetectionResult result = DetectReadOffset(drive, {}, {}, AccurateRipSettings{});
  ASSERT_EQ(result.outcome, disc::Outcome::Done);
  EXPECT_EQ(result.method, OffsetMethod::KnownDrive);
  EXPECT_EQ(result.offset, 30) << "PLEXTOR DVDR   PX-716A";
}

// The automatic offset: the table, then this drive's remembered offset, then detection; a detection
// from the database is remembered, an estimate never.
TEST(ChooseAutomaticOffset, TakesTheTableThenTheRememberedOffsetThenDetection) {
  // Builds a remembered entry without setting `how`. The description expected below says "typed",
  // so that is the value a new entry starts with.
  const auto entryFor = [](const char* vendor, const char* product, const char* revision, int32_t offset) {
    RememberedOffset entry;
    entry.drive = {vendor, product, revision};
    entry.offset = offset;
    entry.date = "2026-05-04";
    return entry;
  };
  const struct {
    const char* name;
    const char* drive;
    std::vector<RememberedOffset> remembered;
    OffsetMethod method;
    int32_t offset;
  } cases[] = {
      {"a table drive keeps the table's offset",
       R"("vendor": "PLEXTOR", "product": "DVDR   PX-716A")",
       {entryFor("PLEXTOR", "DVDR   PX-716A", "1.00", 99)},
       OffsetMethod::KnownDrive,
       30},
      {"an unknown drive takes its remembered offset",
       R"("vendor": "NOBODY", "product": "UNLISTED")",
       {entryFor("OTHER", "DRIVE", "1.00", 12), entryFor("NOBODY", "UNLISTED", "1.00", -7)},
       OffsetMethod::Remembered,
       -7},
      {"another revision is another drive",
       R"("vendor": "NOBODY", "product": "UNLISTED", "revision": "2.00")",
       {entryFor("NOBODY", "UNLISTED", "1.00", -7)},
       OffsetMethod::PregapEstimate,
       588},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Silence of one sector gives the estimate its edge, and the server has no record, so a drive
    // that gets as far as detection ends at 588. That value is neither the table's 30 nor the
    // remembered -7, which tells the three sources apart.
    Rig rig(DiscJson(
        std::string(c.drive) + R"(, "readOffset": 0)",
        R"({"length": 900, "audio": [{"kind": "silence", "length": 1}, {"kind": "music"}]}, {"length": 700})"));
    rig.virtualDrive->ClearJournal();
    // No revision is given in the first two cases, and the virtual drive then reports "1.00", as
    // the remembered entries do. The third case sets "2.00", so the same vendor and product no
    // longer match.
    const OffsetDetectionResult r = ChooseAutomaticOffset(rig.drive, c.remembered, {}, {}, rig.Settings());
    ASSERT_EQ(r.outcome, disc::Outcome::Done);
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.offset, c.offset);
    if (c.method == OffsetMethod::Remembered) {
      EXPECT_EQ(r.description, "remembered for this drive (typed on 2026-05-04)");
      for (const emu::JournalEntry& e : rig.virtualDrive->Journal())
        EXPECT_NE(e.opcode, drive::opcode::kReadCd);
      EXPECT_TRUE(rig.server->RequestedPaths().empty()) << "nothing was asked of the database";
    }
  }
}

TEST(ChooseAndRememberOffset, RemembersADatabaseDetectionButNeverAnEstimate) {
  // A random name keeps runs at the same time out of each other's settings.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kestrune-remember-" + std::to_string(std::random_device{}()));
  const std::string file = (folder / "config.json").string();
  std::filesystem::remove_all(folder);

  Rig estimate(DiscJson(
      R"("vendor": "NOBODY", "product": "UNLISTED", "readOffset": 0)",
      R"({"length": 900, "audio": [{"kind": "silence", "length": 1}, {"kind": "music"}]}, {"length": 700})"));
  const AutomaticOffset guessed = ChooseAndRememberOffset(estimate.drive, {}, {}, estimate.Settings(), file);
  EXPECT_EQ(guessed.result.method, OffsetMethod::PregapEstimate);
  // This server has no record, so the offset is only an estimate. It is returned for use now, but
  // the file must hold no entry that a later run would take for a detected offset.
  EXPECT_FALSE(guessed.remembered);
  EXPECT_TRUE(LoadSettings(file).settings.offsets.empty()) << "an estimate was remembered";

  Rig found(DiscJson(R"("vendor": "NOBODY", "product": "UNLISTED", "readOffset": 48)", kFourLongTracks));
  found.ServeRecordWithFrame450(false);
  const AutomaticOffset detected = ChooseAndRememberOffset(found.drive, {}, {}, found.Settings(), file);
  ASSERT_EQ(detected.result.method, OffsetMethod::AccurateRipFrame450);
  EXPECT_TRUE(detected.remembered);
  EXPECT_TRUE(detected.notes.empty());
  // Reads the entry back from the file, so the check covers what was written and not just what the
  // call reported.
  const SettingsLoad loaded = LoadSettings(file);
  ASSERT_EQ(loaded.settings.offsets.size(), 1u);
  const RememberedOffset& entry = loaded.settings.offsets.front();
  EXPECT_EQ(entry.drive, (DriveIdentity{"NOBODY", "UNLISTED", "1.00"}));
  EXPECT_EQ(entry.offset, 48);
  EXPECT_EQ(entry.how, RememberedHow::Detected);
  EXPECT_EQ(entry.confidence, 100);
  EXPECT_EQ(RememberedOffsetWords(entry),
            "remembered for this drive (detected with confidence 100% on " + TodayUtc() + ")");

  // The next run on that drive asks neither the disc nor the database.
  found.virtualDrive->ClearJournal();
  // The earlier detection has already made requests, so the test compares the count before and
  // after instead of expecting none.
  const size_t asked = found.server->RequestedPaths().size();
  const AutomaticOffset again = ChooseAndRememberOffset(found.drive, {}, {}, found.Settings(), file);
  EXPECT_EQ(again.result.method, OffsetMethod::Remembered);
  EXPECT_EQ(again.result.offset, 48);
  EXPECT_EQ(found.server->RequestedPaths().size(), asked);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrune::identity
