/*
 * Checks the diagnosis of a disc's subchannel at three levels: the choice of a verdict from sample
 * counts, the examination of one sector's 96 raw bytes, and whole runs on simulated discs. Record
 * and Raw make the input for the first two by hand. For the runs, Disc writes the JSON of a
 * simulated disc, and Check samples it and prints the report if the run finished. Those tests then
 * compare the result, the captured text and the commands the drive received, and one of them
 * rebuilds the printed rows from the JSON record.
 */
#include "diagnostics/burn_status.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/burn_status_report.hpp"
#include "diagnostics_setup.hpp"
#include "drive/qsub.hpp"

namespace kestrune::test {
namespace {

using diagnostics::BurnStatusResult;
using diagnostics::BurnVerdict;

BurnStatusResult Record(uint16_t profile, int32_t sampled, int32_t failures, int32_t empty, int32_t qValid,
                        int32_t qInvalid, int32_t rw) {
  BurnStatusResult r;
  r.mediaProfile = profile;
  r.sampled = sampled;
  r.readFailures = failures;
  r.empty = empty;
  r.qCrcValid = qValid;
  r.qCrcInvalid = qInvalid;
  r.rwPresent = rw;
  // The percentage is taken over the sectors whose CRC was checked, leaving out failed and empty
  // ones: 931 valid and 49 invalid give 931 / 980 = 95%. With none checked it is 0 rather than a
  // division by zero.
  r.qValidPercent = qValid + qInvalid > 0 ? qValid * 100.0 / (qValid + qInvalid) : 0.0;
  return r;
}

TEST(BurnVerdicts, EveryRowIsReachable) {
  constexpr uint16_t kCdR = 9, kPressed = 8;
  struct Case {
    const char* name;
    BurnStatusResult r;
    bool formattedQ;
    BurnVerdict verdict;
  };
  // In each row failures, empty, valid and invalid add up to the sampled count, as in 20 + 931 +
  // 49 = 1000. The R-W share is of the 980 sectors that gave subchannel: 294 / 980 = 30%. The 85%
  // row is 833 / 980, the CRC error rows 315 / 450 = 70%. In the last row half the raw data is
  // there, so the formatted Q does not decide.
  const Case cases[] = {
      {"no raw read, formatted Q, CD-R", Record(kCdR, 500, 500, 0, 0, 0, 0), true,
       BurnVerdict::FormattedBurned},
      {"all empty, formatted Q, pressed", Record(kPressed, 500, 0, 500, 0, 0, 0), true,
       BurnVerdict::FormattedPressed},
      {"95% valid, 2% empty, 30% R-W", Record(kCdR, 1000, 0, 20, 931, 49, 294), false,
       BurnVerdict::Confirmed},
      {"healthy CD-R", Record(kCdR, 500, 0, 0, 500, 0, 0), false, BurnVerdict::HealthyBurned},
      {"healthy pressed", Record(kPressed, 500, 0, 0, 500, 0, 0), false, BurnVerdict::HealthyPressed},
      {"85% valid, 2% empty, 30% R-W", Record(kCdR, 1000, 0, 20, 833, 147, 294), false,
       BurnVerdict::ConfirmedTimingErrors},
      {"CRC errors on a CD-R", Record(kCdR, 500, 0, 50, 315, 135, 0), false, BurnVerdict::CrcErrorsBurned},
      {"CRC errors pressed", Record(kPressed, 500, 0, 50, 315, 135, 0), false, BurnVerdict::CrcErrorsPressed},
      {"nothing from the drive", Record(kCdR, 500, 100, 400, 0, 0, 0), false, BurnVerdict::Empty},
      {"60% empty, no formatted Q", Record(kCdR, 500, 0, 300, 200, 0, 0), false, BurnVerdict::Inconclusive},
      {"formatted Q only counts when raw is mostly missing", Record(kPressed, 500, 0, 250, 200, 50, 0), true,
       BurnVerdict::Inconclusive},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diagnostics::SelectBurnVerdict(c.r, c.formattedQ), c.verdict) << c.name;
  }
}

TEST(BurnVerdicts, TextsAndRecommendations) {
  struct Case {
    BurnStatusResult r;
    BurnVerdict verdict;
    std::vector<std::string> present, absent;
  };
  // All 294 R-W sectors count as CD+G with four packs each. The report's 30.0% is 294 of the 980
  // sectors that were not empty; of all 1000 sampled it would be 29.4%.
  BurnStatusResult cdg = Record(9, 1000, 0, 20, 931, 49, 294);
  cdg.cdg = 294;
  cdg.cdgPacks = 4 * 294;
  const Case cases[] = {
      {cdg,
       BurnVerdict::Confirmed,
       {"Verdict: CONFIRMED - Full subchannel data (R-W content) is present on this disc.\n           "
        "Includes R-W",
        "This disc has subchannel data worth preserving.", "CD-G graphics detected",
        "(30.0% verified CD-G - partial graphics data detected)"},
       {"quality is reduced"}},
      {Record(9, 1000, 0, 20, 833, 147, 294),
       BurnVerdict::ConfirmedTimingErrors,
       {"quality is reduced (normal for CD-R)", "Some Q-channel CRC errors were detected",
        "(non-graphics R-W data detected - possibly CD-TEXT metadata)"},
       {"CD-G graphics detected"}},
      {Record(8, 500, 0, 0, 500, 0, 0),
       BurnVerdict::HealthyPressed,
       {"Media type:            CD-ROM (factory-pressed)", "(none - standard audio CD)",
        "This disc has no extra subchannel content to extract."},
       {"Note: If you burned"}},
      {Record(9, 500, 0, 0, 500, 0, 0), BurnVerdict::HealthyBurned, {"Note: If you burned"}, {}},
      {Record(9, 500, 100, 400, 0, 0, 0),
       BurnVerdict::Empty,
       {"EMPTY - The drive returned no subchannel data for this disc."},
       {"burned without any subchannel writing"}},
  };
  for (const Case& c : cases) {
    // A copy, because Record fills in only the profile and the counts: the media name and the
    // verdict have to be set before the report can print them.
    BurnStatusResult r = c.r;
    r.mediaType = diagnostics::MediaTypeName(r.mediaProfile);
    diagnostics::ApplyBurnVerdict(r, c.verdict);
    CaptureStdout out;
    app::PrintBurnStatusReport(r);
    const std::string text = out.Plain();
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s;
  }
}

// 96 raw bytes carrying a Q frame (its CRC stored as given), P all set or clear, and rwBits R-W bits.
std::array<uint8_t, 96> Raw(bool complementCrc, bool brokenCrc, bool p, int rwBits, bool cdgPack) {
  // The CRC is worked out over the first ten bytes only. The last three of those are the absolute
  // time 00:04:20 in BCD, which ExaminesOneSector reads back as 4 * 75 + 20 = 320 frames.
  std::array<uint8_t, 12> q{0x01, 0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x04, 0x20};
  uint16_t crc = drive::QCrc16(std::span<const uint8_t>(q).first(10));
  // Discs carry the Q CRC inverted, but the tests expect either form to be accepted. Flipping one
  // bit gives a value that matches neither.
  if (complementCrc) crc = static_cast<uint16_t>(~crc);
  if (brokenCrc) crc ^= 0x0100;
  q[10] = static_cast<uint8_t>(crc >> 8);
  q[11] = static_cast<uint8_t>(crc);
  std::array<uint8_t, 96> raw{};
  for (size_t k = 0; k < 96; ++k) {
    // Each raw byte holds one bit of each of the eight channels: P in bit 7, Q in bit 6 and R-W in
    // the six below. The Q frame is spread highest bit first, so q[0] = 0x01 sets the Q bit only
    // in raw[7] among the first eight bytes.
    if ((q[k / 8] >> (7 - k % 8)) & 1) raw[k] |= 0x40;
    if (p) raw[k] |= 0x80;
  }
  // One W bit in each of bytes 1 to rwBits, so rwBits may be at most 95.
  for (int i = 0; i < rwBits; ++i) raw[static_cast<size_t>(1 + i)] |= 0x01;
  // Byte 24 starts the second of the four 24-byte packs; 0x09 sets two R-W bits there.
  if (cdgPack) raw[24] |= 0x09;
  return raw;
}

TEST(BurnSubchannel, ExaminesOneSector) {
  const auto eleven = diagnostics::ExamineSubchannel(Raw(true, false, false, 11, false));
  EXPECT_EQ(eleven.rwBits, 11);
  EXPECT_TRUE(eleven.qCrcValid);
  EXPECT_TRUE(eleven.hasTime);
  EXPECT_EQ(eleven.absoluteFrames, 4 * 75 + 20);
  EXPECT_TRUE(eleven.pAllZeros);
  EXPECT_EQ(diagnostics::ExamineSubchannel(Raw(false, false, true, 12, false)).rwBits, 12);
  EXPECT_TRUE(diagnostics::ExamineSubchannel(Raw(false, false, true, 0, false)).qCrcValid);  // as stored
  EXPECT_TRUE(diagnostics::ExamineSubchannel(Raw(false, false, true, 0, false)).pAllOnes);
  EXPECT_FALSE(diagnostics::ExamineSubchannel(Raw(true, true, false, 0, false)).qCrcValid);
  const auto nine = diagnostics::ExamineSubchannel(Raw(true, false, false, 0, true));
  EXPECT_EQ(nine.rwBits, 2);  // pack command 9: two bits
  EXPECT_TRUE(diagnostics::ExamineSubchannel(std::array<uint8_t, 96>{}).empty);
}

// A CD+G pack is a command (TV graphics) with one of its instructions, not any byte of 9.
TEST(BurnSubchannel, CdgPacksByTheirStructure) {
  struct Case {
    const char* name;
    std::vector<std::array<uint8_t, 2>> packs;  // command and instruction of each of the four packs
    int graphics, other;
    bool cdgSector;
  };
  // A pack of zeros counts neither way, while a 9 with instruction 0 or 7 counts as other. Command
  // 10 is graphics too. One graphics pack against three others does not make a CD+G sector.
  const Case cases[] = {
      {"four tile blocks", {{9, 6}, {9, 6}, {9, 38}, {9, 30}}, 4, 0, true},
      {"graphics and empty packs", {{9, 1}, {0, 0}, {0, 0}, {10, 2}}, 2, 0, true},
      {"a 9 without an instruction", {{9, 0}, {0, 0}, {0, 0}, {0, 0}}, 0, 1, false},
      {"a 9 with no CD+G instruction", {{9, 7}, {0, 0}, {0, 0}, {0, 0}}, 0, 1, false},
      {"one graphics pack among others", {{9, 6}, {33, 5}, {17, 40}, {2, 3}}, 1, 3, false},
      {"no R-W at all", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0, 0, false},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 96> raw = Raw(true, false, false, 0, false);
    for (size_t p = 0; p < c.packs.size(); ++p) {
      // Command and instruction are the first two bytes of a 24-byte pack. The values stay below
      // 64, so OR-ing them in touches only the six R-W bits and leaves the Q frame and its CRC as
      // they were.
      raw[24 * p] |= c.packs[p][0];
      raw[24 * p + 1] |= c.packs[p][1];
    }
    const auto sample = diagnostics::ExamineSubchannel(raw);
    EXPECT_EQ(sample.graphicsPacks, c.graphics) << c.name;
    EXPECT_EQ(sample.otherPacks, c.other) << c.name;
    EXPECT_EQ(sample.CdgSector(), c.cdgSector) << c.name;
  }
}

// The result is filled in for an unfinished run as well, so that a cancelled count can be checked;
// the text stays empty unless ok is true.
struct BurnRun {
  bool ok = false;
  BurnStatusResult result;
  std::string text;
};

BurnRun Check(DiagnosticsSetup& setup, int32_t speedX, const disc::CancelCheck& cancelled = {}) {
  BurnRun run;
  run.result = diagnostics::CheckSubchannelBurnStatus(setup.drive, setup.toc, speedX, {}, cancelled);
  run.ok = run.result.outcome == disc::Outcome::Done;
  if (!run.ok) return run;
  // Output is captured only from here, after the run, so the text is the report alone.
  CaptureStdout out;
  app::PrintBurnStatusReport(run.result);
  run.text = out.Plain();
  return run;
}

// Three tracks and two pregaps make 9300 sectors, LBA 0 to 9299. The pregaps lie at 3000-3149 and
// 6150-6299, so the range 3000-6149 used below is the second track with its pregap.
constexpr const char* kTracks =
    R"("sessions": [{"tracks": [{"length": 3000}, {"length": 3000, "pregap": 150}, {"length": 3000, "pregap": 150}]}])";

// The arguments are the insides of the drive object, the disc object and the faults array, without
// a comma at the end. The comma before kTracks is added only if disc has content; a leading one
// would not be valid JSON.
std::string Disc(const std::string& drive, const std::string& disc, const std::string& faults = "") {
  return R"({"drive": {)" + drive + R"(}, "disc": {)" + disc + (disc.empty() ? "" : ", ") + kTracks +
         R"(}, "faults": [)" + faults + "]}";
}

TEST(BurnStatus, CdrWithCdgAndPressedDiscWithout) {
  DiagnosticsSetup cdr(
      Disc("", R"("profile": "CD-R", "rwRanges": [{"lba": "3000-6149", "content": "cdg"}])"));
  ASSERT_TRUE(cdr.ok);
  const BurnRun a = Check(cdr, 8);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.result.verdict, BurnVerdict::Confirmed) << a.text;
  EXPECT_EQ(a.result.mediaType, "CD-R");
  // None of these counts can be negative, so a sum of 0 means that each of the three is 0.
  EXPECT_EQ(a.result.readFailures + a.result.empty + a.result.qCrcInvalid, 0);
  // The CD+G range is 3150 of 9300 sectors, about a third of some 500 samples; each R-W sector
  // found must also be recognised as CD+G.
  EXPECT_GT(a.result.cdg, 100);
  EXPECT_EQ(a.result.cdg, a.result.rwPresent);
  EXPECT_NE(a.text.find("CD-G graphics detected: extract R-W channels to preserve them."), std::string::npos);
  // Every sample is one read with subchannel, at the speed asked for, within the audio.
  EXPECT_EQ(cdr.Count(0xBE), static_cast<size_t>(a.result.sampled));
  // GET CONFIGURATION comes first, ahead of any speed change or read.
  EXPECT_EQ(cdr.Journal().front().opcode, 0x46);
  EXPECT_EQ(cdr.ReadsOutsideAudio(), 0u);
  for (const emu::JournalEntry& e : cdr.Journal()) {
    if (e.opcode == 0xBE) {
      // 8x is 8 * 176 = 1408 kB/s, and it has to be in force at every read, not just the first.
      EXPECT_EQ(e.speedKBs, 1408u);
    }
  }
  EXPECT_EQ(cdr.LastRequestedSpeed(), 0xFFFFu);

