// The AccurateRip client and the HTTP client behind it, against a local server on loopback that
// serves generated dBAR files and misbehaves on request.
#include "identity/accuraterip_client.hpp"

#include <gtest/gtest.h>

#include "identity_test_support.hpp"
#include "platform/http.hpp"
#include "support/capture.hpp"
#include "support/http_test_server.hpp"

namespace kestrune::identity {
namespace {

using test::HttpTestServer;
using test::ReplyKind;
using test::TestReply;

// Runs AccurateRip lookups and plain HTTP fetches against a server inside the test process and
// checks both what the caller gets and what the server saw. A typical test derives the identifiers
// from a table of contents, builds a matching dBAR file, registers it under the path for those
// identifiers and then makes the call with settings that point at the server. The reply has to be
// registered before the call. Table tests start a new server per case where the recorded requests
// or a stalled reply would otherwise spill into the next one.
AccurateRipSettings LocalSettings(const HttpTestServer& server, uint32_t timeoutMs = 2000) {
  AccurateRipSettings s;
  s.baseUrl = server.BaseUrl();
  s.timeouts = {timeoutMs, timeoutMs, timeoutMs, timeoutMs};
  return s;
}

// Eleven track starts and the lead-out at 191961. Together they add up to 1106564, or 0x0010e284,
// the first identifier in the lookup address checked further down. The static is built on first
// use and lives until the program ends, so the reference stays valid.
const disc::DiscToc& KingsSingle() {
  static const disc::DiscToc toc = test::MakeAudioToc(
      {0, 17811, 36292, 51543, 68850, 84167, 99297, 113200, 126763, 149822, 166858}, 191961);
  return toc;
}

// A file with one pressing whose checksums run up from 0x1000, one per track: 11 tracks give
// 0x1000 to 0x100a. The identifiers go into the record header, so passing those of another disc
// gives a well-formed file that must still be refused.
std::vector<uint8_t> ValidDbar(const AccurateRipDiscIds& ids) {
  std::vector<uint32_t> crcs;
  for (int i = 0; i < ids.trackCount; ++i) crcs.push_back(0x1000u + static_cast<uint32_t>(i));
  return test::BuildDbarFile(ids, {{crcs, {}}});
}

TEST(LookupDiscInAccurateRip, GivesTheDatabasesAnswerOnlyForARecordOfTheDisc) {
  const AccurateRipDiscIds ids = AccurateRipDiscIdsOf(KingsSingle());
  const std::string path = DbarPath(ids);
  // One byte over the limit, the smallest body that must be refused for its size.
  std::vector<uint8_t> tooLarge(kMaxDbarBytes + 1, 0);
  // A verdict only for an answer the database gave; no answer when none came or it cannot be read.
  const LookupAnswer kFound = LookupAnswer::Found;
  const LookupAnswer kNothing = LookupAnswer::NoAnswer;
  const std::vector<uint8_t> page = {'<', 'h', 't', 'm', 'l', '>', '\n'};
  const char* const cut = "The server's reply was cut short";
  const std::string unreadable = "The AccurateRip answer cannot be read (";
  // The reason names a request that failed or a 200 answer that is no record of the disc; another
  // status needs none.
  const struct {
    const char* name;
    TestReply reply;
    LookupAnswer answer;
    std::string reason;
  } cases[] = {
      {"found", {200, ValidDbar(ids)}, kFound, ""},
      {"found without Content-Length", {200, ValidDbar(ids), ReplyKind::NoLength}, kFound, ""},
      {"not found", {404, {}}, LookupAnswer::NotFound, ""},
      {"not found with a page", {404, std::vector<uint8_t>(300, '<')}, LookupAnswer::NotFound, ""},
      {"server error", {500, {}}, kNothing, ""},
      {"server error with the disc's record", {500, ValidDbar(ids)}, kNothing, ""},
      {"service unavailable", {503, {}}, kNothing, ""},
      {"truncated body", {200, ValidDbar(ids), ReplyKind::Truncated}, kNothing, cut},
      {"Content-Length too long", {200, ValidDbar(ids), ReplyKind::LongLength}, kNothing, cut},
      {"Content-Length too short",
       {200, ValidDbar(ids), ReplyKind::ShortLength},
       kNothing,
       unreadable + "the reply ends inside the first record)"},
      {"slow reply",
       {200, ValidDbar(ids), ReplyKind::Normal, 5000},
       kNothing,
       "The AccurateRip server did not answer in time"},
      {"a page that is no dBAR file",
       {200, std::vector<uint8_t>(200, '<')},
       kNothing,
       unreadable + "the record header does not name this disc)"},
      {"an empty 200", {200, {}}, kNothing, unreadable + "the reply is shorter than a record header)"},
      {"another disc's record",
       {200, ValidDbar({11, 1, 2, 3})},
       kNothing,
       unreadable + "the record header does not name this disc)"},
      {"absurdly large body", {200, tooLarge}, kNothing, "The server's reply was too large for a dBAR file"},
      {"no status line", {200, page, ReplyKind::NotHttp}, kNothing, "The server's reply was not HTTP"},
      {"the disc's record without a status line",
       {200, ValidDbar(ids), ReplyKind::NotHttp},
       kNothing,
       "The server's reply was not HTTP"},
      {"closed without a word", {200, {}, ReplyKind::NotHttp}, kNothing, "The server's reply was not HTTP"},
  };
  for (const auto& c : cases) {
    // A server of its own for this case, because the request list is compared as a whole below.
    HttpTestServer server;
    ASSERT_TRUE(server.Listening());
    server.SetReply(path, c.reply);
    test::CaptureStdout capture;
    // Starts with a dummy entry so that a callback that never runs is noticed: the list would then
    // not be empty at the check. When it does run, it stores the requests seen so far, which must
    // be none.
    std::vector<std::string> requestedBeforeIds{"not told"};
    const AccurateRipLookupResult r =
        LookupDiscInAccurateRip(KingsSingle(), LocalSettings(server, c.reply.delayMs ? 300 : 2000),
                                [&](const AccurateRipDiscIds& told) {
                                  EXPECT_EQ(told, ids) << c.name;
                                  requestedBeforeIds = server.RequestedPaths();
                                });
    EXPECT_EQ(r.answer, c.answer) << c.name;
    EXPECT_EQ(r.skipReason, c.reason) << c.name;
    EXPECT_EQ(r.found(), c.answer == kFound) << c.name;
    // A disc that is not in the database is a finished lookup, so NotFound counts as Done. Only
    // the lack of an answer is Failed.
    EXPECT_EQ(r.outcome, c.answer == kNothing ? disc::Outcome::Failed : disc::Outcome::Done) << c.name;
    // The identifiers are filled in whatever the server did, so a caller can still show them after
    // a failure.
    EXPECT_EQ(r.ids, ids) << c.name;
    EXPECT_TRUE(requestedBeforeIds.empty()) << c.name << ": the identifiers come before the request";
    EXPECT_EQ(capture.Text(), "") << c.name << ": the lookup prints nothing";
    // Exactly one entry also means that a failed request is not tried again.
    EXPECT_EQ(server.RequestedPaths(), std::vector<std::string>{path}) << c.name;
    EXPECT_EQ(server.UserAgents(), std::vector<std::string>{"Kestrune/1.0"}) << c.name;
  }
}

TEST(LookupDiscInAccurateRip, SaysWhyWhenNoLookupCouldBeMade) {
  std::string unusedPort;
  {
    HttpTestServer closed;  // a port that nobody listens on once the server is gone
    unusedPort = closed.BaseUrl();
  }
  // NoAnswer stands for a request that was tried and got nowhere, Skipped for one that could not
  // even be started. An error already present in the settings is passed on word for word as the
  // reason. The host under .invalid cannot resolve, as that top-level domain is reserved for such
  // use.
  const struct {
    const char* name;
    std::string baseUrl;
    std::string error;
    LookupAnswer answer;
    const char* reason;
  } cases[] = {
      {"nobody listens", unusedPort, "", LookupAnswer::NoAnswer, "Cannot connect to AccurateRip"},
      {"no such host", "http://no-such-host.invalid", "", LookupAnswer::NoAnswer,
       "The AccurateRip server's name did not resolve"},
      {"the client cannot start", "ftp://127.0.0.1", "", LookupAnswer::Skipped, "Failed to initialize HTTP"},
      {"refused override", "", "KESTRUNE_ACCURATERIP_URL is not an address of the form http://host:port",
       LookupAnswer::Skipped, "KESTRUNE_ACCURATERIP_URL is not an address of the form http://host:port"},
  };
  for (const auto& c : cases) {
    AccurateRipSettings settings;
    settings.baseUrl = c.baseUrl;
    settings.error = c.error;
    settings.timeouts = {1000, 1000, 1000, 1000};
    const AccurateRipLookupResult r = LookupDiscInAccurateRip(KingsSingle(), settings);
    EXPECT_EQ(r.outcome, disc::Outcome::Failed) << c.name;
    EXPECT_EQ(r.answer, c.answer) << c.name;
    EXPECT_EQ(r.skipReason, c.reason) << c.name;
    EXPECT_EQ(r.ids, AccurateRipDiscIdsOf(KingsSingle())) << c.name;
  }
  // A disc with a single data track has nothing to look up, and that is reported as Skipped with a
  // reason of its own.
  const AccurateRipLookupResult noAudio =
      LookupDiscInAccurateRip(test::MakeToc({{0, false}}, 5000), AccurateRipSettings{});
  EXPECT_EQ(noAudio.answer, LookupAnswer::Skipped);
  EXPECT_EQ(noAudio.skipReason, "No audio tracks on this disc");
}

TEST(AccurateRipSettings, OverrideTakesOnlySchemeHostAndPort) {
  const struct {
    const char* text;
    const char* normalised;
  } cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://www.accuraterip.com", "http://www.accuraterip.com"},
      {"https://mirror.example.org:443", "https://mirror.example.org:443"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"ftp://127.0.0.1", ""},
      {"127.0.0.1:8080", ""},
      {"http://", ""},
      {"http://host:0", ""},
      {"http://host:65536", ""},
      {"http://host:80x", ""},
      {"http://host/path", ""},
      {"http://user@host", ""},
      {"http://host?x=1", ""},
      {"http://ho st", ""},
      {"file:///etc/passwd", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseBaseUrl(c.text), c.normalised) << c.text;

  {
    // The variable is set only for this block, so the blocks do not influence each other.
    test::ScopedEnv env(std::string(kAccurateRipUrlVariable), "http://127.0.0.1:1234/");
    const AccurateRipSettings s = DefaultAccurateRipSettings();
    EXPECT_EQ(s.baseUrl, "http://127.0.0.1:1234");
    EXPECT_TRUE(s.error.empty());
    // This call gets no settings, so it has to take the override from the environment itself and
    // must stay inside the block. The three directories are the last three hex digits of the first
    // identifier, last one first: 0010e284 gives 4/8/2. The track count is written in decimal with
    // three digits.
    EXPECT_EQ(AccurateRipLookupUrl({11, 0x0010e284, 0x009228a3, 0x9809ff0b}),
              "http://127.0.0.1:1234/accuraterip/4/8/2/dBAR-011-0010e284-009228a3-9809ff0b.bin");
  }
  {
    test::ScopedEnv env(std::string(kAccurateRipUrlVariable), "http://evil/x?");
    const AccurateRipSettings s = DefaultAccurateRipSettings();
    // A refused override leaves no address at all. Falling back to the public server would hide
    // the mistake and send requests where the user did not want them.
    EXPECT_TRUE(s.baseUrl.empty());
    EXPECT_FALSE(s.error.empty());
  }
  {
    test::ScopedEnv env(std::string(kAccurateRipUrlVariable), "");
    const AccurateRipSettings s = DefaultAccurateRipSettings();
    EXPECT_EQ(s.baseUrl, "http://www.accuraterip.com");
    EXPECT_EQ(s.timeouts.resolveMs, 5000u);
    EXPECT_EQ(s.timeouts.connectMs, 10000u);
    EXPECT_EQ(s.timeouts.sendMs, 5000u);
    EXPECT_EQ(s.timeouts.receiveMs, 10000u);
  }
}

TEST(FetchAccurateRipCrcs, ReturnsTheFirstRecordInEitherEntryForm) {
  // Three tracks, so a record in this test carries three checksums. Both pressings use different
  // values, which shows which record a result came from.
  const AccurateRipDiscIds ids{3, 0x0000aaaa, 0x0000bbbb, 0x03000003};
  const std::vector<test::DbarPressing> pressings = {{{0x11, 0x22, 0x33}, {}}, {{0x44, 0x55, 0x66}, {}}};
  // The table names the files instead of holding them: with a vector built into each element GCC 12
  // at -O3 warns that the elements' destruction may read them uninitialised (a false alarm that
  // stops the Release build).
  const std::vector<uint8_t> longTwo = test::BuildDbarFile(ids, pressings, true);
  const std::vector<uint8_t> longFirst = test::BuildDbarFile(ids, {pressings[0]}, true);
  // Holds only the second pressing, which is then the first record of its file: the expected 0x44,
  // 0x55, 0x66 follow from position in the file and not from known values.
  const std::vector<uint8_t> shortSecond = test::BuildDbarFile(ids, {pressings[1]}, false);
  const std::vector<uint8_t> shortTwo = test::BuildDbarFile(ids, pressings, false);
  const std::vector<uint8_t> none;
  const struct {
    const char* name;
    int status;
    // A reference to one of the vectors above, which therefore have to be declared before the
    // table and outlive it.
    const std::vector<uint8_t>& body;
    ReplyKind kind;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"long form, two pressings", 200, longTwo, ReplyKind::Normal, {0x11, 0x22, 0x33}},
      {"short form, one pressing", 200, shortSecond, ReplyKind::Normal, {0x44, 0x55, 0x66}},
      {"short form, two pressings", 200, shortTwo, ReplyKind::Normal, {0x11, 0x22, 0x33}},
      {"not found", 404, none, ReplyKind::Normal, {}},
      {"server error with a body", 500, longTwo, ReplyKind::Normal, {}},
      {"cut inside the first record", 200, longFirst, ReplyKind::ShortLength, {}},
  };
  for (const auto& c : cases) {
    HttpTestServer server;
    server.SetReply(DbarPath(ids), {c.status, c.body, c.kind});
    test::CaptureStdout capture;
    // The identifiers travel as text here, so this also checks that the string form can be read
    // back to the same path. Unlike the disc lookup, this function gives no reason: a 404, a 500
    // and a cut record all come back as an empty list.
    EXPECT_EQ(FetchAccurateRipCrcs(AccurateRipIdString(ids), LocalSettings(server)), c.expected) << c.name;
    EXPECT_EQ(capture.Text(), "") << "prints nothing: " << c.name;
    // This caller announces itself under another name than the disc lookup does.
    EXPECT_EQ(server.UserAgents(), std::vector<std::string>{"OffsetCalibration/1.0"}) << c.name;
  }
}

TEST(FetchAccurateRipCrcs, SendsNothingForAMalformedIdentifier) {
  HttpTestServer server;
  // Among these are a text with only three of the four parts, one whose track count is no number,
  // and a complete identifier with "/x" behind it, which must not find its way into a request
  // path.
  for (const char* text :
       {"", "011-0010e284-009228a3", "abc-0010e284-009228a3-9809ff0b", "011-0010e284-009228a3-9809ff0b/x"}) {
    EXPECT_TRUE(FetchAccurateRipCrcs(text, LocalSettings(server)).empty()) << text;
  }
  // An empty result alone could also come from a 404, so the server's list has to prove that
  // nothing was sent.
  EXPECT_TRUE(server.RequestedPaths().empty());
}

TEST(HttpGet, RefusesOtherSchemesAndBoundsTheBody) {
  HttpTestServer server;
  server.SetReply("/body", {200, std::vector<uint8_t>(1000, 'x')});
  const platform::HttpTimeouts t{2000, 2000, 2000, 2000};

  // The limit is inclusive: a body of 1000 bytes passes with a limit of 1000 and fails with 999.
  // After the failure the body is empty, so no partial data reaches the caller.
  const platform::HttpResponse fine = platform::HttpGet(server.BaseUrl() + "/body", t, 1000);
  EXPECT_TRUE(fine.ok) << fine.error;
  EXPECT_EQ(fine.status, 200);
  EXPECT_EQ(fine.body.size(), 1000u);

  const platform::HttpResponse capped = platform::HttpGet(server.BaseUrl() + "/body", t, 999);
  EXPECT_FALSE(capped.ok);
  EXPECT_EQ(capped.failure, platform::HttpFailure::TooLarge);
  EXPECT_TRUE(capped.body.empty());

  // Without a Content-Length the size is not known in advance, so the client has to count while
  // receiving and stop once 5000 bytes exceed 4096.
  server.SetReply("/chunk", {200, std::vector<uint8_t>(5000, 'y'), ReplyKind::NoLength});
  const platform::HttpResponse unannounced = platform::HttpGet(server.BaseUrl() + "/chunk", t, 4096);
  EXPECT_EQ(unannounced.failure, platform::HttpFailure::TooLarge)
      << "a body without a length is capped as it arrives";

  const platform::HttpResponse file = platform::HttpGet("file:///etc/hostname", t, 1000);
  EXPECT_FALSE(file.ok);
  EXPECT_EQ(file.failure, platform::HttpFailure::Setup);
  // Two requests for /body and one for /chunk. The file address adds none, as it is refused before
  // anything is sent.
  EXPECT_EQ(server.RequestedPaths().size(), 3u);
}

TEST(HttpGet, GivesUpOnASilentServer) {
  HttpTestServer server;
  // The delay of 10 seconds is far beyond the 200 ms limits, so the call can only end by timeout.
  server.SetReply("/slow", {200, {1, 2, 3}, ReplyKind::Normal, 10000});
  const platform::HttpResponse r = platform::HttpGet(server.BaseUrl() + "/slow", {200, 200, 200, 200}, 1000);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure, platform::HttpFailure::Timeout) << r.error;
}

