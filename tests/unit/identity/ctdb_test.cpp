// The CUETools database: its TOC ID and lookup text, the disc CRC over the range it sums (at the
// copy's alignment and shifted), and the lookup against a local server on loopback answering in
// the database's XML format.
#include "identity/ctdb.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "identity/ctdb_verify.hpp"
#include "identity_test_support.hpp"
#include "support/http_test_server.hpp"

namespace kestrune::identity {
namespace {

using test::HttpTestServer;
using test::MakeAudioToc;
using test::MakeToc;
using test::ReplyKind;
using test::TestReply;

// The published example: track starts 150, 11563, 25174, 45863 and lead-out 55370 in frames from
// 00:00:00, that is LBA 0, 11413, 25024, 45713 and 55220.
const char* const kPublishedTocId = "VukMWWItblELRM.CEFpXxw0FlME-";

// All three layouts hold the same audio at different places, so their texts differ while the ID is
// the same. In the mixed-mode disc, taking 20000 from 31413, 45024, 65713 and the end at 75220
// gives 11413, 25024, 45713 and 55220.
TEST(CtdbTocId, IsThePublishedOneForTheAudioOfEveryLayout) {
  const struct {
    const char* name;
    disc::DiscToc toc;
    // A minus marks a data track, and the last number is the disc's lead-out. In the Enhanced CD,
    // 55220 + 11400 = 66620 is the start of the data track.
    const char* text;
  } cases[] = {
      {"audio CD", MakeAudioToc({0, 11413, 25024, 45713}, 55220), "0:11413:25024:45713:55220"},
      // The data session does not count; the audio ends 11,400 frames before it.
      {"Enhanced CD", MakeToc({{0}, {11413}, {25024}, {45713}, {55220 + 11400, false, 2}}, 80000),
       "0:11413:25024:45713:-66620:80000"},
      // A data track first: the audio is counted from its first track.
      {"mixed mode", MakeToc({{0, false}, {20000}, {31413}, {45024}, {65713}}, 75220),
       "-0:20000:31413:45024:65713:75220"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CtdbToc toc = CtdbTocOf(c.toc);
    EXPECT_EQ(CtdbTocText(toc), c.text);
    EXPECT_EQ(CtdbTocId(toc), kPublishedTocId);
    // The entries' own "toc" reads back the same.
    const auto parsed = ParseCtdbTocText(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(CtdbTocId(*parsed), kPublishedTocId);
  }
  // The hashed text has eight hex digits per position, counted from the first track, whose own 0
  // is left out: 11413 = 2C95, 25024 = 61C0, 45713 = B291, and the audio's end 55220 = D7B4. Zeros
  // fill the rest.
  EXPECT_EQ(CtdbTocIdText(CtdbTocOf(MakeAudioToc({0, 11413, 25024, 45713}, 55220))).substr(0, 40),
            "00002C95000061C00000B2910000D7B400000000");
  // A disc without audio tracks has no ID, and the result is an empty string.
  EXPECT_EQ(CtdbTocId(CtdbTocOf(MakeToc({{0, false}}, 1000))), "");
  // A lone number is refused as well, since a TOC needs at least one track start and the lead-out.
  for (const char* bad : {"", "12", "a:5", "1:-5", "1::5", "1:5x"})
    EXPECT_FALSE(ParseCtdbTocText(bad)) << bad;
}

// A disc's audio of its own: every sector different, so that a wrong range or shift shows.
uint8_t ByteAt(uint64_t position) {
  // The byte depends on its position alone, so the reader and DirectCrc agree without a stored
  // image. The product wraps modulo 2^64, which is well defined for unsigned values.
  const uint64_t x = position * 0x9E3779B97F4A7C15ull;
  return static_cast<uint8_t>((x >> 29) ^ (x >> 47));
}

// Fills the whole of out from its size, one sector after another from lba on. The audio has no
// end, so windows shifted past the lead-out still read defined bytes.
DiscAudioReader SyntheticAudio(int64_t shiftFrames = 0) {
  return [shiftFrames](int64_t lba, uint32_t count, std::span<uint8_t> out) {
    for (size_t i = 0; i < out.size(); ++i) {
      const int64_t position = lba * int64_t{disc::kSectorBytes} + int64_t(i) + shiftFrames * 4;
      // Silence before the disc. DirectCrc has no such case, so the ranges given to it must not
      // start below byte 0.
      out[i] = position < 0 ? 0 : ByteAt(uint64_t(position));
    }
    (void)count;
  };
}

// The plain reference for the disc and shift checksums: one pass over the bytes from firstByte up
// to, but not including, endByte.
uint32_t DirectCrc(int64_t firstByte, int64_t endByte) {
  std::vector<uint8_t> bytes;
  for (int64_t p = firstByte; p < endByte; ++p) bytes.push_back(ByteAt(uint64_t(p)));
  return Crc32Update(0, bytes);
}

TEST(CtdbCrc, CoversTheDatabasesRangeAtEveryShift) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32Update(0, check), 0xCBF43926u);  // the CRC-32 check value

  // 63 sectors of audio from LBA 2: the range leaves out 10 sectors at the start and 10 + 3 at
  // the end (63 modulo 10).
  const CtdbToc toc = CtdbTocOf(MakeToc({{0, false}, {2}, {30}}, 65));
  // The audio runs from LBA 2 to 65, so the range starts at 2 + 10 = 12 and ends before 65 - 13 =
  // 52. That leaves 40 sectors, a multiple of 10.
  const CtdbCrcRange range = CtdbCrcRangeOf(toc);
  EXPECT_EQ(range.firstLba, 12u);
  EXPECT_EQ(range.endLba, 52u);
  const CtdbCrcs crcs = ComputeCtdbCrcs(SyntheticAudio(), toc);
  const int64_t first = int64_t{range.firstLba} * disc::kSectorBytes;
  const int64_t end = int64_t{range.endLba} * disc::kSectorBytes;
  EXPECT_EQ(crcs.disc, DirectCrc(first, end));
  ASSERT_EQ(crcs.tracks.size(), 2u);
  // The outer tracks are cut to the range: track 1 counts from LBA 12, not from its start at 2,
  // and track 2 stops at 52, not at the lead-out. Together they cover the disc's range without a
  // gap.
  EXPECT_EQ(crcs.tracks[0], DirectCrc(first, 30 * int64_t{disc::kSectorBytes}));
  EXPECT_EQ(crcs.tracks[1], DirectCrc(30 * int64_t{disc::kSectorBytes}, end));
  // Holds one checksum per shift from -kCtdbShiftFrames to +kCtdbShiftFrames, with shift 0 in the
  // middle.
  ASSERT_EQ(crcs.atShift.size(), size_t(2 * kCtdbShiftFrames + 1));
  // Small shifts, large ones of both signs and the two ends of the table, where an index off by
  // one would show.
  for (const int32_t shift : {0, 1, -1, 2, -3, 667, -1234, kCtdbShiftFrames, -kCtdbShiftFrames}) {
    SCOPED_TRACE(shift);
    // A positive shift moves the whole window later by 4 bytes a frame; +667 means 2668 bytes.
    EXPECT_EQ(crcs.atShift[size_t(shift + kCtdbShiftFrames)], DirectCrc(first + shift * 4, end + shift * 4));
  }
  // Too short to leave both margins: nothing to sum.
  EXPECT_TRUE(CtdbCrcRangeOf(CtdbTocOf(MakeAudioToc({0}, 29))).Empty());
  // 29 sectors lose 10 at the start and 10 + 9 at the end, which leaves none. The result then has
  // no track checksums at all.
  EXPECT_TRUE(ComputeCtdbCrcs(SyntheticAudio(), CtdbTocOf(MakeAudioToc({0}, 29))).tracks.empty());
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Keeps leading zeros, so 0x01234567 becomes eight digits. The buffer has ample room for them and
// the terminator.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// An answer as the database writes it.
std::string Answer(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<ctdb xmlns=\"http://db.cuetools.net/ns/mmd-1.0#\" "
         "xmlns:ext=\"http://db.cuetools.net/ns/ext-1.0#\">\n" +
         entries + "</ctdb>\n";
}

std::string Entry(const std::string& id, uint32_t crc, uint32_t confidence, const std::string& toc,
                  const std::string& trackCrcs = "") {
  // Without track checksums the attribute is left out altogether, not written empty, so the parser
  // also meets entries that lack it.
  return "  <entry id=\"" + id + "\" crc32=\"" + Hex(crc) + "\" confidence=\"" + std::to_string(confidence) +
         "\" npar=\"8\" stride=\"5880\" hasparity=\"http://p.cuetools.net/" + id +
         "\" syndrome=\"AAECAwQFBgc=\"" + (trackCrcs.empty() ? "" : " trackcrcs=\"" + trackCrcs + "\"") +
         " toc=\"" + toc + "\" />\n";
}

// Separates three outcomes: entries for this very TOC, a readable answer without any, and a body
// that is no answer. The last must not pass for a disc missing from the database.
TEST(ParseCtdbAnswer, ReadsTheEntriesOfThisTocAndRefusesWhatIsNoAnswer) {
  const CtdbToc toc = CtdbTocOf(MakeAudioToc({0, 11413, 25024, 45713}, 55220));
  const std::string own = CtdbTocText(toc);
  // Entity b expands to five times a, 50 letters, in the place of the CRC. The parser has to
  // refuse the document.
  const std::string billionLaughs =
      "<?xml version=\"1.0\"?><!DOCTYPE ctdb [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
      "<ctdb><entry crc32=\"&b;\" confidence=\"1\"/></ctdb>";
  std::string deep;
  // A hundred elements opened inside one another and none closed.
  for (int i = 0; i < 100; ++i) deep += "<x>";
  const struct {
    const char* name;
    std::string body;
    CtdbAnswerKind kind;
    size_t entries;
    std::string reason;  // its start
  } cases[] = {
      {"two entries, one with track checksums",
       Answer(Entry("11", 0xdeadbeef, 12, own, "00000001 00000002 00000003 00000004") +
              Entry("12", 0x01234567, 3, own)),
       CtdbAnswerKind::Found, 2, ""},
      // A fuzzy match of another length is no statement on this disc.
      {"only another TOC's entry", Answer(Entry("13", 1, 5, "0:11413:25024:45713:60000")),
       CtdbAnswerKind::NotPresent, 0, ""},
      {"metadata but no entry", Answer("  <musicbrainz artist=\"A\" album=\"B\"/>\n"),
       CtdbAnswerKind::NotPresent, 0, ""},
      {"not well-formed", Answer(Entry("11", 1, 1, own)).substr(0, 120), CtdbAnswerKind::Unavailable, 0,
       "the answer cannot be read ("},
      {"an HTML page", "<html><body>Service unavailable</body></html>", CtdbAnswerKind::Unavailable, 0,
       "the answer is no CUETools database answer"},
      {"an entry without its CRC", Answer("<entry id=\"1\" confidence=\"3\"/>"), CtdbAnswerKind::Unavailable,
       0, "the answer cannot be read (an entry"},
      {"a CRC that is no number", Answer("<entry crc32=\"xyz\" confidence=\"3\"/>"),
       CtdbAnswerKind::Unavailable, 0, "the answer cannot be read (an entry"},
      {"entities declared", billionLaughs, CtdbAnswerKind::Unavailable, 0, "the answer cannot be read ("},
      {"nested without end", deep, CtdbAnswerKind::Unavailable, 0, "the answer cannot be read ("},
      {"empty", "", CtdbAnswerKind::Unavailable, 0, "the answer cannot be read ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CtdbAnswer answer = ParseCtdbAnswer(Bytes(c.body), toc);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.entries.size(), c.entries);
    // Compares only as much as the case gives, because the text after the bracket is the parser's
    // own. An empty expected reason matches any text.
    EXPECT_EQ(answer.reason.substr(0, c.reason.size()), c.reason) << answer.reason;
  }
  // Parses the first case again to look at its fields, so that case has to stay first in the
  // table.
  const CtdbAnswer found = ParseCtdbAnswer(Bytes(cases[0].body), toc);
  ASSERT_EQ(found.entries.size(), 2u);
  EXPECT_EQ(found.entries[0].crc32, 0xdeadbeefu);
  EXPECT_EQ(found.entries[0].confidence, 12u);
  // The list is hexadecimal, separated by blanks, and keeps its order; the second entry has no
  // such list and yields an empty vector.
  EXPECT_EQ(found.entries[0].trackCrcs, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_TRUE(found.entries[1].trackCrcs.empty());
}

// A disc of 63 sectors in two tracks, its audio SyntheticAudio().
disc::DiscToc SmallDisc() {
  // The checksum range of this disc runs from sector 10 up to 50: 10 are left out at the start and
  // 10 + 3 at the end.
  return MakeAudioToc({0, 30}, 63);
}

CtdbSettings LocalSettings(const HttpTestServer& server) {
  CtdbSettings s;
  s.baseUrl = server.BaseUrl();
  s.timeouts = {2000, 2000, 2000, 2000};
  // Small enough that a refused answer still fits the socket's buffers: a server blocked in its
  // send would outlive the test.
  s.maxAnswerBytes = 16 * 1024;
  return s;
}

// Runs the whole path from request to printed verdict, with a new server for each case so that its
// log holds that case's request alone.
TEST(VerifyWithCtdb, GivesTheDatabasesVerdictOrOneLineWhyNot) {
  const disc::DiscToc disc = SmallDisc();
  const CtdbToc toc = CtdbTocOf(disc);
  const std::string own = CtdbTocText(toc);
  // Comes from the same function the verifier's results are measured by, so this test is about the
  // verdict; the checksums themselves are compared with DirectCrc in the CtdbCrc test.
  const CtdbCrcs truth = ComputeCtdbCrcs(SyntheticAudio(), toc);
  // The checksum of the copy's own audio read 667 frames later. Served as a database entry, it
  // plays the part of another pressing.
  const uint32_t atPlus667 = truth.atShift[size_t(667 + kCtdbShiftFrames)];
  // Track 2's value is wrong by one bit on purpose. In the first case the disc checksum matches
  // all the same, and that decides the verdict.
  const std::string trackCrcs = Hex(truth.tracks[0]) + " " + Hex(truth.tracks[1] ^ 1);
  // Confidence reads as matching of total: entries of 2 and 9, of which only the second matches,
  // give 9 of 11. The huge body is 16 * 1024 + 1 bytes, one more than LocalSettings allows.
  const struct {
    const char* name;
    TestReply reply;
    CtdbVerdict verdict;
    // Compared as a prefix, since the malformed case ends in the parser's own words.
    std::string text;
  } cases[] = {
      {"found",
       {200, Bytes(Answer(Entry("7", 0x11111111, 2, own) + Entry("8", truth.disc, 9, own, trackCrcs)))},
       CtdbVerdict::Accurate,
       "Accurately ripped (confidence 9 of 11)"},
      {"another pressing",
       {200, Bytes(Answer(Entry("7", atPlus667, 4, own)))},
       CtdbVerdict::AccurateAtOffset,
       "Accurately ripped at offset +667 frames, another pressing (confidence 4 of 4)"},
      {"other audio",
       {200, Bytes(Answer(Entry("7", truth.disc ^ 0x80, 5, own, trackCrcs)))},
       CtdbVerdict::NotAccurate,
       "Not accurate: the database holds other audio (1 entry, confidence 5)"},
      {"unknown disc",
       {404, Bytes("Not Found")},
       CtdbVerdict::NotInDatabase,
       "Not compared: the disc is not in the database"},
      {"malformed",
       {200, Bytes("<ctdb><entry crc32=")},
       CtdbVerdict::Unavailable,
       "Not compared: no answer from the database (the answer cannot be read ("},
      {"huge",
       {200, std::vector<uint8_t>(16 * 1024 + 1, ' ')},
       CtdbVerdict::Unavailable,
       "Not compared: no answer from the database (the answer was too large)"},
      {"refused",
       {503, Bytes("busy")},
       CtdbVerdict::Unavailable,
       "Not compared: no answer from the database (the CUETools database answered HTTP 503)"},
      {"cut short",
       {200, Bytes(Answer(Entry("8", truth.disc, 9, own))), ReplyKind::Truncated},
       CtdbVerdict::Unavailable,
       "Not compared: no answer from the database (the answer was cut short)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    ASSERT_TRUE(server.Listening());
    // Fixes the exact query the client must send. Its toc value is SmallDisc in text form: tracks
    // at 0 and 30, lead-out 63.
    const std::string path = "/lookup2.php?ctdb=2&fuzzy=0&metadata=none&toc=0:30:63";
    server.SetReply(path, c.reply);
    const CtdbVerification v = VerifyWithCtdb(SyntheticAudio(), disc, {1, 2}, LocalSettings(server));
    EXPECT_EQ(v.verdict, c.verdict);
    const std::string text = CtdbVerdictText(v);
    EXPECT_EQ(text.substr(0, c.text.size()), c.text) << text;
    // One request whatever the outcome, so a refused or cut answer is not asked for again.
    EXPECT_EQ(server.RequestedPaths(), std::vector<std::string>{path});
    const std::vector<std::string> lines = CtdbVerificationLines(v);
    // The report block ends with the same sentence that CtdbVerdictText gives, so the two cannot
    // drift apart.
    EXPECT_EQ(lines.back(), "  CTDB: " + text);
  }
}

TEST(VerifyWithCtdb, AsksNothingOfADeadServerOrForACopyItCannotJudge) {
  const disc::DiscToc disc = SmallDisc();
  CtdbSettings dead;
  // A loopback port on which the test counts on nothing listening, so connecting fails.
  dead.baseUrl = "http://127.0.0.1:1";
  dead.timeouts = {2000, 2000, 2000, 2000};
  const CtdbVerification offline = VerifyWithCtdb(SyntheticAudio(), disc, {1, 2}, dead);
  EXPECT_EQ(offline.verdict, CtdbVerdict::Unavailable);
  EXPECT_EQ(CtdbVerdictText(offline),
            "Not compared: no answer from the database (cannot connect to the "
            "CUETools database)");
  // Without an answer there is no match, neither for the disc nor for a track.
  EXPECT_FALSE(CtdbDiscMatches(offline));
  EXPECT_FALSE(CtdbTrackMatches(offline, 1));

  HttpTestServer server;
  ASSERT_TRUE(server.Listening());
  // The disc checksum spans all audio tracks, so a copy of track 2 alone cannot be compared. This
  // is settled before any request goes out.
  const CtdbVerification partial = VerifyWithCtdb(SyntheticAudio(), disc, {2}, LocalSettings(server));
  EXPECT_EQ(partial.verdict, CtdbVerdict::NotCompared);
  EXPECT_EQ(CtdbVerdictText(partial), "Not compared: the copy does not hold every audio track");
  EXPECT_TRUE(server.RequestedPaths().empty());

  CtdbSettings refused;
  refused.baseUrl.clear();
  // Settings that already carry an error make no lookup; their text becomes the reason in the
  // verdict.
  refused.error = "KESTRUNE_CTDB_URL is not an address of the form http://host:port";
  EXPECT_EQ(CtdbVerdictText(VerifyWithCtdb(SyntheticAudio(), disc, {1, 2}, refused)),
            "Not compared: no answer from the database (" + refused.error + ")");
}

// Builds the answer by hand and calls VerifyAgainstCtdb directly, so no server takes part.
TEST(CtdbTrackMatches, TakesTheWholeDiscOrTheTracksOwnChecksum) {
  const disc::DiscToc disc = SmallDisc();
  const CtdbToc toc = CtdbTocOf(disc);
  const CtdbCrcs truth = ComputeCtdbCrcs(SyntheticAudio(), toc);
  CtdbAnswer answer;
  answer.kind = CtdbAnswerKind::Found;
  // Track 2 differs from the one entry: the disc does not match, track 1 does.
  answer.entries.push_back({"1", truth.disc ^ 1, 3, {truth.tracks[0], truth.tracks[1] ^ 1}});
  // One flipped bit in the disc checksum makes the disc fail, while track 1 still matches through
  // its own checksum in the same entry.
  const CtdbVerification v = VerifyAgainstCtdb(SyntheticAudio(), disc, {1, 2}, answer);
  EXPECT_EQ(v.verdict, CtdbVerdict::NotAccurate);
  EXPECT_TRUE(CtdbTrackMatches(v, 1));
  EXPECT_FALSE(CtdbTrackMatches(v, 2));
  // A number the disc does not have is simply no match.
  EXPECT_FALSE(CtdbTrackMatches(v, 3));
  // Matches the whole disc and brings no track checksums. Track 2 now counts as matching through
  // the disc, although the first entry still holds another value for it.
  answer.entries.push_back({"2", truth.disc, 1, {}});
  const CtdbVerification whole = VerifyAgainstCtdb(SyntheticAudio(), disc, {1, 2}, answer);
  EXPECT_TRUE(CtdbDiscMatches(whole));
  EXPECT_TRUE(CtdbTrackMatches(whole, 2));
}

}  // namespace
}  // namespace kestrune::identity