  DiagnosticsSetup pressed(Disc("", ""));
  ASSERT_TRUE(pressed.ok);
  const BurnRun b = Check(pressed, 0);
  EXPECT_EQ(b.result.verdict, BurnVerdict::HealthyPressed) << b.text;
  EXPECT_EQ(b.result.pCorrect, b.result.sampled);
  // The first time of each track has none before it to follow.
  EXPECT_EQ(b.result.msfTimingValid, b.result.sampled - 3);
  EXPECT_EQ(b.text.find("Note: If you burned"), std::string::npos);
}

TEST(BurnStatus, DrivesThatGiveNoRawSubchannel) {
  // Every raw read refused: the formatted Q of the tracks still answers.
  DiagnosticsSetup noRaw(Disc(R"("rawSubchannel": false)", R"("profile": "CD-R")"));
  ASSERT_TRUE(noRaw.ok);
  const BurnRun a = Check(noRaw, 0);
  ASSERT_TRUE(a.ok);
  // A refused read counts as a failure, not as empty, so the verdict has to come from the
  // formatted Q and the CD-R profile.
  EXPECT_EQ(a.result.readFailures, a.result.sampled);
  EXPECT_EQ(a.result.verdict, BurnVerdict::FormattedBurned);
  EXPECT_NE(a.text.find("This drive does not support raw subchannel reading"), std::string::npos);
  EXPECT_NE(a.text.find("Note: If you burned"), std::string::npos);
  EXPECT_EQ(noRaw.LastRequestedSpeed(), 0xFFFFu);

  // Subchannel all zero, and no formatted Q either: what was seen is said, not guessed.
  DiagnosticsSetup zero(Disc(R"("formattedQ": false)", "", R"({"lba": "0-9299", "subchannel": "zero"})"));
  ASSERT_TRUE(zero.ok);
  const BurnRun b = Check(zero, 0);
  ASSERT_TRUE(b.ok);
  // These reads succeed and bring zeros, so they count as empty, unlike the refused ones above.
  EXPECT_EQ(b.result.empty, b.result.sampled);
  EXPECT_EQ(b.result.verdict, BurnVerdict::Empty);
  EXPECT_NE(b.text.find("EMPTY - The drive returned no subchannel data for this disc."), std::string::npos);
  EXPECT_EQ(b.text.find("burned without"), std::string::npos);
}

