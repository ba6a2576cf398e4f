// The AccurateRip sums of a copy against another tool's: whipper's accuraterip-checksum, run on a
// WAV of each track's range in the table of contents cut from the copy's image; the offset search
// finds the same sums. Discs where the range matters: music in the pregaps, hidden audio before
// track 1, an Enhanced CD.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "disc/rip_plan.hpp"
#include "identity/accuraterip.hpp"
#include "identity/offset_detection.hpp"
#include "app/copy_dialogue.hpp"
#include "rip/copy_disc.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "support/http_test_server.hpp"
#include "support/paths.hpp"
#include "virtual_setup.hpp"

namespace kestrune::rip {
namespace {

namespace fs = std::filesystem;

// The tool from the PATH; empty when it is not installed (or on Windows, where it does not run).
std::string OracleProgram() {
#ifdef _WIN32
  return {};
#else
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / "accuraterip-checksum";
    std::error_code ec;
    if (!dir.empty() && fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
#endif
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The tool's checksum of `audio` as track `position` of `total`; nullopt when it gives none.
std::optional<uint32_t> OracleSum(const std::string& program, const std::string& dir,
                                  const std::vector<uint8_t>& audio, size_t position, size_t total, bool v2) {
  std::vector<uint8_t> wav{'R', 'I', 'F', 'F'};
  PutLe(wav, static_cast<uint32_t>(36 + audio.size()), 4);
  for (const char c : std::string("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(c));
  PutLe(wav, 16, 4);
  PutLe(wav, 1, 2);  // PCM
  PutLe(wav, 2, 2);  // stereo
  PutLe(wav, 44100, 4);
  PutLe(wav, 44100 * 4, 4);
  PutLe(wav, 4, 2);
  PutLe(wav, 16, 2);
  for (const char c : std::string("data")) wav.push_back(static_cast<uint8_t>(c));
  PutLe(wav, static_cast<uint32_t>(audio.size()), 4);
  wav.insert(wav.end(), audio.begin(), audio.end());
  const std::string wavPath = dir + "/range.wav";
  const std::string outPath = dir + "/oracle.txt";
  std::ofstream(wavPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  const std::string command = program + (v2 ? " --accuraterip-v2 " : " --accuraterip-v1 ") + wavPath + " " +
                              std::to_string(position) + " " + std::to_string(total) + " > " + outPath;
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::string text;
  std::ifstream(outPath) >> text;
  if (text.size() != 8) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

// The audio of [first, end) from sectors by LBA; LBAs it does not have are silence.
std::vector<uint8_t> RangeAudio(const std::map<uint32_t, std::vector<uint8_t>>& sectors, uint32_t first,
                                uint32_t end) {
  std::vector<uint8_t> audio;
  for (uint32_t lba = first; lba < end; ++lba) {
    const auto it = sectors.find(lba);
    const std::vector<uint8_t> sector = it != sectors.end() ? it->second : std::vector<uint8_t>(2352, 0);
    audio.insert(audio.end(), sector.begin(), sector.begin() + disc::kSectorBytes);
  }
  return audio;
}

struct OracleSums {
  uint32_t v1 = 0;
  uint32_t v2 = 0;
};

TEST(AccurateRipOracle, TheCopysSumsAreThoseOfAnotherToolOverEachTocRange) {
  const std::string program = OracleProgram();
  if (program.empty())
    GTEST_SKIP()
        << "accuraterip-checksum is not installed (Debian package whipper; scripts/setup.sh --for-tests)";
  const struct {
    const char* fixture;  // under tests/fixtures
    const char* session;  // the answer to the session question, "" when the disc has one session
  } cases[] = {
      {"audible-pregaps.json", ""},
      {"htoa-in-pregap.json", ""},
      {"../e2e/fixtures/rip-htoa-4s.json", ""},
      {"../e2e/fixtures/rip-enhanced-cd.json", "3"},  // all sessions: the data track's sectors too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    test::VirtualSetup setup(test::ReadText(test::FixturePath(c.fixture)), "oracle");
    ASSERT_TRUE(setup.ok());
    test::TempDir dir;
    const std::vector<identity::AccurateRipTrack> ranges = identity::AccurateRipTracks(setup.toc);
    ASSERT_FALSE(ranges.empty());

    // The database holds the tool's v1 sums of the disc's true audio.
    std::vector<uint32_t> database;
    for (const identity::AccurateRipTrack& range : ranges) {
      const std::vector<uint8_t> audio = setup.TrueAudio(range.start, int64_t{range.end} - 1);
      const std::optional<uint32_t> v1 =
          OracleSum(program, dir.Path(), audio, range.position, ranges.size(), false);
      ASSERT_TRUE(v1) << "accuraterip-checksum gave no sum for track " << range.number;
      database.push_back(*v1);
    }
    // The offset search sums the same ranges: at the drive's own offset (0) every track matches.
    const identity::OffsetCalibrationResult calibration =
        identity::CalibrateOffsetAgainstChecksums(setup.drive, ranges, database);
    EXPECT_EQ(calibration.matched, static_cast<int32_t>(ranges.size()));
    EXPECT_EQ(calibration.offset, 0);

    test::HttpTestServer server;
    ASSERT_TRUE(server.Listening());
    const test::ScopedEnv url("KESTRUNE_ACCURATERIP_URL", server.BaseUrl());
    const identity::AccurateRipDiscIds ids = identity::AccurateRipDiscIdsOf(setup.toc);
    server.SetReply(
        identity::DbarPath(ids),
        {200,
         test::BuildDbarFile(ids, {test::DbarPressing(database, std::vector<uint8_t>(database.size(), 3))})});

    // Pregaps included, no subchannel, standard engine, no offset, no cache defeat.
    std::string answers = std::string(c.session) + (*c.session ? "\n" : "") + "1\n2\n1\n1\n1\n2\n0\n2\n" +
                          dir / "copy.img" + "\n0\n";
    PathCheckSystem paths;
    paths.freeBytes = [](const std::string&) { return std::optional<uint64_t>(uint64_t{1} << 40); };
    paths.readKey = [] { return 'y'; };
    std::string out;
    {
      test::FeedStdin feed(answers);
      test::CaptureStdout capture;
      test::CaptureStderr errors;
      ASSERT_TRUE(app::CopyDisc(setup.drive, setup.toc, setup.options, setup.lastCopy, paths)) << capture.Plain();
      out = capture.Plain();
    }

    // The image's sectors by LBA: the planned tracks one after another, pregaps included.
    const std::vector<uint8_t> bin = test::ReadBytes(dir / "copy.img.bin");
    std::map<uint32_t, std::vector<uint8_t>> image;
    size_t at = 0;
    for (const disc::PlannedTrack& planned : disc::PlanRip(setup.toc, setup.options)) {
      for (uint32_t lba = planned.firstLba; lba <= planned.lastLba && at + disc::kSectorBytes <= bin.size();
           ++lba) {
        image[lba].assign(bin.begin() + static_cast<std::ptrdiff_t>(at),
                          bin.begin() + static_cast<std::ptrdiff_t>(at + disc::kSectorBytes));
        at += disc::kSectorBytes;
      }
    }
    ASSERT_FALSE(bin.empty());
    ASSERT_EQ(at, bin.size()) << "the image is not the plan's sectors";

    const std::string log = test::ReadText(dir / "copy.img_rip.log");
    for (size_t t = 0; t < ranges.size(); ++t) {
      const identity::AccurateRipTrack& range = ranges[t];
      const std::vector<uint8_t> audio = RangeAudio(image, range.start, range.end);
      const auto v1 = OracleSum(program, dir.Path(), audio, range.position, ranges.size(), false);
      const auto v2 = OracleSum(program, dir.Path(), audio, range.position, ranges.size(), true);
      ASSERT_TRUE(v1 && v2);
      EXPECT_EQ(*v1, database[t]) << "the image of track " << range.number << " is not the disc's";
      char screen[96];
      std::snprintf(screen, sizeof screen, "\nTrack %2u: AccurateRip v1 %08x, v2 %08x, CRC32 ", range.number,
                    *v1, *v2);
      EXPECT_NE(out.find(screen), std::string::npos) << screen << "\n" << out;
      char logLine[128];
      std::snprintf(logLine, sizeof logLine, "\r\nTrack %2u: AccurateRip v1 %08x, v2 %08x over LBA %u-%u;",
                    range.number, *v1, *v2, range.start, range.end - 1);
      EXPECT_NE(log.find(logLine), std::string::npos) << logLine << "\n" << log;
      const std::string verdict =
          "  Track " + std::to_string(range.number) + ": Accurately ripped (confidence 3";
      EXPECT_NE(out.find(verdict), std::string::npos) << verdict << "\n" << out;
    }
    const std::string count = std::to_string(ranges.size());
    EXPECT_NE(out.find("AccurateRip: " + count + " of " + count + " tracks accurately ripped"),
              std::string::npos)
        << out;
  }
}

}  // namespace
}  // namespace kestrune::rip
