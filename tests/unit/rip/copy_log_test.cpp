// The rip log: its verdict weighs the sectors against the database's answer and never calls a
// damaged copy exact; its text names every bad sector and closes with the checksum of its bytes.
#include "rip/copy_log.hpp"

#include <gtest/gtest.h>

#include "rip_test_helpers.hpp"

namespace kestrune::rip {
namespace {

using identity::DiscVerdict;
using identity::DiscVerification;
using identity::TrackVerdict;

// ---- The verdict ----

enum class Sectors { Clean, Retried, Unreadable, Skipped, Unverified, C2Flagged };
// Answers for the three-track disc that DatabaseWith builds. The first four are given for a disc
// the database knows and differ in one track at most; the last two come with no tracks at all.
enum class Database {
  AllAccurate,
  OneNotAccurate,
  AtAnotherOffset,
  OneNotInDatabase,
  NotPresent,
  Unavailable
};

// Builds the sector side of a verdict. In each damaged state the counter equals the length of
// badLbas, as with 2 skipped sectors at LBA 700 and 701. Retried sets only its counter, because a
// sector that was read in the end is not a bad one.
CopyFacts FactsWith(Sectors sectors) {
  CopyFacts facts;
  facts.planned = 1000;
  switch (sectors) {
    case Sectors::Clean:
      break;
    case Sectors::Retried:
      facts.retried = 2;
      break;
    case Sectors::Unreadable:
      facts.unreadable = 1;
      facts.badLbas = {700};
      break;
    case Sectors::Skipped:
      facts.skipped = 2;
      facts.badLbas = {700, 701};
      break;
    case Sectors::Unverified:
      facts.unverified = 1;
      facts.badLbas = {900};
      break;
    case Sectors::C2Flagged:
      facts.c2Flagged = 1;
      facts.badLbas = {1100};
      break;
  }
  return facts;
}

// Starts from three accurate tracks and then changes at most one. Each single-track answer touches
// a different track, so the number in the verdict shows which answer produced it: 1 is not in the
// database, 2 is not accurate, 3 matches at another offset.
DiscVerification DatabaseWith(Database database) {
  DiscVerification v;
  v.verdict = DiscVerdict::Known;
  for (uint32_t t = 1; t <= 3; ++t) {
    identity::TrackVerification track;
    track.trackNumber = t;
    track.position = t;
    track.verdict = TrackVerdict::Accurate;
    track.version = 2;
    track.confidence = 7;
    v.tracks.push_back(track);
  }
  switch (database) {
    case Database::AllAccurate:
      break;
    case Database::OneNotAccurate:
      // The index is one less than the track number, so tracks[1] is the track the verdict calls
      // 2.
      v.tracks[1].verdict = TrackVerdict::NotAccurate;
      break;
    case Database::AtAnotherOffset:
      v.tracks[2].verdict = TrackVerdict::AccurateAtOffset;
      v.tracks[2].offset = 12;
      break;
    case Database::OneNotInDatabase:
      v.tracks[0].verdict = TrackVerdict::NotInDatabase;
      break;
    case Database::NotPresent:
      v.verdict = DiscVerdict::NotPresent;
      v.tracks.clear();
      break;
    case Database::Unavailable:
      v.verdict = DiscVerdict::Unavailable;
      // The verdict quotes this reason word for word after its colon, so the text expected for
      // Unavailable has to change with it.
      v.reason = "no answer from the database (Connection refused)";
      v.tracks.clear();
      break;
  }
  return v;
}

// The search is case-sensitive, and the callers below rely on that.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Works out what to expect from the two enum values for all 36 pairs and looks only for key
// phrases. The full sentences are pinned in the next test.
TEST(CopyLogVerdict, EverySectorStateWithEveryDatabaseAnswer) {
  const Sectors allSectors[] = {Sectors::Clean,   Sectors::Retried,    Sectors::Unreadable,
                                Sectors::Skipped, Sectors::Unverified, Sectors::C2Flagged};
  // An enumerator added to Sectors or Database is not picked up by itself; it has to be added to
  // these arrays too, or its pairs go untested.
  const Database allAnswers[] = {Database::AllAccurate,     Database::OneNotAccurate,
                                 Database::AtAnotherOffset, Database::OneNotInDatabase,
                                 Database::NotPresent,      Database::Unavailable};
  for (const Sectors sectors : allSectors) {
    for (const Database database : allAnswers) {
      const std::string verdict = JudgeCopyWithDatabase(FactsWith(sectors), DatabaseWith(database));
      // Puts the whole sentence into any failure message of this round, which tells which of the
      // pairs failed.
      SCOPED_TRACE(verdict);
      // Retries that ended in a good read are no damage; the other four states are.
      const bool damaged = sectors != Sectors::Clean && sectors != Sectors::Retried;
      // A match at another offset counts as a full match. The verdict only adds a remark about the
      // other pressing.
      const bool matched = database == Database::AllAccurate || database == Database::AtAnotherOffset;
      // Exact only when every sector was read and the database holds every track.
      EXPECT_EQ(verdict.starts_with("Exact copy, verified: "), !damaged && matched);
      // Damage alone decides this opening. Even when every track matches the database, one bad
      // sector is enough for it.
      EXPECT_EQ(verdict.starts_with("NOT an exact copy of the disc: "), damaged);
      if (damaged) {
        EXPECT_FALSE(Has(verdict, "without errors"));
        // The capital matters: the damaged verdict itself contains "exact copy" in lower case,
        // which this search does not find.
        EXPECT_FALSE(Has(verdict, "Exact"));
      }
      EXPECT_EQ(Has(verdict, "without errors"), sectors == Sectors::Clean && !damaged);
      // The first letter is left off here and in the searches below because the same words open a
      // sentence after damage ("Track 2 differs") and continue one otherwise ("but track 2
      // differs").
      EXPECT_EQ(Has(verdict, "rack 2 differs from the AccurateRip database's copies"),
                database == Database::OneNotAccurate);
      EXPECT_EQ(Has(verdict, "rack 1 is not in the AccurateRip database"),
                database == Database::OneNotInDatabase);
      EXPECT_EQ(Has(verdict, "ot verified by the AccurateRip database"),
                database == Database::NotPresent || database == Database::Unavailable);
      EXPECT_EQ(Has(verdict, "rack 3 matches the audio of another pressing"),
                database == Database::AtAnotherOffset);
      // A retried copy may still be exact, but it gives the number of retries where a clean one
      // says "without errors".
      EXPECT_EQ(Has(verdict, "(2 retries)"), sectors == Sectors::Retried);
      EXPECT_TRUE(verdict.ends_with(".")) << "a sentence";
    }
  }
}

TEST(CopyLogVerdict, TheWordsOfTheMainCases) {
  // Whole sentences, compared to the last character. They show the two ways of joining: a sound
  // copy continues with "and" or ", but", while a damaged one ends its sentence first and then
  // gives the database's answer in a second one.
  const struct {
    Sectors sectors;
    Database database;
    const char* verdict;
  } cases[] = {
      {Sectors::Clean, Database::AllAccurate,
       "Exact copy, verified: every sector was read without errors and every track matches the AccurateRip "
       "database."},
      {Sectors::Retried, Database::AtAnotherOffset,
       "Exact copy, verified: every sector was read (2 retries) and every track matches the AccurateRip "
       "database (track 3 matches the audio of another pressing)."},
      {Sectors::Clean, Database::NotPresent,
       "Every sector was read without errors, but not verified by the AccurateRip database: the disc is not "
       "in it."},
      {Sectors::Clean, Database::Unavailable,
       "Every sector was read without errors, but not verified by the AccurateRip database: no answer from "
       "the database (Connection refused)."},
      {Sectors::Clean, Database::OneNotAccurate,
       "Every sector was read without errors, but track 2 differs from the AccurateRip database's copies; "
       "the other tracks match it."},
      {Sectors::Unreadable, Database::OneNotAccurate,
       "NOT an exact copy of the disc: 1 sector unreadable (stored as silence). Track 2 differs from the "
       "AccurateRip database's copies; the other tracks match it."},
      {Sectors::Skipped, Database::NotPresent,
       "NOT an exact copy of the disc: 2 sectors left out. Not verified by the AccurateRip database: the "
       "disc "
       "is not in it."},
      {Sectors::Unverified, Database::AllAccurate,
       "NOT an exact copy of the disc: 1 sector unverified. Every track matches the AccurateRip database."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JudgeCopyWithDatabase(FactsWith(c.sectors), DatabaseWith(c.database)), c.verdict);

  // Several tracks in one list; no track at all to verify.
  DiscVerification several = DatabaseWith(Database::AllAccurate);
  // With all three tracks different, the verb turns plural and the closing words about the other
  // tracks matching must go, as no other track is left.
  for (auto& track : several.tracks) track.verdict = TrackVerdict::NotAccurate;
  EXPECT_EQ(JudgeCopyWithDatabase(FactsWith(Sectors::Clean), several),
            "Every sector was read without errors, but tracks 1, 2 and 3 differ from the AccurateRip "
            "database's copies.");
  // A known disc without tracks has no mismatch to find, so a check that only looks for mismatches
  // would call it exact. Nothing was compared, so the verdict must not say so.
  DiscVerification none;
  none.verdict = DiscVerdict::Known;
  EXPECT_FALSE(JudgeCopyWithDatabase(FactsWith(Sectors::Clean), none).starts_with("Exact"));
}

// ---- What the engine's record gives the log ----

TEST(CopyLogSectors, EachListHoldsItsOwnSectors) {
  ExtractionResult extraction;
  extraction.unreadableLbas = {700, 701, 2000};
  extraction.c2FlaggedLbas = {1100, 900, 901};
  extraction.retriedLbas = {1500};
  extraction.unverifiedLbas = {900, 901};
  // Standard copy with LBA 2000 left out: the others of the unreadable ones are silence.
  const CopyLogSectors standard = SectorsOfCopy(EngineKind::Standard, extraction, {2000});
  EXPECT_EQ(standard.unreadable, (std::vector<uint32_t>{700, 701}));
  // LBA 2000 is in the record's unreadable list as well, but a sector that was left out is listed
  // here only and not counted twice.
  EXPECT_EQ(standard.skipped, (std::vector<uint32_t>{2000}));
  // The record gave 1100 first; the log's list comes out in ascending order.
  EXPECT_EQ(standard.c2Flagged, (std::vector<uint32_t>{900, 901, 1100}));
  EXPECT_EQ(standard.retried, (std::vector<uint32_t>{1500}));
  // The record does hold 900 and 901 as unverified, but for a standard copy they do not reach this
  // list.
  EXPECT_TRUE(standard.unverified.empty());
  // A secure copy keeps its best read of a sector it could not verify: unverified, not silence;
  // what no read returned is silence.
  const CopyLogSectors secure = SectorsOfCopy(EngineKind::Secure, extraction, {});
  // Nothing was left out this time, so 2000 stays among the unreadable sectors.
  EXPECT_EQ(secure.unreadable, (std::vector<uint32_t>{700, 701, 2000}));
  EXPECT_EQ(secure.unverified, (std::vector<uint32_t>{900, 901}));
}

TEST(CopyLogOffset, TheDetectionsWayIsKept) {
  const struct {
    disc::Outcome outcome;
    identity::OffsetMethod method;
    OffsetSource source;
  } cases[] = {
      {disc::Outcome::Done, identity::OffsetMethod::KnownDrive, OffsetSource::KnownDrive},
      {disc::Outcome::Done, identity::OffsetMethod::AccurateRipFrame450, OffsetSource::Frame450},
      {disc::Outcome::Done, identity::OffsetMethod::AccurateRipCalibration, OffsetSource::Calibration},
      {disc::Outcome::Done, identity::OffsetMethod::PregapEstimate, OffsetSource::PregapEstimate},
      {disc::Outcome::Failed, identity::OffsetMethod::None, OffsetSource::None},
      {disc::Outcome::Cancelled, identity::OffsetMethod::None, OffsetSource::None},
  };
  for (const auto& c : cases) {
    identity::OffsetDetectionResult detected;
    detected.outcome = c.outcome;
    detected.method = c.method;
    // Set for the failed and cancelled cases too, to prove that the record drops an offset from a
    // detection that did not finish: 30 goes in and 0 comes out.
    detected.offset = 30;
    detected.description = "words";
    const ReadOffsetRecord record = OffsetRecordOf(detected);
    EXPECT_EQ(record.source, c.source) << static_cast<int>(c.method);
    EXPECT_EQ(record.offset, c.outcome == disc::Outcome::Done ? 30 : 0);
    // Holds for failure and cancellation as well, so source None with this flag set means that a
    // detection was tried without a result.
    EXPECT_TRUE(record.detectionRan);
  }
}

// ---- The text ----

CopyLog DamagedSecureLog() {
  CopyLog log;
  log.dateUtc = "2024-05-01T10:00:00Z";
  log.vendor = "PLEXTOR";
  // The run of spaces inside the name is deliberate: the log must print it unchanged.
  log.product = "DVDR   PX-716A";
  log.revision = "1.11";
  log.trackCount = 2;
  log.accurateRipId = "002-00000abc-00001def-12345678";
  log.offset = {-472, OffsetSource::Calibration, true,
                "Auto-calibrated using AccurateRip (2/2 tracks matched)"};
  log.kind = EngineKind::Secure;
  log.speed = 8;
  log.options.useC2 = true;
  log.options.cacheDefeat = true;
  log.errorMode = ErrorMode::FillSilence;
  // The expected line "minimum 3, maximum 32 per sector, 3 matching reads required" comes from
  // this preset, so a change to the preset's numbers shows up in the text test.
  log.secure = SecurePreset(SecureMode::Paranoid);
  SecureRipLog secureLog;  // the drive refused its C2 forms during the copy
  secureLog.c2Detection = true;
  secureLog.c2RefusedFromLba = 1500;
  log.secureC2Use = C2UseText(secureLog);
  // The image begins at LBA 0; the track's INDEX 01 is at 150 and its range runs into the data
  // track's pregap, of which the image holds nothing.
  CopyLogTrack first{
      1,    true, 0,
      1499, true, TrackChecksum{1, 0x1234abcdu, 0x0000ffffu, 0xdeadbeefu, 0, 1499, {1, 1, 150, 1650}, 150},
      0};
  CopyLogTrack data{2, false, 13000, 14000, false, {}, 0};
  // The last value is the pregap length: 150 sectors from LBA 14001 give the printed range
  // 14001-14150. The data track before it has 0 there and prints no pregap.
  CopyLogTrack dataAfterAudio{3, false, 14001, 16000, false, {}, 150};
  log.tracks = {first, data, dataAfterAudio};
  // These lines carry no line ends; the log adds CR LF to each and keeps the indentation.
  log.databaseLines = {"=== AccurateRip Verification ===", "  Track 1: Not present in database",
                       "AccurateRip: 0 of 1 tracks accurately ripped"};
  // 25 sectors fill two rows of ten and leave a short row of five, which covers both the wrapping
  // and the end of a list.
  for (uint32_t lba = 100; lba < 125; ++lba) log.sectors.unverified.push_back(lba);
  log.verdict =
      "NOT an exact copy of the disc: 25 sectors unverified. Track 1 is not in the AccurateRip database.";
  return log;
}

TEST(CopyLogText, NamesEverythingListsEverySectorAndClosesWithItsChecksum) {
  const std::string text = FormatCopyLog(DamagedSecureLog());
  EXPECT_EQ(CheckLogChecksum(text), LogCheck::Intact);
  // Every line ends in CR LF, none has a bare LF.
  EXPECT_TRUE(text.ends_with("\r\n"));
  // The search resumes one past the last hit; from the same position it would find the same LF
  // forever.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    ASSERT_EQ(text[at - 1], '\r') << "at byte " << at;
  for (const char* line : {
           "Kestrune 0.1.0 - rip log\r\n",
           "Date (UTC): 2024-05-01T10:00:00Z\r\n",
           "Vendor:   PLEXTOR\r\nProduct:  DVDR   PX-716A\r\nRevision: 1.11\r\n",
           "Tracks:              2\r\nAccurateRip disc ID: 002-00000abc-00001def-12345678\r\n"
           "MusicBrainz disc ID: (none)\r\nCatalogue (MCN):     (none)\r\nCTDB TOC ID:         (none)\r\n",
           "Offset:     -472 samples\r\nFound from: the full calibration against the AccurateRip database\r\n"
           "Detection:  Auto-calibrated using AccurateRip (2/2 tracks matched)\r\n",
           "Rip mode:       Secure - Paranoid\r\nSpeed:          8x\r\n",
           "Error handling: skip bad sectors (fill with silence)\r\nCache defeat:   enabled\r\n"
           // What the screen and the secure log say of C2, not the setting the copy started with.
           "C2 error pointers: used up to LBA 1500, where the drive refused them; the later reads were "
           "checked by matching reads only\r\nSecure reads:   minimum 3, maximum 32 per sector, 3 matching "
           "reads required\r\n",
           "Track  1: AccurateRip v1 1234abcd, v2 0000ffff over LBA 150-1649 (150 sectors of it not in the "
           "image, counted as silence); CRC32 deadbeef over LBA 0-1499\r\n",
           "Track  2: LBA 13000-14000, data track (no audio checksums)\r\n"
           "Track  3: LBA 14001-16000, data track with its pregap at LBA 14001-14150 (no audio "
           "checksums)\r\n",
           "=== AccurateRip Verification ===\r\n  Track 1: Not present in database\r\n",
           "Suspicious (the drive reported C2 errors): 0\r\n",
           "Unverified (no reads agreed): 25\r\n"
           "    LBA 100, 101, 102, 103, 104, 105, 106, 107, 108, 109\r\n"
           "    LBA 110, 111, 112, 113, 114, 115, 116, 117, 118, 119\r\n"
           "    LBA 120, 121, 122, 123, 124\r\n",
           "=== Verdict ===\r\nNOT an exact copy of the disc: 25 sectors unverified.",
           "is not in the AccurateRip database.\r\nCUETools database: Not compared: no lookup was made.\r\n",
       }) {
    // Each entry is searched for on its own, so the order of entries is not checked. Only lines
    // joined within one entry must follow each other directly.
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // This searches the whole text, so no other wording of the log, nor the sample data, may contain
  // these letters, even inside a longer word.
  EXPECT_EQ(text.find("more"), std::string::npos) << "no list is cut short";
  EXPECT_EQ(text.find("..."), std::string::npos);
  // The last line: the label and 64 lowercase hex digits.
  const std::string label = "\r\nLog checksum (SHA-256): ";
  const size_t at = text.rfind(label);
  // Must stop the test here: adding the label's length to npos would wrap round and cut the text
  // at a wrong place.
  ASSERT_NE(at, std::string::npos);
  const std::string digits = text.substr(at + label.size());
  // 64 digits plus CR LF, and nothing after them, so the checksum line really is the last one.
  ASSERT_EQ(digits.size(), 64u + 2) << digits;
  EXPECT_EQ(digits.substr(64), "\r\n");
  // The first character outside the set must be the CR at index 64. An upper-case digit would be
  // found earlier and fail.
  EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), 64u) << digits;
}

// The disc's part of the log names its catalogue number when the disc carries a valid one.
TEST(CopyLogText, CatalogueNumberOfTheDisc) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0724384260910", "Catalogue (MCN):     0724384260910\r\n"},
      {"0000000000000", "Catalogue (MCN):     (none)\r\n"},
      {"", "Catalogue (MCN):     (none)\r\n"},
  };
  for (const auto& [mcn, line] : cases) {
    disc::DiscToc toc = test::MakeToc({{0, 999, 0}});
    toc.mcn = mcn;
    CopyLog log;
    DescribeDisc(toc, log);
    // Joining the two lines proves that the catalogue number directly follows the disc ID. It also
    // needs DescribeDisc to have filled that ID, since an empty one is printed as "(none)" and
    // would not be found.
    EXPECT_NE(FormatCopyLog(log).find("MusicBrainz disc ID: " + log.musicBrainzId + "\r\n" + line),
              std::string::npos)
        << mcn;
  }
}

}  // namespace
}  // namespace kestrune::rip
