// A two-session disc in a drive that refuses the full TOC (READ TOC format 2), as many older
// drives do: the session information alone must still place each track in its session, so that a
// copy of the audio session holds its tracks, sector for sector, and its CUE sheet lists them.
#include <fstream>
#include <iterator>

#include "e2e_support.hpp"
#include "emu/virtual_drive.hpp"

namespace kestrune::test {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr const char* kTwoSessionsOldDrive = R"({
  "drive": {"reject": ["READ TOC FORMAT 2"], "timing": "simulated"},
  "disc": {"sessions": [
    {"tracks": [{"length": "0:04:00"}, {"length": "0:03:00", "pregap": 150}]},
    {"tracks": [{"type": "data", "length": "0:05:00"}]}
  ]}
})";

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class SessionMap : public ProgramTest {};

TEST_F(SessionMap, OldDriveWithoutFullTocCopiesTheAudioSession) {
  const fs::path discFile = workDir_ / "two-sessions-old-drive.json";
  std::ofstream(discFile) << kTwoSessionsOldDrive;
  const emu::LoadResult truth = emu::LoadVirtualDrive(discFile.string());
  ASSERT_TRUE(truth.drive) << truth.error;

  StartToMenu({"--virtual-drive", discFile.string()});
  EXPECT_NE(session_.Visible().find("TOC: 3 tracks"), std::string::npos);
  session_.SendLine("1");
  const struct {
    const char* heading;
    const char* prompt;
    const char* answer;
  } questions[] = {
      {"Disc has 2 sessions.", "]: ", "1"},       {"=== Speed ===", "]: ", "1"},
      {"=== Subchannel Data ===", "]: ", "2"},    {"=== Pre-gap Extraction ===", "]: ", "1"},
      {"=== Error Handling ===", "]: ", "1"},     {"=== Rip Mode ===", "]: ", "1"},
      {"=== Drive Offset ===", "]: ", "2"},       {"", "Enter offset: ", "0"},
      {"=== Drive Cache Defeat ===", "]: ", "2"}, {"Output path", "Path: ", "audio"},
  };
  for (const auto& q : questions) {
    ASSERT_TRUE(session_.Expect(q.heading)) << q.heading;
    ASSERT_TRUE(session_.Expect(q.prompt)) << q.heading << " " << q.prompt;
    session_.SendLine(q.answer);
  }
  ASSERT_TRUE(AnswerTrackFiles(session_));
  ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu...", 60s));
  EXPECT_NE(session_.Visible().find("Complete!"), std::string::npos);

  // Session 1 is the two audio tracks: track 1 from LBA 0, track 2 with its pregap, up to the
  // gap before the data session.
  Bytes expected;
  const int64_t audioSectors = (4 + 2 + 3) * 75;
  for (int64_t lba = 0; lba < audioSectors; ++lba) {
    const Bytes sector = truth.drive->TrueSector(lba);
    expected.insert(expected.end(), sector.begin(), sector.end());
  }
  const Bytes bin = ReadBytes(workDir_ / "audio" / "AudioCD.bin");
  EXPECT_EQ(bin.size(), expected.size());
  EXPECT_TRUE(bin == expected) << "the image is not the disc's audio";

  const Bytes cueBytes = ReadBytes(workDir_ / "audio" / "AudioCD.cue");
  const std::string cue(cueBytes.begin(), cueBytes.end());
  EXPECT_NE(cue.find("  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"), std::string::npos) << cue;
  EXPECT_NE(cue.find("  TRACK 02 AUDIO\r\n    INDEX 00 00:04:00\r\n    INDEX 01 00:06:00\r\n"),
            std::string::npos)
      << cue;
  EXPECT_EQ(cue.find("TRACK 03"), std::string::npos) << "the data session is not part of this copy";

  session_.Send("x");
  ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
  session_.SendLine("19");
  ExpectExit(0);
}

}  // namespace
}  // namespace kestrune::test