// A reply that goes wrong in its head is said to have gone wrong there, in words of what happened.
TEST(HttpGet, SaysWhatWentWrongInTheReplysHead) {
#ifdef _WIN32
  // Wine's WinHTTP takes an over-long header line and a bad Content-Length for a good reply and
  // names stalls by its own error codes: what WinHTTP says here wants a real Windows machine.
  GTEST_SKIP() << "the words of a broken reply head are checked against libcurl only";
#endif
  // A raw reply holds the bytes sent first, a pause in milliseconds and the bytes sent after it.
  // The padding is 2 << 20 bytes, or 2 MiB, well over the 100 KB line limit. In the /body case ten
  // bytes are announced and three sent before the pause, which is why the message counts 3 bytes.
  const struct {
    const char* path;
    test::RawReply reply;
    std::string error;
  } cases[] = {
      {"/long",
       {"HTTP/1.1 200 OK\r\nX-Padding: " + std::string(2u << 20, 'a') + "\r\n\r\n", 0, ""},
       "a header line of the reply is longer than 100 KB, more than a client accepts"},
      {"/stall",
       {"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n", 3000, ""},
       "the server stalled for 300 ms in the middle of its headers"},
      {"/length",
       {"HTTP/1.1 200 OK\r\nContent-Length: twelve\r\n\r\n", 0, "abc"},
       "the reply's Content-Length header is not a valid length"},
      {"/body",
       {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 3000, ""},
       "the server stalled for 300 ms in the middle of the reply's body (after 3 bytes)"},
      {"/silent", {}, "the server sent no reply for 300 ms"},
  };
  for (const auto& c : cases) {
    HttpTestServer server;  // one of its own: the server answers one client at a time
    server.SetReply("/silent", {200, {1}, ReplyKind::Normal, 3000});
    // The /silent case has no raw head and so keeps the ordinary reply registered above, which is
    // delayed by 3000 ms.
    if (!c.reply.head.empty()) server.SetRawReply(c.path, c.reply);
    const platform::HttpResponse r =
        platform::HttpGet(server.BaseUrl() + c.path, {2000, 2000, 2000, 300}, 1000);
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.error, c.error) << c.path;
  }
}

}  // namespace
}  // namespace kestrune::identity
