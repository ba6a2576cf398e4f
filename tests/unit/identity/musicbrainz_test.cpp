// The MusicBrainz client against a loopback server that answers as the web service does (the
// answers are hand-written in tests/fixtures/musicbrainz/ from the service's JSON format): the
// requests it sends, the releases it reads, the fallback to the table of contents, and a clear
// note for every answer that gives no names.
#include "identity/musicbrainz.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "support/capture.hpp"
#include "support/http_test_server.hpp"
#include "support/paths.hpp"

namespace kestrune::identity {
namespace {

using test::HttpTestServer;
using test::ReplyKind;
using test::TestReply;

// A disc of three tracks without pregaps. Its numbers are tied to kTocRequest: with 150 added, the
// starts become 150, 1650 and 2850 and the lead-out 3825, so a change here needs the same change
// there.
disc::DiscToc ThreeTracks() {
  disc::DiscToc toc;
  const uint32_t starts[] = {0, 1500, 2700};
  for (uint32_t i = 0; i < 3; ++i) {
    disc::TrackEntry t;
    t.number = i + 1;
    t.start = t.pregapStart = starts[i];
    // The end is the track's last sector, one before the next start: 1499, 2699 and, from the
    // lead-out, 3674.
    t.end = (i + 1 < 3 ? starts[i + 1] : 3675) - 1;
    toc.tracks.push_back(t);
  }
  toc.leadOut = 3675;
  return toc;
}

// Uses the program's own computation, so these tests check that the lookup sends that identifier,
// not that the identifier is right.
std::string DiscIdOf(const disc::DiscToc& toc) {
  return MusicBrainzDiscId(MusicBrainzTocOf(toc));
}

// The two requests as the service documents them.
std::string DiscIdRequest(const std::string& id) {
  return "/ws/2/discid/" + id + "?inc=artist-credits+recordings+release-groups+labels+isrcs&fmt=json";
}
// After "toc=" come the first track, the last track, the lead-out and then each offset, for the
// disc of ThreeTracks. The "-" stands where the disc ID would be. The requests are compared as
// whole strings, so even the order of the parameters counts.
const std::string kTocRequest =
    "/ws/2/discid/"
    "-?toc=1+3+3825+150+1650+2850&cdstubs=no&inc=artist-credits+recordings+release-groups+labels+"
    "isrcs&fmt=json";

// A fixture with the disc's ID in place of @DISCID@.
std::vector<uint8_t> Fixture(const std::string& name, const std::string& discId) {
  std::ifstream in(test::FixturePath("musicbrainz/" + name), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // A fixture that is missing also reads as empty; failing here names the file instead of leaving
  // a puzzling lookup result.
  EXPECT_FALSE(text.empty()) << name;
  // Each search starts again from the front. The loop ends because a disc ID has no '@' and so
  // cannot bring the placeholder back; 8 is the placeholder's length.
  for (size_t at = text.find("@DISCID@"); at != std::string::npos; at = text.find("@DISCID@"))
    text.replace(at, 8, discId);
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Sets only the status and the body and does not check that the body is JSON, which lets the
// failure cases send broken text through it.
TestReply Json(int status, std::vector<uint8_t> body) {
  TestReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// Settings that point at the test server, with a pacer running on a simulated clock. The clock is
// declared before the pacer, which is built from it, and the settings hold a pointer to this
// object's own pacer, so the object must stay in place and outlive the lookup; a copy would still
// point at the first one's pacer.
struct Local {
  platform::SimulatedClock clock;
  RequestPacer pacer{clock};
  MusicBrainzSettings settings;
  explicit Local(const HttpTestServer& server) {
    settings = DefaultMusicBrainzSettings();
    settings.baseUrl = server.BaseUrl();
    // The defaults depend on an environment variable. Replacing the address and clearing the error
    // keeps a value set on the machine from turning the lookup into a skipped one.
    settings.error.clear();
    settings.timeouts = {2000, 2000, 2000, 2000};
    settings.pacer = &pacer;
  }
};

// The fixture describes a release of two media in which the second lists the disc ID, so the
// lookup has to pick the medium as well as the release. The checks then follow the answer field by
// field.
TEST(MusicBrainzLookup, ReadsTheReleaseAndTheMediumThatHoldsTheDisc) {
  const disc::DiscToc toc = ThreeTracks();
  const std::string id = DiscIdOf(toc);
  HttpTestServer server;
  ASSERT_TRUE(server.Listening());
  server.SetReply(DiscIdRequest(id), Json(200, Fixture("discid-found.json", id)));
  Local local(server);
  test::CaptureStdout out;
  const MusicBrainzLookup lookup = LookupDiscInMusicBrainz(toc, local.settings);
  EXPECT_EQ(out.Text(), "") << "the lookup prints nothing";
  ASSERT_TRUE(lookup.found()) << lookup.note;
  EXPECT_FALSE(lookup.byToc);
  // Exactly one request: an answer found by disc ID must not be followed by a query by table of
  // contents.
  EXPECT_EQ(server.RequestedPaths(), std::vector<std::string>{DiscIdRequest(id)});
  ASSERT_EQ(server.UserAgents().size(), 1u);
  // rfind with position 0 finds the text only at the very start, so 0 means "begins with".
  EXPECT_EQ(server.UserAgents()[0].rfind("Kestrune/", 0), 0u) << server.UserAgents()[0];
  EXPECT_NE(server.UserAgents()[0].find(" ( http"), std::string::npos) << "the service asks for a contact";
  EXPECT_EQ(server.UserAgents()[0].back(), ')');

  ASSERT_EQ(lookup.releases.size(), 1u);
  const ReleaseMetadata& r = lookup.releases[0];
  EXPECT_EQ(r.releaseId, "0a1b2c3d-0000-4000-8000-000000000001");
  EXPECT_EQ(r.title, "Night/Day (Remastered)");
  EXPECT_EQ(r.artist, "The Real Virtuals & Guest") << "names with their join phrases";
  EXPECT_EQ(r.artistIds, (std::vector<std::string>{"a0000000-0000-4000-8000-00000000000a",
                                                   "b0000000-0000-4000-8000-00000000000b"}));
  EXPECT_EQ(r.releaseGroupId, "c0000000-0000-4000-8000-00000000000c");
  EXPECT_EQ(r.date, "1997-03-10");
  EXPECT_EQ(r.country, "GB");
  EXPECT_EQ(r.label, "Virtual Records");
  EXPECT_EQ(r.catalogNumber, "VIRT 042");
  EXPECT_EQ(r.barcode, "5012345678900");
  EXPECT_EQ(r.discNumber, 2u) << "the second medium lists the disc ID, not the first";
  EXPECT_EQ(r.discTotal, 2u);
  ASSERT_EQ(r.tracks.size(), 3u);
  EXPECT_EQ(r.tracks[0].title, "Dawn");
  EXPECT_EQ(r.tracks[1].number, 2u);
  EXPECT_EQ(r.tracks[1].title, "Noon: Part 1/2") << "the track's title, not its recording's";
  EXPECT_EQ(r.tracks[1].artist, "Guest");
  EXPECT_EQ(r.tracks[1].recordingId, "f2000000-0000-4000-8000-000000000002");
  EXPECT_EQ(r.tracks[1].releaseTrackId, "e2000000-0000-4000-8000-000000000002");
  EXPECT_EQ(r.tracks[0].isrcs, std::vector<std::string>{"GBAAA9700001"});
}

// The order of the service is kept as it came, and preferring an official release is left to
// DefaultReleaseIndex. Here the bootleg stays at index 0 while the default is index 1.
TEST(MusicBrainzLookup, SeveralReleasesKeepTheirOrderAndTheFirstOfficialIsTheDefault) {
  const disc::DiscToc toc = ThreeTracks();
  const std::string id = DiscIdOf(toc);
  HttpTestServer server;
  server.SetReply(DiscIdRequest(id), Json(200, Fixture("discid-several.json", id)));
  Local local(server);
  const MusicBrainzLookup lookup = LookupDiscInMusicBrainz(toc, local.settings);
  ASSERT_TRUE(lookup.found()) << lookup.note;
  ASSERT_EQ(lookup.releases.size(), 2u) << "a release with no medium of this disc is left out";
  EXPECT_EQ(lookup.releases[0].status, "Bootleg");
  EXPECT_EQ(lookup.releases[1].title, "Night Songs");
  EXPECT_EQ(DefaultReleaseIndex(lookup.releases), 1u) << "the first official release, not the first";
  EXPECT_EQ(DefaultReleaseIndex({lookup.releases[0]}), 0u) << "no official one: the first";
}

// A 404 for the disc ID is a real answer, "not known", and it alone leads to the second request.
// If the table of contents finds nothing either, a 404 and an empty release list come to the same
// result and note.
TEST(MusicBrainzLookup, AnUnknownDiscIdFallsBackToTheTableOfContentsOneSecondLater) {
  const disc::DiscToc toc = ThreeTracks();
  const std::string id = DiscIdOf(toc);
  const struct {
    const char* name;
    TestReply tocReply;
    MusicBrainzAnswer answer;
    size_t releases;
  } cases[] = {
      {"found by its table of contents", Json(200, Fixture("toc-fuzzy.json", id)), MusicBrainzAnswer::Found,
       1},
      {"unknown either way", Json(404, Fixture("not-found.json", id)), MusicBrainzAnswer::NotFound, 0},
      {"no release fits", Json(200, Bytes(R"({"release-count": 0, "release-offset": 0, "releases": []})")),
       MusicBrainzAnswer::NotFound, 0},
  };
  for (const auto& c : cases) {
    // A new server and a new pacer for each case, so that recorded paths and request times of one
    // case do not reach the next.
    HttpTestServer server;
    server.SetReply(DiscIdRequest(id), Json(404, Fixture("not-found.json", id)));
    server.SetReply(kTocRequest, c.tocReply);
    Local local(server);
    const uint64_t before = local.clock.NowNs();
    const MusicBrainzLookup lookup = LookupDiscInMusicBrainz(toc, local.settings);
    EXPECT_EQ(lookup.answer, c.answer) << c.name << ": " << lookup.note;
    EXPECT_EQ(lookup.releases.size(), c.releases) << c.name;
    EXPECT_EQ(server.RequestedPaths(), (std::vector<std::string>{DiscIdRequest(id), kTocRequest})) << c.name;
    // Measured on the simulated clock in nanoseconds: the two requests must lie at least one
    // second apart.
    EXPECT_GE(local.clock.NowNs() - before, 1'000'000'000u) << c.name << ": the second request came too soon";
    if (c.releases > 0) {
      EXPECT_TRUE(lookup.byToc) << c.name;
      EXPECT_EQ(lookup.releases[0].tracks.size(), 3u) << c.name << ": the medium with as many tracks";
    } else {
      EXPECT_EQ(lookup.note, "the disc is not in MusicBrainz") << c.name;
    }
  }
}

// Whatever goes wrong, one clear line and no names; the copy goes on with CD-TEXT.
TEST(MusicBrainzLookup, EveryFailedAnswerGivesOneClearNote) {
  // Separates NoAnswer from NotFound: a failed answer says nothing about whether the disc is
  // known, so it must neither trigger the fallback nor claim that the disc is missing.
  const disc::DiscToc toc = ThreeTracks();
  const std::string id = DiscIdOf(toc);
  const std::string text = "{\"releases\": []}";
  // One byte above the limit, and all blanks, which would be invalid JSON too. The expected note
  // speaks of the size, so the size has to be checked before the text is parsed.
  std::vector<uint8_t> huge(kMaxMusicBrainzBytes + 1, ' ');
  // A hundred thousand open brackets: the parser must stop at a depth limit with its own note, as
  // unlimited recursion could exhaust the stack.
  std::vector<uint8_t> deep(100000, '[');
  const struct {
    const char* name;
    TestReply reply;
    const char* note;
  } cases[] = {
      {"rate limited", Json(503, Fixture("rate-limited.json", id)),
       "MusicBrainz is limiting requests (HTTP 503); try again in a moment"},
      {"refused", Json(403, {}), "MusicBrainz refused the request (HTTP 403)"},
      {"a redirect", Json(301, {}), "MusicBrainz answered with a redirect (HTTP 301), which is not followed"},
      {"a server error", Json(500, {}), "MusicBrainz answered HTTP 500"},
      {"not JSON", Json(200, std::vector<uint8_t>{'<', 'h', 't', 'm', 'l', '>'}),
       "the MusicBrainz answer is not valid JSON"},
      {"JSON cut short", Json(200, std::vector<uint8_t>(text.begin(), text.end() - 2)),
       "the MusicBrainz answer is not valid JSON"},
      {"JSON of another shape", Json(200, std::vector<uint8_t>{'[', '1', ']'}),
       "the MusicBrainz answer is not valid JSON"},
      {"no release list", Json(200, std::vector<uint8_t>{'{', '}'}),
       "the MusicBrainz answer lists no releases"},
      {"nested without end", Json(200, deep), "the MusicBrainz answer nests too deeply"},
      {"huge", Json(200, huge), "the MusicBrainz answer is larger than 4 MB"},
      {"a body cut short", TestReply{200, Fixture("discid-found.json", id), ReplyKind::Truncated, 0},
       "the request to MusicBrainz failed"},
  };
  for (const auto& c : cases) {
    HttpTestServer server;
    server.SetReply(DiscIdRequest(id), c.reply);
    Local local(server);
    const MusicBrainzLookup lookup = LookupDiscInMusicBrainz(toc, local.settings);
    EXPECT_EQ(lookup.answer, MusicBrainzAnswer::NoAnswer) << c.name;
    EXPECT_TRUE(lookup.releases.empty()) << c.name;
    // Only the beginning is compared, so a note may go on with details of the failure.
    EXPECT_EQ(lookup.note.rfind(c.note, 0), 0u) << c.name << ": " << lookup.note;
    EXPECT_EQ(lookup.note.find('\n'), std::string::npos) << c.name;
    EXPECT_EQ(server.RequestedPaths().size(), 1u) << c.name << ": no fallback after a failed answer";
  }
}

TEST(MusicBrainzLookup, ADeadServerOrARefusedAddressIsANote) {
  std::string deadUrl;
  {
    // The server lives only long enough to lend its address; once the scope ends, nothing listens
    // there and the connection is refused.
    HttpTestServer closed;
    deadUrl = closed.BaseUrl();
  }
  HttpTestServer server;
  Local local(server);
  local.settings.baseUrl = deadUrl;
  MusicBrainzLookup lookup = LookupDiscInMusicBrainz(ThreeTracks(), local.settings);
  EXPECT_EQ(lookup.answer, MusicBrainzAnswer::NoAnswer);
  EXPECT_EQ(lookup.note, "cannot connect to MusicBrainz (offline?)");
  // The identifier is computed from the disc alone, so it is filled in even when the request
  // fails.
  EXPECT_EQ(lookup.discId, DiscIdOf(ThreeTracks())) << "the ID is known without the service";

  for (const char* refused : {"ftp://127.0.0.1:1", "http://host/path", "file:///etc/passwd"}) {
    // The variable has to be set before the settings are read, since DefaultMusicBrainzSettings
    // looks at it then. A refused address shows up as an error in the settings, and the lookup
    // passes that text on as its note, with the answer Skipped.
    test::ScopedEnv env(std::string(kMusicBrainzUrlVariable), refused);
    const MusicBrainzSettings settings = DefaultMusicBrainzSettings();
    EXPECT_FALSE(settings.error.empty()) << refused;
    lookup = LookupDiscInMusicBrainz(ThreeTracks(), settings);
    EXPECT_EQ(lookup.answer, MusicBrainzAnswer::Skipped) << refused;
    EXPECT_EQ(lookup.note, settings.error) << refused;
  }
  // The closing slash is dropped because the request paths begin with one; kept, it would give
  // "//ws/2/...".
  test::ScopedEnv env(std::string(kMusicBrainzUrlVariable), server.BaseUrl() + "/");
  EXPECT_EQ(DefaultMusicBrainzSettings().baseUrl, server.BaseUrl());
}

// Text of a server goes into file names, sheets, logs and the terminal; identifiers into
// addresses and tags. Neither may carry what they should not.
TEST(ParseMusicBrainzReleases, ControlCharactersAndIdentifiersOfAnotherFormAreNotTaken) {
  const disc::DiscToc toc = ThreeTracks();
  const MusicBrainzToc mb = MusicBrainzTocOf(toc);
  const std::string json = R"({"releases": [
      {"id": "../../etc/passwd", "title": "Bad", "media": [{"track-count": 3, "tracks": []}]},
      {"id": "55555555-0000-4000-8000-000000000005", "title": "Line\nBreak\u001b[2J",
       "artist-credit": [{"name": "A", "artist": {"id": "NOT-AN-MBID"}}],
       "media": [{"track-count": 3, "tracks": [
         {"id": "e5000000-0000-4000-8000-000000000001", "position": 1, "title": "T",
          "recording": {"id": "F5000000-0000-4000-8000-000000000001"}},
         {"position": 9, "title": "beyond the disc"}]}]}]})";
  const ParsedReleases parsed = ParseMusicBrainzReleases(json, "", mb);
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.releases.size(), 1u) << "a release without a valid MBID is left out";
  const ReleaseMetadata& r = parsed.releases[0];
  // The newline and the escape character each become one blank; the "[2J" behind the escape stays
  // as ordinary text.
  EXPECT_EQ(r.title, "Line Break [2J");
  EXPECT_TRUE(r.artistIds.empty());
  ASSERT_EQ(r.tracks.size(), 1u) << "a track beyond the disc's is left out";
  // An identifier with an upper-case F is dropped, not converted, while the track itself and its
  // valid release track ID are kept.
  EXPECT_EQ(r.tracks[0].recordingId, "") << "MBIDs are lower-case";
  EXPECT_EQ(r.tracks[0].releaseTrackId, "e5000000-0000-4000-8000-000000000001");

  // A name beyond any real one is cut, at a character boundary: tags and names stay UTF-8.
  const std::string longTitle = std::string(1023, 'a') + "\xC3\xA9";
  const std::string longJson = R"({"releases": [{"id": "55555555-0000-4000-8000-000000000005", "title": ")" +
                               longTitle + R"(", "media": [{"track-count": 3}]}]})";
  const ParsedReleases cut = ParseMusicBrainzReleases(longJson, "", mb);
  ASSERT_EQ(cut.releases.size(), 1u) << cut.error;
  // The last character takes two bytes, which makes the title 1025 bytes long. A cut after 1024
  // would fall between those two and leave broken UTF-8, so the whole character goes and 1023
  // bytes remain.
  EXPECT_EQ(cut.releases[0].title, std::string(1023, 'a'));
}

}  // namespace
}  // namespace kestrune::identity