TEST(BurnStatus, PChannelAsABurnerLeftItAndTheSamplingPlan) {
  DiagnosticsSetup noP(Disc("", R"("profile": "CD-R", "pChannel": "none")"));
  ASSERT_TRUE(noP.ok);
  const BurnRun a = Check(noP, 0);
  EXPECT_EQ(a.result.verdict, BurnVerdict::HealthyBurned);
  // Only the samples inside the two pregaps miss their pause flag.
  EXPECT_LT(a.result.pCorrect, a.result.sampled);
  // One sample in about 18 sectors (9300 / 500) puts some 17 of them in the 300 pregap sectors,
  // hence the margin of 20. The missing P flag does not change the verdict.
  EXPECT_GT(a.result.pCorrect, a.result.sampled - 20);

  struct Plan {
    int length;
    int sampled;
    const char* line;
  };
  // The stride is the length over 500, rounded down: 1000 gives 2 and so 500 samples, while 999
  // gives 1 and every sector is sampled.
  const Plan plans[] = {{1000, 500, "Sampling ~500 sectors"}, {999, 999, "Sampling ~999 sectors"}};
  for (const Plan& p : plans) {
    DiagnosticsSetup setup(R"({"disc": {"sessions": [{"tracks": [{"length": )" + std::to_string(p.length) +
                           "}]}]}}");
    ASSERT_TRUE(setup.ok);
    const BurnRun run = Check(setup, 0);
    EXPECT_EQ(run.result.sampled, p.sampled);
    EXPECT_EQ(run.result.planned, p.sampled) << p.line;
  }
}

