// `kestrune copy` against a local CUETools database on loopback: the whole disc's CRC as the second
// verdict beside AccurateRip's, in the screen report, the rip log and the JSON record; a database
// that holds other audio or cannot be reached leaves the copy as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "disc/toc_reader.hpp"
#include "e2e_support.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/ctdb.hpp"
#include "identity/ctdb_verify.hpp"
#include "support/http_test_server.hpp"

namespace kestrune::test {
namespace {

// A drive reading 48 frames late; the copy is told that offset, so the saved audio is the disc's.
const char* kDisc = R"({"drive": {"timing": "instant", "readOffset": 48}, "disc": {"sessions": [{"tracks": [
    {"length": 300}, {"length": 260, "pregap": 75}, {"length": 317}]}]}})";

// Reads the file in binary mode, so the rip log's "\r\n" endings reach the checks unchanged. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The program runs as a child process, while the expected values come from the same disc
// description loaded inside the test: SetUp works out the TOC, the request path and the true CRC,
// Serve turns a CRC into a database answer, and Copy gathers what a run wrote.
class CtdbCopy : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    discFile_ = (workDir_ / "ctdb-disc.json").string();
    std::ofstream(discFile_) << kDisc;
    emu::LoadResult loaded = emu::LoadVirtualDriveFromJson(kDisc, "ctdb-disc", workDir_.string());
    ASSERT_TRUE(loaded.drive) << loaded.error;
    drive::ScsiDrive drive;
    drive.handle = loaded.drive->OpenDevice();
    ASSERT_TRUE(disc::ReadToc(drive, toc_));
    const identity::CtdbToc ctdb = identity::CtdbTocOf(toc_);
    // Serve registers its reply under this path and query, so it has to match the request the
    // program builds, parameter order included.
    path_ = "/lookup2.php?ctdb=2&fuzzy=0&metadata=none&toc=" + identity::CtdbTocText(ctdb);
    // The database's range, by its definition: the audio from track 1 less 10 sectors at the start
    // and 10 + (length modulo 10) at the end.
    const uint32_t sectors = toc_.leadOut - toc_.tracks.front().start;
    const uint32_t first = toc_.tracks.front().start + 10;
    // For a disc of 952 sectors starting at LBA 0, first is 10 and end is 952 - 10 - 2 = 940; end
    // itself is left out, so 930 sectors, a multiple of 10, are summed.
    const uint32_t end = toc_.leadOut - 10 - sectors % 10;
    uint32_t crc = 0;
    for (uint32_t lba = first; lba < end; ++lba)
      crc = identity::Crc32Update(crc, loaded.drive->TrueSector(lba));
    trueCrc_ = crc;
  }

  // The entry carries this disc's own TOC, so the CRC alone tells matching audio from other audio.
  // Needs the toc_ and path_ that SetUp fills.
  void Serve(uint32_t crc) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", crc);
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ctdb xmlns=\"http://db.cuetools.net/ns/mmd-1.0#\" "
        "xmlns:ext=\"http://db.cuetools.net/ns/ext-1.0#\">\n"
        "  <entry id=\"4711\" crc32=\"" +
        std::string(hex) + "\" confidence=\"7\" npar=\"8\" stride=\"5880\" toc=\"" +
        identity::CtdbTocText(identity::CtdbTocOf(toc_)) + "\" />\n</ctdb>\n";
    server_.SetReply(path_, {200, std::vector<uint8_t>(xml.begin(), xml.end())});
  }

  struct Run {
    int code = -1;
    nlohmann::json record;
    std::string err;
    std::string log;
  };
  // Goes through a shell so that standard output and standard error land in separate files; on one
  // terminal the JSON and the report would mix. The out argument names the copy's folder and both
  // files, so each call needs its own.
  Run Copy(const std::string& ctdbUrl, const std::string& out) {
    const std::filesystem::path stdoutFile = workDir_ / (out + ".out");
    const std::filesystem::path stderrFile = workDir_ / (out + ".err");
    const std::string command = "KESTRUNE_CTDB_URL='" + ctdbUrl + "' '" + ProgramPath() + "' copy --drive '" +
                                discFile_ + "' --out '" + (workDir_ / out).string() +
                                "' --mode burst --offset 48 --json </dev/null >'" + stdoutFile.string() +
                                "' 2>'" + stderrFile.string() + "'";
    PtySession shell;
    Run run;
    if (!shell.Spawn({"/bin/sh", "-c", command}, {}, workDir_.string())) return run;
    run.code = shell.WaitExit().value_or(-1);
    run.err = ReadAll(stderrFile);
    const std::string json = ReadAll(stdoutFile);
    // With exceptions off, broken JSON gives a discarded value; like the null left by empty
    // output, it is not an object, and the test checks for that.
    if (!json.empty()) run.record = nlohmann::json::parse(json, nullptr, false);
    for (const auto& entry : std::filesystem::directory_iterator(workDir_ / out)) {
      if (entry.path().string().ends_with("_rip.log")) run.log = ReadAll(entry.path());
    }
    return run;
  }

  std::string discFile_;
  disc::DiscToc toc_;
  std::string path_;
  uint32_t trueCrc_ = 0;
  HttpTestServer server_;
};

TEST_F(CtdbCopy, TheDatabasesVerdictStandsBesideAccurateRipsAndNeverStopsTheCopy) {
  ASSERT_TRUE(server_.Listening());
  const std::string tocId = identity::CtdbTocId(identity::CtdbTocOf(toc_));
  const struct {
    const char* name;
    bool serve;
    // The CRC to serve; trueCrc_ ^ 0x10 differs from the true one in exactly one bit, so it cannot
    // match by chance.
    uint32_t crc;
    std::string url;
    const char* verdict;
    std::string line;
  } cases[] = {
      {"found", true, trueCrc_, server_.BaseUrl(), "accurate", "Accurately ripped (confidence 7 of 7)"},
      {"other audio", true, trueCrc_ ^ 0x10, server_.BaseUrl(), "not-accurate",
       "Not accurate: the database holds other audio (1 entry, confidence 7)"},
      {"dead server", false, 0, "http://127.0.0.1:1", "unavailable",
       "Not compared: no answer from the database (cannot connect to the CUETools database)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.serve) Serve(c.crc);
    const Run run = Copy(c.url, "copy" + std::to_string(n++));
    // The database's answer is no fault of the copy: every sector was read.
    ASSERT_EQ(run.code, 0) << run.err;
    // Stops here on anything but an object, since looking up a key in another type would throw.
    ASSERT_TRUE(run.record.is_object()) << run.err;
    // Expected even when no server answers, because the ID is computed from the disc's TOC alone.
    EXPECT_EQ(run.record["disc"]["ctdbTocId"], tocId);
    EXPECT_EQ(run.record["ctdb"]["verdict"], c.verdict);
    EXPECT_EQ(run.record["ctdb"]["line"], c.line);
    EXPECT_NE(run.err.find("=== CUETools Database Verification ===\n  CTDB TOC ID: " + tocId),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("  CTDB: " + c.line + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.log.find("CTDB TOC ID:         " + tocId + "\r\n"), std::string::npos);
    EXPECT_NE(run.log.find("CUETools database: " + c.line + ".\r\n"), std::string::npos) << run.log;
    // The record holds the CRC of the copied audio, not the served one, so the other-audio case
    // expects trueCrc_ as well.
    if (c.serve) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08x", trueCrc_);
      EXPECT_EQ(run.record["ctdb"]["crc32"], hex);
    }
  }
}

}  // namespace
}  // namespace kestrune::test
