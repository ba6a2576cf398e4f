// Names, tags and the cover from MusicBrainz and the Cover Art Archive through the real program,
// both services a loopback server answering in their documented formats (hand-written answers in
// tests/fixtures/musicbrainz/): a copy of a disc MusicBrainz knows is named, tagged and given its
// cover (checked with metaflac), the menu asks which of several releases names the copy, and a
// service that cannot be reached leaves the copy as CD-TEXT names it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "disc/toc_reader.hpp"
#include "e2e_support.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/fingerprint.hpp"
#include "support/http_test_server.hpp"
#include "support/paths.hpp"

namespace kestrune::test {
namespace {

namespace fs = std::filesystem;

// The MBID that the found-disc answer gives its release. The same value has to turn up in the
// cover's request path, the MUSICBRAINZ_ALBUMID tag and the log, so it changes together with the
// fixture.
const std::string kRelease = "0a1b2c3d-0000-4000-8000-000000000001";

// Reads in binary, since callers compare JPEG bytes and CRLF line ends exactly. A file that cannot
// be opened reads as an empty string, so it shows up as a failed comparison at the caller and not
// here.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The disc ID the program will compute for a virtual disc, from the disc's own table of contents.
std::string DiscIdOf(const std::string& fixture) {
  // Takes the ID through the program's own table of contents reader and ID functions, so a reply
  // registered under it matches the request the program will make for the same fixture.
  const emu::LoadResult loaded = emu::LoadVirtualDrive(fixture);
  EXPECT_TRUE(loaded.drive) << loaded.error;
  // EXPECT_TRUE records a failure but goes on, and ASSERT cannot be used in a function that
  // returns a value. This return keeps the null drive from being used below; the caller gets an
  // empty ID.
  if (!loaded.drive) return {};
  drive::ScsiDrive drive;
  drive.handle = loaded.drive->OpenDevice();
  disc::DiscToc toc;
  EXPECT_TRUE(disc::ReadToc(drive, toc));
  return identity::MusicBrainzDiscId(identity::MusicBrainzTocOf(toc));
}

std::vector<uint8_t> Answer(const std::string& name, const std::string& discId) {
  std::string text = ReadAll(FixturePath("musicbrainz/" + name));
  // Each search starts again at the front, which ends because a disc ID does not hold the
  // placeholder itself. The 8 below is the length of "@DISCID@" and must follow it if the marker
  // is renamed.
  for (size_t at = text.find("@DISCID@"); at != std::string::npos; at = text.find("@DISCID@"))
    text.replace(at, 8, discId);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The server's replies are keyed by this string, query included, and the first test compares it
// with the requests received. Another order of the inc values would count as a different request.
std::string DiscIdRequest(const std::string& id) {
  return "/ws/2/discid/" + id + "?inc=artist-credits+recordings+release-groups+labels+isrcs&fmt=json";
}

// A JPEG's start with a baseline frame of 64 x 32 pixels: enough for the PICTURE block's facts.
std::vector<uint8_t> TinyJpeg() {
  return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00, 0x01, 0x01, 0x00,
          0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x20, 0x00,
          0x40, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
}

// Runs the program in a shell against a loopback server and looks at the files it leaves. Google
// Test builds a new fixture for each test, so replies and recorded requests do not carry over from
// one test to the next.
class MusicBrainzNames : public ProgramTest {
 protected:
  const std::string kDisc = E2eFixture("album-with-cd-text.json");
  HttpTestServer server_;

  // Both services share one server; their paths keep them apart, "/ws/2/" for the lookup and
  // "/release/" for the cover.
  std::vector<std::string> Services() const {
    return {"KESTRUNE_MUSICBRAINZ_URL=" + server_.BaseUrl(), "KESTRUNE_COVERART_URL=" + server_.BaseUrl()};
  }

  // A shell command with the services' variables, its outputs in files; the exit code.
  int RunShell(const std::string& command, const std::vector<std::string>& env) {
    // Each run writes out.txt and err.txt afresh, so a test has to read them before the next run.
    // When the command is a pipeline the redirection applies to its last part, the program, and
    // not to the printf that feeds it.
    PtySession shell;
    if (!shell.Spawn({"/bin/sh", "-c",
                      command + " >'" + (workDir_ / "out.txt").string() + "' 2>'" +
                          (workDir_ / "err.txt").string() + "'"},
                     env, workDir_.string()))
      return -1;
    // No exit code in time gives -1, as a failed spawn does. A process's own code is 0 to 255, so
    // the two cannot be confused.
    return shell.WaitExit().value_or(-1);
  }

  std::string Tags(const fs::path& flac) {
    const fs::path tags = workDir_ / "tags.txt";
    // metaflac exports one NAME=value line per tag, the form the callers search for.
    EXPECT_EQ(
        std::system(("metaflac --export-tags-to='" + tags.string() + "' '" + flac.string() + "'").c_str()),
        0);
    return ReadAll(tags);
  }

  std::string Picture(const fs::path& flac) {
    const fs::path list = workDir_ / "picture.txt";
    EXPECT_EQ(
        std::system(("metaflac --list --block-type=PICTURE '" + flac.string() + "' >'" + list.string() + "'")
                        .c_str()),
        0);
    return ReadAll(list);
  }
};

TEST_F(MusicBrainzNames, ACopyOfAKnownDiscIsNamedTaggedAndGivenItsCover) {
  if (std::system("metaflac --version >/dev/null 2>&1") != 0)
    GTEST_SKIP()
        << "metaflac is not installed (Debian package flac; scripts/setup.sh --for-tests installs it)";
  const std::string id = DiscIdOf(kDisc);
  ASSERT_FALSE(id.empty());
  server_.SetReply(DiscIdRequest(id), TestReply{200, Answer("discid-found.json", id)});
  // A raw reply, because the Location header has to be written by hand. The cover is reached
  // through a redirect, so the test also covers following one; the empty body is closed by
  // Content-Length 0.
  RawReply redirect;
  redirect.head = "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + server_.BaseUrl() +
                  "/images/front.jpg\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  server_.SetRawReply("/release/" + kRelease + "/front", redirect);
  server_.SetReply("/images/front.jpg", TestReply{200, TinyJpeg()});

  // Input comes from /dev/null, so no question could be answered: the copy has to finish on its
  // options alone.
  const int code = RunShell("'" + ProgramPath() + "' copy --drive '" + kDisc + "' --out '" +
                                (workDir_ / "out").string() + "/' --mode burst --tracks flac </dev/null",
                            Services());
  const std::string said = ReadAll(workDir_ / "out.txt");
  ASSERT_EQ(code, 0) << said << ReadAll(workDir_ / "err.txt");
  EXPECT_NE(said.find("MusicBrainz lookup...\n  Disc ID: " + id + "\n  FOUND: 1 release\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Album: Night/Day (Remastered)\nArtist: The Real Virtuals & Guest\n"),
            std::string::npos)
      << "the disc information shows the names found, before CD-TEXT's\n"
      << said;

  // "Artist - Album", the "/" of the server's title made safe; the tracks "<base> - NN - <Title>".
  const fs::path out = workDir_ / "out";
  // File names and tags part here: "Night/Day" becomes "Night_Day" in the name, and "Noon: Part
  // 1/2" becomes "Noon_ Part 1_2", while the ALBUM and TITLE tags below keep the original
  // characters.
  const std::string base = "The Real Virtuals & Guest - Night_Day (Remastered)";
  const std::vector<std::string> tracks = {base + " - 01 - Dawn.flac", base + " - 02 - Noon_ Part 1_2.flac",
                                           base + " - 03 - Dusk.flac"};
  for (const std::string& track : tracks) EXPECT_TRUE(fs::exists(out / track)) << track << "\n" << said;
  ASSERT_TRUE(fs::exists(out / (base + ".cue"))) << said;
  const std::vector<uint8_t> jpeg = TinyJpeg();
  // Byte for byte, so the folder's cover is the picture as served, not one encoded again.
  EXPECT_EQ(ReadAll(out / "cover.jpg"), std::string(jpeg.begin(), jpeg.end()));

  // Track 2 is the telling one: its artist, Guest, differs from the album's, so ARTIST and
  // ALBUMARTIST cannot be mixed up unnoticed, and its title holds both ":" and "/".
  const std::string tags = Tags(out / tracks[1]);
  for (const std::string& line :
       std::vector<std::string>{"TITLE=Noon: Part 1/2",
                                "ARTIST=Guest",
                                "ALBUMARTIST=The Real Virtuals & Guest",
                                "ALBUM=Night/Day (Remastered)",
                                "DATE=1997-03-10",
                                "TRACKNUMBER=2",
                                "TRACKTOTAL=3",
                                "DISCNUMBER=2",
                                "DISCTOTAL=2",
                                "BARCODE=5012345678900",
                                "LABEL=Virtual Records",
                                "CATALOGNUMBER=VIRT 042",
                                "MUSICBRAINZ_ALBUMID=" + kRelease,
                                "MUSICBRAINZ_ALBUMARTISTID=a0000000-0000-4000-8000-00000000000a",
                                "MUSICBRAINZ_ALBUMARTISTID=b0000000-0000-4000-8000-00000000000b",
                                "MUSICBRAINZ_ARTISTID=b0000000-0000-4000-8000-00000000000b",
                                "MUSICBRAINZ_TRACKID=f2000000-0000-4000-8000-000000000002",
                                "MUSICBRAINZ_RELEASETRACKID=e2000000-0000-4000-8000-000000000002",
                                "MUSICBRAINZ_DISCID=" + id,
                                "ACCURATERIPRESULT="}) {
    // The added line end makes the whole value count: "DISCNUMBER=2" would otherwise also match
    // "DISCNUMBER=21". An entry ending in "=" leaves its value open and checks just that the tag
    // is there.
    EXPECT_NE(tags.find(line + (line.back() == '=' ? "" : "\n")), std::string::npos) << line << "\n" << tags;
  }
  EXPECT_NE(Tags(out / tracks[0]).find("ISRC=USXYZ0100001\n"), std::string::npos) << "the disc's own ISRC";
  const std::string picture = Picture(out / tracks[0]);
  // Width, height and data length are those of TinyJpeg, whose array holds 41 bytes; changing that
  // array means changing these figures.
  for (const char* line : {"type: 3 (Cover (front))", "MIME type: image/jpeg", "width: 64", "height: 32",
                           "depth: 24", "data length: 41"}) {
    EXPECT_NE(picture.find(line), std::string::npos) << line << "\n" << picture;
  }

  // The image's sheet and the track files' sheet must carry the same names. The album's lines
  // start at the margin and the track's are indented by four spaces, which is how the two searches
  // tell them apart.
  for (const std::string& sheet : {base + ".cue", base + " (tracks).cue"}) {
    const std::string cue = ReadAll(out / sheet);
    EXPECT_NE(cue.find("PERFORMER \"The Real Virtuals & Guest\"\r\nTITLE \"Night/Day (Remastered)\"\r\n"),
              std::string::npos)
        << sheet << "\n"
        << cue;
    EXPECT_NE(cue.find("    TITLE \"Noon: Part 1/2\"\r\n    PERFORMER \"Guest\"\r\n"), std::string::npos)
        << sheet << "\n"
        << cue;
  }
  const std::string log = ReadAll(out / (base + "_rip.log"));
  EXPECT_NE(
      log.find("Release:             Night/Day (Remastered)\r\nRelease artist:      The Real Virtuals & "
               "Guest\r\nRelease MBID:        " +
               kRelease + "\r\n"),
      std::string::npos)
      << log;
  // Compares the full list in order: the lookup, the cover, then the redirect's target, with
  // nothing asked twice. It stands before the runs below because they send requests of their own.
  EXPECT_EQ(
      server_.RequestedPaths(),
      (std::vector<std::string>{DiscIdRequest(id), "/release/" + kRelease + "/front", "/images/front.jpg"}));

  // The folder's cover is another album's (a batch shares its folder): left alone, and the FLAC
  // files still hold this release's. With --overwrite it is replaced with the files.
  const fs::path shared = workDir_ / "shared";
  fs::create_directories(shared);
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // program starts.
  std::ofstream(shared / "cover.jpg") << "another album's cover";
  // The order matters: the run without --overwrite must meet the other album's cover, and the
  // second run then finds both that cover and the first run's files to replace.
  for (const bool overwrite : {false, true}) {
    ASSERT_EQ(
        RunShell("'" + ProgramPath() + "' copy --drive '" + kDisc + "' --out '" + shared.string() +
                     "/' --mode burst --tracks flac" + (overwrite ? " --overwrite" : "") + " </dev/null",
                 Services()),
        0)
        << ReadAll(workDir_ / "out.txt");
    EXPECT_EQ(ReadAll(shared / "cover.jpg"),
              overwrite ? std::string(jpeg.begin(), jpeg.end()) : "another album's cover")
        << "overwrite " << overwrite;
    // Compares two truth values: the note must appear without --overwrite and must be absent with
    // it.
    EXPECT_EQ(ReadAll(workDir_ / "out.txt").find("A cover is in the folder already: ") != std::string::npos,
              !overwrite);
    EXPECT_NE(Picture(shared / tracks[0]).find("MIME type: image/jpeg"), std::string::npos);
  }
}

TEST_F(MusicBrainzNames, TheMenuAsksWhichOfSeveralReleasesAndTheCommandLineTakesIt) {
  const std::string id = DiscIdOf(kDisc);
  server_.SetReply(DiscIdRequest(id), TestReply{200, Answer("discid-several.json", id)});
  fs::create_directories(workDir_ / "menu");
  // Speed max, subchannel, pregaps, abort on error, burst, no offset, no cache defeat, the first
  // release (the bootleg: not the default), the folder, no track files, a key, exit.
  const std::string answers =
      "1\\n1\\n1\\n1\\n1\\n2\\n3\\n2\\n1\\n" + (workDir_ / "menu").string() + "\\n0\\nx19\\n";
  // The settings file's naming template: the menu shows the name it gives before the disc is read.
  fs::create_directories(settingsDir_ / "kestrune");
  // With this template track 1 is shown as "01. Opening.flac": the number gets two digits and the
  // extension is added.
  std::ofstream(settingsDir_ / "kestrune" / "config.json") << R"({"nameTemplate": "{track}. {title}"})";
  std::vector<std::string> env = Services();
  // Set for the menu run alone; the command line cases below pass Services() without it.
  env.push_back("XDG_CONFIG_HOME=" + settingsDir_.string());
  // The doubled backslashes reach the shell as \n inside single quotes, and printf turns them into
  // line ends. The "x" has no line end because the key wait takes a single character; "19" is then
  // the menu's next answer.
  ASSERT_EQ(
      RunShell("printf '" + answers + "' | '" + ProgramPath() + "' --virtual-drive '" + kDisc + "'", env), 0);
  const std::string said = ReadAll(workDir_ / "out.txt");
  EXPECT_NE(said.find("Track files (if written) are named like: " +
                      (workDir_ / "menu" / "01. Opening.flac").string() + "\n"),
            std::string::npos)
      << said;
  // The names are taken from the default release first, number 2 of the list, before the question
  // is asked.
  EXPECT_NE(said.find("  FOUND: 2 releases\n  Names from: Night Songs / The Virtuals (1997-03, DE, Virtual "
                      "Records, cat. VIRT 7, barcode 4012345678901, CD, 3 tracks)\n"),
            std::string::npos)
      << said;
  // Details a release lacks are left out of its line: the bootleg shows no label, catalogue number
  // or barcode.
  EXPECT_NE(said.find("1. Night Songs (Live Bootleg) / The Virtuals (1998, XW, CD-R, 3 tracks)\n"
                      "2. Night Songs / The Virtuals (1997-03, DE, Virtual Records, cat. VIRT 7, barcode "
                      "4012345678901, CD, 3 tracks) (default)\n"),
            std::string::npos)
      << said;
  // The answers are matched to questions by position alone, so one question more or less shifts
  // all that follow. A refused answer is the sign of that.
  EXPECT_EQ(said.find("Please type a number"), std::string::npos) << "an answer went astray\n" << said;
  // The bootleg's name on the image proves that the typed 1 won over the default 2.
  EXPECT_TRUE(fs::exists(workDir_ / "menu" / "The Virtuals - Night Songs (Live Bootleg).bin")) << said;

  // The command line: the first official release, a number of the list, an MBID, and one that is
  // not the disc's.
  const struct {
    const char* name;
    // Pasted into the shell command as it stands, so a value with spaces or braces brings its own
    // single quotes, as the --name cases do.
    std::string flag;
    int code;
    const char* file;  // the image's, or the error's text
  } cases[] = {
      {"the first official release", "", 0, "The Virtuals - Night Songs.bin"},
      {"a number", "--release 1", 0, "The Virtuals - Night Songs (Live Bootleg).bin"},
      {"an MBID", "--release 22222222-0000-4000-8000-000000000002", 0, "The Virtuals - Night Songs.bin"},
      {"a number beyond the list", "--release 3", 2,
       "--release 3: MusicBrainz lists 2 releases for this disc"},
      {"a naming template", "--tracks wav --name '{disc}-{track} {title}'", 0,
       "1-01 Opening (2nd pressing).wav"},
      {"a template that makes a path", "--name '{artist}/{title}'", 64,
       "--name \"{artist}/{title}\" cannot name files: it holds the character \"/\""},
  };
  for (const auto& c : cases) {
    // The index is the distance of c from the array's start, giving "cli-0", "cli-1" and so on. It
    // works because c is a reference into the array; a copy would have an unrelated address.
    const fs::path folder = workDir_ / ("cli-" + std::to_string(&c - cases));
    const int code = RunShell("'" + ProgramPath() + "' copy --drive '" + kDisc + "' --out '" +
                                  folder.string() + "/' --mode burst " + c.flag + " </dev/null",
                              Services());
    // Both outputs are joined, so a case need not say on which of them its error appears.
    const std::string text = ReadAll(workDir_ / "out.txt") + ReadAll(workDir_ / "err.txt");
    EXPECT_EQ(code, c.code) << c.name << "\n" << text;
    // The code decides how the file field is read. For example, "{disc}-{track} {title}" exits
    // with 0 and must leave "1-01 Opening (2nd pressing).wav", while "--release 3" exits with 2
    // and must print its error text.
    if (c.code == 0) {
      EXPECT_TRUE(fs::exists(folder / c.file)) << c.name << "\n" << text;
    } else {
      EXPECT_NE(text.find(c.file), std::string::npos) << c.name << "\n" << text;
    }
  }
}

TEST_F(MusicBrainzNames, WithoutAnAnswerTheCopyGoesOnWithCdText) {
  const std::string id = DiscIdOf(kDisc);
  const struct {
    const char* name;
    std::vector<std::string> env;
    // Empty when the case does not use the loopback server, as its address in env points
    // elsewhere.
    std::optional<TestReply> reply;
    const char* line;
  } cases[] = {
      {"no server",
       {"KESTRUNE_MUSICBRAINZ_URL=http://127.0.0.1:1"},
       std::nullopt,
       "  SKIPPED: cannot connect to MusicBrainz (offline?); names from CD-TEXT or defaults\n"},
      {"rate limited", Services(), TestReply{503, Answer("rate-limited.json", id)},
       "  SKIPPED: MusicBrainz is limiting requests (HTTP 503); try again in a moment; names from CD-TEXT or "
       "defaults\n"},
      {"not JSON", Services(), TestReply{200, {'<', 'h', 't', 'm', 'l', '>'}},
       "  SKIPPED: the MusicBrainz answer is not valid JSON; names from CD-TEXT or defaults\n"},
  };
  for (const auto& c : cases) {
    // The request path is the same in each case, so a case's reply has to take the place of the
    // one before it.
    if (c.reply) server_.SetReply(DiscIdRequest(id), *c.reply);
    const fs::path folder = workDir_ / ("case-" + std::to_string(&c - cases));
    // Asks for release 2 on purpose. With a list at hand a number beyond it ends the program with
    // code 2, as tested above; with no list at all the option is set aside with a note and the
    // copy goes on.
    const int code = RunShell("'" + ProgramPath() + "' copy --drive '" + kDisc + "' --out '" +
                                  folder.string() + "/' --mode burst --release 2 </dev/null",
                              c.env);
    const std::string said = ReadAll(workDir_ / "out.txt");
    EXPECT_EQ(code, 0) << c.name << "\n" << said;
    EXPECT_NE(said.find(c.line), std::string::npos) << c.name << "\n" << said;
    EXPECT_NE(said.find("Note: --release is not used: MusicBrainz gave no releases for this disc.\n"),
              std::string::npos)
        << c.name << ": a release asked for does not stop the copy\n"
        << said;
    // The official release in the test above gives this same file name, so the name alone does not
    // show where it came from; the SKIPPED line checked before it does.
    EXPECT_TRUE(fs::exists(folder / "The Virtuals - Night Songs.bin"))
        << c.name << ": CD-TEXT names the copy";
  }
}

}  // namespace
}  // namespace kestrune::test