// What the sample shows is said, and no more: not that the drive cannot read raw subchannel when it
// did, not CD+G from random R-W bits, not "burned" of a pressed disc, not "no CD-TEXT" of a disc
// whose lead-in holds it.
TEST(BurnStatus, ReportsOnlyWhatTheSampleShows) {
  struct Case {
    const char* name;
    std::string json;
    BurnVerdict verdict;
    std::vector<std::string> present, absent;
  };
  // In the first case 6000 of 9300 sectors are zero, about 65% of the samples, yet the rest are
  // valid: neither a healthy disc nor an empty one. Noise in R-W still confirms subchannel
  // content, but its packs must not pass as CD+G. Of the two CD-TEXT cases, only the one whose
  // drive cannot read it may report that none was found.
  const Case cases[] = {
      {"raw subchannel missing on most sectors, valid where given",
       Disc("", "", R"({"lba": "0-5999", "subchannel": "zero"})"),
       BurnVerdict::Inconclusive,
       {"INCONCLUSIVE", "The drive returned raw subchannel for some sectors only"},
       {"does not support raw subchannel reading"}},
      {"random R-W bits",
       Disc("", R"("subchannelRW": "noise")"),
       BurnVerdict::Confirmed,
       {"(non-graphics R-W data detected - possibly CD-TEXT metadata)"},
       {"CD-G graphics detected", "verified CD-G"}},
      {"a pressed CD+G disc",
       Disc("", R"("subchannelRW": "cdg")"),
       BurnVerdict::Confirmed,
       {"Media type:            CD-ROM (factory-pressed)",
        "Verdict: CONFIRMED - Full subchannel data (R-W content) is present on this disc.",
        "(100.0% verified CD-G - disc contains karaoke/graphics data)",
        "CD-G graphics detected: extract R-W channels to preserve them."},
       {"burned to disc"}},
      {"a pressed disc with CD-TEXT",
       R"({"disc": {"title": "Night Songs", "performer": "The Virtuals", "sessions": [{"tracks": [
           {"length": 3000, "title": "One"}, {"length": 3000, "title": "Two"}]}]}})",
       BurnVerdict::HealthyPressed,
       {"CD-TEXT:               in the lead-in (album title, album performer, 2 track titles)",
        "R-W data present:      0 (none in the tracks)",
        "No CD-G content was found in the R-W channels of the tracks.",
        "The disc carries CD-TEXT in its lead-in (read from the table of contents).",
        "The CD-TEXT is read from the lead-in and goes into the CUE sheet."},
       {"No CD-G or CD-TEXT content", "standard audio CD"}},
      {"CD-TEXT a drive cannot read",
       R"({"drive": {"cdTextReading": false}, "disc": {"title": "Night Songs", "sessions": [{"tracks": [{"length": 3000}]}]}})",
       BurnVerdict::HealthyPressed,
       {"CD-TEXT:               none found", "No CD-G or CD-TEXT content was found"},
       {}},
  };
  for (const Case& c : cases) {
    DiagnosticsSetup setup(c.json);
    ASSERT_TRUE(setup.ok) << c.name;
    const BurnRun run = Check(setup, 0);
    ASSERT_TRUE(run.ok) << c.name;
    EXPECT_EQ(run.result.verdict, c.verdict) << c.name << "\n" << run.text;
    for (const std::string& t : c.present)
      EXPECT_NE(run.text.find(t), std::string::npos) << c.name << ": " << t << "\n" << run.text;
    for (const std::string& t : c.absent)
      EXPECT_EQ(run.text.find(t), std::string::npos) << c.name << ": " << t;
  }
}

