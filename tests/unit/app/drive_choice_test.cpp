#include "app/drive_choice.hpp"

#include <gtest/gtest.h>

#include "fake_device.hpp"
#include "platform/clock.hpp"
#include "support/capture.hpp"
#include "ui/prompts.hpp"

namespace kestrune::app {
namespace {

using platform::CheckVerifyResult;
using test::CaptureStdout;
using test::FakeDisc;
using test::FakeDrives;
using test::FeedStdin;
using test::ScriptedKeys;

std::shared_ptr<FakeDisc> AudioDisc(size_t tracks) {
  auto disc = std::make_shared<FakeDisc>();
  disc->trackControls.assign(tracks, 0x00);
  return disc;
}

TEST(CountAudioTracks, CountsDescriptorsWithoutTheDataBitAndStaysInsideTheBuffer) {
  const struct {
    uint8_t first, last;
    std::vector<uint8_t> controls;  // from the first descriptor on
    int expected;
  } cases[] = {
      {1, 3, {0x00, 0x01, 0x02}, 3},  // pre-emphasis and copy bits do not matter
      {1, 3, {0x00, 0x00, 0x04}, 2},  // Enhanced CD: the data track last
      {1, 1, {0x04}, 0},              // a data CD
      {5, 6, {0x00, 0x00}, 2},        // a TOC that does not start at track 1
      {3, 1, {0x00, 0x00, 0x00}, 0},  // last before first: nothing to walk
      {0, 255, std::vector<uint8_t>(100, 0),
       100},  // a bogus range is cut at the 100 descriptors the buffer holds
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 804> toc{};
    toc[2] = c.first;
    toc[3] = c.last;
    for (size_t i = 0; i < c.controls.size(); ++i) toc[4 + 8 * i + 1] = c.controls[i];
    EXPECT_EQ(CountAudioTracks(toc), c.expected) << int(c.first) << "-" << int(c.last);
  }
}

TEST(ScanDrives, ListsEveryDriveWithItsStatusAndCollectsTheAudioOnes) {
  FakeDrives drives;
  auto noDisc = std::make_shared<FakeDisc>();
  noDisc->verifyAfterScript = CheckVerifyResult::NotReady;
  auto blank = std::make_shared<FakeDisc>();
  blank->tocReadable = false;
  auto data = std::make_shared<FakeDisc>();
  data->trackControls = {0x04};
  auto audio = AudioDisc(12);
  audio->productName = "PLEXTOR DVDR PX-716A";
  drives.Attach("virtual:none", noDisc);
  drives.Attach("virtual:blank", blank);
  drives.Attach("virtual:data", data);
  drives.Attach("virtual:audio", audio);
  drives.Attach("virtual:gone", nullptr);

  CaptureStdout out;
  const DriveScan scan = ScanDrives();
  const std::string text = out.Plain();
  const auto line = [](char key, const std::string& rest) {
    return std::string("  [") + key + ":] " + rest + "\n";
  };
  EXPECT_NE(text.find(line(FakeDrives::KeyOf("virtual:none"), "virtual:none KESTRUNE FAKE DRIVE - No disc")),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find(line(FakeDrives::KeyOf("virtual:blank"), "virtual:blank KESTRUNE FAKE DRIVE - Empty/Blank")),
      std::string::npos);
  EXPECT_NE(
      text.find(line(FakeDrives::KeyOf("virtual:data"), "virtual:data KESTRUNE FAKE DRIVE - Data disc")),
      std::string::npos);
  EXPECT_NE(text.find(line(FakeDrives::KeyOf("virtual:audio"),
                           "virtual:audio PLEXTOR DVDR PX-716A - AUDIO CD (12 tracks)")),
            std::string::npos);
  EXPECT_NE(text.find(line(FakeDrives::KeyOf("virtual:gone"), "virtual:gone")), std::string::npos)
      << "a drive that cannot be opened is listed without name or status";

  ASSERT_EQ(scan.audio.size(), 1u);
  EXPECT_EQ(scan.audio[0].location, "virtual:audio");
  EXPECT_GE(scan.optical.size(), 5u);
}

TEST(ChooseAudioDrive, NumbersTheDrivesAndFallsBackToTheFirstOnAnInvalidAnswer) {
  FakeDrives drives;
  drives.Attach("virtual:one", AudioDisc(4));
  drives.Attach("virtual:two", AudioDisc(9));
  std::vector<platform::DriveEntry> audio;
  for (auto& entry : platform::ListDrives()) {
    if (entry.location.starts_with("virtual:")) audio.push_back(entry);
  }
  ASSERT_EQ(audio.size(), 2u);
  ScriptedKeys keys;
  const struct {
    const char* answer;
    char expected;
    bool invalid;
  } cases[] = {{"2\n", audio[1].key, false}, {"3\n", audio[0].key, true}, {"1\n", audio[0].key, false}};
  for (const auto& c : cases) {
    FeedStdin in(c.answer);
    CaptureStdout out;
    EXPECT_EQ(ChooseAudioDrive(audio), c.expected) << c.answer;
    const std::string text = out.Plain();
    EXPECT_NE(text.find("Multiple audio CDs detected. Select drive:\n"), std::string::npos);
    EXPECT_NE(
        text.find(std::string("  2. [") + audio[1].key + ":] virtual:two KESTRUNE FAKE DRIVE (9 tracks)\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("Invalid choice, using default (1)") != std::string::npos, c.invalid) << c.answer;
    EXPECT_EQ(in.Remaining(), "") << "the answer's newline is consumed";
  }
}

// The waiting loop on simulated time: its sleeps cost nothing and its time limits are exact.
class WaitForAudioDiscTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::InstallClock(&clock_); }
  void TearDown() override { platform::InstallClock(nullptr); }
  platform::SimulatedClock clock_;
  FakeDrives drives_;
};

TEST_F(WaitForAudioDiscTest, DiscThatBecomesReadyEndsTheWait) {
  auto disc = AudioDisc(3);
  // Not ready for 20 polls (more than one pass of two seconds), then one medium-changed answer.
  for (int i = 0; i < 20; ++i) disc->verifyScript.push_back(CheckVerifyResult::NotReady);
  disc->verifyScript.push_back(CheckVerifyResult::MediumChanged);
  drives_.Attach("virtual:late", disc);
  ScriptedKeys keys;
  CaptureStdout out;
  const auto key = WaitForAudioDisc(platform::ListDrives());
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, FakeDrives::KeyOf("virtual:late"));
  EXPECT_NE(out.Plain().find(std::string("\nAudio CD detected in drive ") + *key + ":\n"), std::string::npos);
  EXPECT_FALSE(ui::CancelRequested());
}

TEST_F(WaitForAudioDiscTest, KeysAtTheWaitingPrompt) {
  auto empty = std::make_shared<FakeDisc>();
  empty->verifyAfterScript = CheckVerifyResult::NotReady;
  drives_.Attach("virtual:empty", empty);
  const char key = FakeDrives::KeyOf("virtual:empty");
  const char lower = static_cast<char>(key - 'A' + 'a');
  const char notADrive = key == 'Z' ? 'Y' : 'Z';

  {  // Enter waits on; an arrow key does nothing; ESC cancels.
    ScriptedKeys keys{13, 224, 72, 27};
    CaptureStdout out;
    EXPECT_FALSE(WaitForAudioDisc(platform::ListDrives()).has_value());
    const std::string text = out.Plain();
    EXPECT_NE(text.find("Waiting for disc insertion... (ESC to cancel, or press drive letter)\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("\nCancelled by user.\n")) << text;
    EXPECT_EQ(keys.Left(), 0u);
  }
  {  // A key that is no drive is refused; a drive's key, typed in lower case, picks it.
    ScriptedKeys keys{notADrive, lower};
    CaptureStdout out;
    const auto chosen = WaitForAudioDisc(platform::ListDrives());
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, key);
    const std::string text = out.Plain();
    EXPECT_NE(text.find(std::string(1, notADrive) + " - Not a CD drive\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(std::string(1, lower) + "\n")) << text;
  }
}

TEST_F(WaitForAudioDiscTest, DriveThatNeverStopsReportingAChangeIsNotPolledForever) {
  auto restless = std::make_shared<FakeDisc>();
  restless->verifyAfterScript = CheckVerifyResult::MediumChanged;
  drives_.Attach("virtual:restless", restless);
  // Two passes of the loop, then ESC.
  struct EscAfterPolls : ui::KeySource {
    int polls = 0;
    bool KeyAvailable() override { return ++polls > 2; }
    int ReadKey() override { return 27; }
    bool ConsumeBufferedNewline() override { return false; }
  } source;
  ui::InstallKeySource(&source);
  CaptureStdout out;
  EXPECT_FALSE(WaitForAudioDisc(platform::ListDrives()).has_value());
  ui::InstallKeySource(nullptr);
  EXPECT_LT(restless->checkVerifyCalls, 40);
}

}  // namespace
}  // namespace kestrune::app
