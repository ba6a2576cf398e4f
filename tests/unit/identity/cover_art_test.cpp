// The front cover from a loopback Cover Art Archive: its address redirects to the image, as the
// archive's does; the redirect is followed only to http/https, a bounded number of times, and
// anything that is no JPEG or PNG image is no cover.
#include "identity/cover_art.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/http_test_server.hpp"

namespace kestrune::identity {
namespace {

using test::HttpTestServer;
using test::RawReply;
using test::TestReply;

const std::string kRelease = "0a1b2c3d-0000-4000-8000-000000000001";
// Must stay below kRelease: both are built at start-up in the order of their definitions, and this
// one reads the other.
const std::string kFront = "/release/" + kRelease + "/front";

// A JPEG's start: SOI, an APP0 (JFIF) segment, then a baseline SOF0 of 64 x 32 pixels, 3 channels
// of 8 bits, then EOI.
std::vector<uint8_t> TinyJpeg() {
  // The frame header stores height before width: 0x0020 = 32, then 0x0040 = 64. The APP0 length of
  // 16 leads from offset 4 to the SOF0 marker at offset 20.
  return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00, 0x01, 0x01, 0x00,
          0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x20, 0x00,
          0x40, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
}

// A PNG's signature and IHDR: 300 x 200 pixels, 8 bits, colour type 6 (RGBA).
std::vector<uint8_t> TinyPng() {
  // Width and height are big-endian 32-bit values: 0x0000012C = 300 and 0x000000C8 = 200.
  return {0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R', 0x00,
          0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0xC8, 0x08, 0x06, 0x00, 0x00, 0x00, 0,   0,   0,   0};
}

// Puts the location in as given, so a case can send a relative path or a foreign scheme. The zero
// length and the close tell the client that no body follows.
RawReply Redirect(int status, const std::string& location) {
  RawReply raw;
  raw.head = "HTTP/1.1 " + std::to_string(status) + " Redirect\r\nLocation: " + location +
             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  return raw;
}

CoverArtSettings LocalSettings(const HttpTestServer& server) {
  CoverArtSettings settings;
  settings.baseUrl = server.BaseUrl();
  settings.timeouts = {2000, 2000, 2000, 2000};
  return settings;
}

// depth counts bits per pixel, not per channel: 3 * 8 = 24 for the JPEG and 4 * 8 = 32 for the PNG
// with alpha.
TEST(ExamineImage, TellsTheTypeAndSizeFromTheBytes) {
  PictureFacts jpeg = ExamineImage(TinyJpeg());
  EXPECT_EQ(jpeg.mimeType, "image/jpeg");
  EXPECT_EQ(jpeg.width, 64u);
  EXPECT_EQ(jpeg.height, 32u);
  EXPECT_EQ(jpeg.depth, 24u);
  PictureFacts png = ExamineImage(TinyPng());
  EXPECT_EQ(png.mimeType, "image/png");
  EXPECT_EQ(png.width, 300u);
  EXPECT_EQ(png.height, 200u);
  EXPECT_EQ(png.depth, 32u);
  const std::vector<uint8_t> html = {'<', 'h', 't', 'm', 'l', '>'};
  // An empty MIME type is how bytes of no known image format are reported.
  EXPECT_EQ(ExamineImage(html).mimeType, "");
  std::vector<uint8_t> cut = TinyJpeg();
  cut.resize(24);  // ends inside its SOF segment
  // The first bytes survive the cut and still tell the type. The 24 bytes end right after the SOF0
  // length, before the height and width, so the size stays 0.
  EXPECT_EQ(ExamineImage(cut).mimeType, "image/jpeg");
  EXPECT_EQ(ExamineImage(cut).width, 0u) << "no size read past the end";
}

TEST(FetchFrontCover, FollowsTheArchivesRedirectToTheImage) {
  HttpTestServer server;
  ASSERT_TRUE(server.Listening());
  const struct {
    const char* name;
    std::string location;
  } cases[] = {
      {"an absolute address", server.BaseUrl() + "/images/front.jpg"},
      {"a path on the same host", "/images/front.jpg"},
  };
  for (const auto& c : cases) {
    server.SetRawReply(kFront, Redirect(307, c.location));
    server.SetReply("/images/front.jpg", TestReply{200, TinyJpeg()});
    const CoverArt cover = FetchFrontCover(kRelease, LocalSettings(server));
    ASSERT_TRUE(cover.found()) << c.name << ": " << cover.note;
    EXPECT_EQ(cover.bytes, TinyJpeg()) << c.name;
    EXPECT_EQ(cover.facts.mimeType, "image/jpeg") << c.name;
  }
  // The server outlives both cases, so its log holds four requests in order: the front address and
  // then the image, twice.
  EXPECT_EQ(server.RequestedPaths(),
            (std::vector<std::string>{kFront, "/images/front.jpg", kFront, "/images/front.jpg"}));
}

// Whatever goes wrong, the caller gets no bytes and a note with the reason.
TEST(FetchFrontCover, NoCoverIsNothingAndNoError) {
  std::string deadUrl;
  {
    // The inner scope destroys the server while its address is kept, which leaves a URL that
    // nothing answers.
    HttpTestServer closed;
    deadUrl = closed.BaseUrl();
  }
  const struct {
    const char* name;
    std::string release;
    std::optional<TestReply> reply;
    std::optional<RawReply> raw;
    bool dead;
  } cases[] = {
      {"the release has no cover (404)", kRelease, std::nullopt, std::nullopt, false},
      {"no network", kRelease, std::nullopt, std::nullopt, true},
      {"an answer that is no image", kRelease, TestReply{200, {'<', 'h', '>'}}, std::nullopt, false},
      {"a redirect to another scheme", kRelease, std::nullopt, Redirect(302, "file:///etc/passwd"), false},
      {"a redirect to itself, for ever", kRelease, std::nullopt, Redirect(301, kFront), false},
      {"a release ID that could make another path", "../../admin", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    HttpTestServer one;
    // Where a case sets neither kind of reply, the server knows no front path at all.
    if (c.reply) one.SetReply(kFront, *c.reply);
    if (c.raw) one.SetRawReply(kFront, *c.raw);
    CoverArtSettings settings = LocalSettings(one);
    if (c.dead) settings.baseUrl = deadUrl;
    const CoverArt cover = FetchFrontCover(c.release, settings);
    EXPECT_FALSE(cover.found()) << c.name;
    EXPECT_TRUE(cover.bytes.empty()) << c.name;
    EXPECT_FALSE(cover.note.empty()) << c.name;
    // One first request plus one for each redirect allowed. The redirect to itself is the case
    // that would go past this bound if redirects were not counted.
    EXPECT_LE(one.RequestedPaths().size(), size_t{kMaxCoverRedirects} + 1) << c.name;
    // A malformed release ID has to be turned down before a URL is built from it, so the server
    // must not see a single request.
    if (c.release != kRelease) {
      EXPECT_TRUE(one.RequestedPaths().empty()) << c.name;
    }
  }
}

TEST(ResolveRedirect, TakesOnlyHttpAddresses) {
  const std::string from = "http://127.0.0.1:8080/release/x/front";
  EXPECT_EQ(ResolveRedirect(from, "https://images.example/a.jpg"), "https://images.example/a.jpg");
  // A path keeps the scheme, host and port of the address that sent the redirect.
  EXPECT_EQ(ResolveRedirect(from, "/a.jpg"), "http://127.0.0.1:8080/a.jpg");
  EXPECT_EQ(ResolveRedirect(from, "ftp://host/a.jpg"), "");
  // Such a location starts with a slash like a path but names another host, so it must not be
  // joined to the first one.
  EXPECT_EQ(ResolveRedirect(from, "//other.host/a.jpg"), "") << "a scheme-relative address";
  EXPECT_EQ(ResolveRedirect(from, "http://host/a b.jpg"), "") << "a blank in an address";
  EXPECT_EQ(ResolveRedirect(from, ""), "");
}

}  // namespace
}  // namespace kestrune::identity