// The screen report and burn_status.json come from one record and name the same figures.
TEST(BurnStatus, EntryPrintsAndRecordsTheSameFigures) {
  // The 21 unreadable sectors outnumber the stride of about 18, so at least one sample falls on
  // them and the check for read failures above 0 does not depend on luck.
  DiagnosticsSetup setup(Disc("",
                              R"("profile": "CD-R", "rwRanges": [{"lba": "3000-6149", "content": "cdg"}])",
                              R"({"lba": "7000-7020", "unreadable": true})"));
  ASSERT_TRUE(setup.ok);
  ReportsFolder folder;
  app::AppContext context = setup.Context(8, folder.Path());
  CaptureStdout out;
  (void)app::RunBurnStatusEntry(context);
  const std::string text = out.Plain();
  const nlohmann::json j = folder.Json(app::kBurnStatusJsonName);
  ASSERT_TRUE(j.is_object()) << text;
  EXPECT_EQ(j["outcome"], "done");
  const nlohmann::json& f = j["figures"];
  EXPECT_NE(text.find("Sampling ~" + std::to_string(f["planned"].get<int>()) + " sectors across the disc..."),
            std::string::npos);
  const std::pair<const char*, const char*> rows[] = {
      {"Sectors sampled:       ", "sampled"},         {"Read failures:         ", "readFailures"},
      {"Empty subchannel:      ", "emptySubchannel"}, {"Invalid Q-channel CRC: ", "qCrcInvalid"},
      {"P-channel correct:     ", "pChannelCorrect"}, {"Valid MSF timing:      ", "msfTimingValid"},
  };
  for (const auto& [label, key] : rows) {
    // The newline after the number keeps a figure such as 17 from matching the start of 175.
    EXPECT_NE(text.find(std::string(label) + std::to_string(f[key].get<int>()) + "\n"), std::string::npos)
        << key;
  }
  EXPECT_GT(f["readFailures"].get<int>(), 0);
  EXPECT_NE(text.find("Valid Q-channel CRC:   " + std::to_string(f["qCrcValid"].get<int>()) + " (" +
                      diagnostics::Fixed(f["qCrcValidPercent"].get<double>(), 1) + "%)"),
            std::string::npos);
  EXPECT_NE(text.find("R-W data present:      " + std::to_string(f["rwPresent"].get<int>()) + " (" +
                      f["rwFinding"].get<std::string>() + ")"),
            std::string::npos);
  EXPECT_TRUE(f["cdg"]["confirmed"].get<bool>());
  // The percentage inside the finding text has to be the recorded one, rounded to one decimal.
  EXPECT_NE(f["rwFinding"].get<std::string>().find(
                diagnostics::Fixed(f["cdg"]["sectorsPercent"].get<double>(), 1) + "% verified CD-G"),
            std::string::npos);
  EXPECT_EQ(j["media"]["type"], "CD-R");
  EXPECT_EQ(j["verdict"]["row"], 3);
  EXPECT_NE(text.find("Verdict: " + j["verdict"]["text"].get<std::string>() + "\n"), std::string::npos);
  EXPECT_NE(text.find("Burn status record saved to: "), std::string::npos);
}

TEST(BurnStatus, EnhancedCdRepeatsAndCancels) {
  // 10000 audio sectors with CD+G throughout, then a data session that must not be sampled.
  const std::string enhanced = R"({"disc": {"profile": "CD-R", "subchannelRW": "cdg", "sessions": [
      {"tracks": [{"length": 5000}, {"length": 5000}]}, {"tracks": [{"type": "data", "length": 6000}]}]}})";
  std::string texts[2];
  for (std::string& text : texts) {
    DiagnosticsSetup setup(enhanced);
    ASSERT_TRUE(setup.ok);
    const BurnRun run = Check(setup, 4);
    EXPECT_EQ(run.result.verdict, BurnVerdict::Confirmed);
    EXPECT_EQ(setup.ReadsOutsideAudio(), 0u);
    text = run.text;
  }
  EXPECT_EQ(texts[0], texts[1]);

  DiagnosticsSetup setup(enhanced);
  ASSERT_TRUE(setup.ok);
  const BurnRun cancelled = Check(setup, 4, CancelAt(50));
  EXPECT_FALSE(cancelled.ok);
  // Cancelling at 50 leaves 49 samples, and the run still sets the speed back before it returns.
  EXPECT_EQ(cancelled.result.sampled, 49);
  EXPECT_EQ(cancelled.result.outcome, disc::Outcome::Cancelled);
  EXPECT_EQ(setup.LastRequestedSpeed(), 0xFFFFu);

  DiagnosticsSetup data(R"({"disc": {"sessions": [{"tracks": [{"type": "data", "length": 3000}]}]}})");
  ASSERT_TRUE(data.ok);
  const BurnRun none = Check(data, 4);
  EXPECT_FALSE(none.ok);
  EXPECT_TRUE(none.result.noAudio);
  // Without audio the run ends before any SET CD SPEED (0xBB), so there is no speed to set back.
  EXPECT_EQ(data.Count(0xBB), 0u);
}

}  // namespace
}  // namespace kestrune::test
