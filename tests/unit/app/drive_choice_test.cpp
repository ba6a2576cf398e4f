/*
 * Checks how audio tracks are counted in raw TOC bytes, how drives are listed, how one is chosen
 * or waited for, and how a failed open is explained. The drives are fakes registered with the
 * platform's drive list or built as entries by hand, and their state sits in a shared FakeDisc
 * that a test scripts beforehand and can read afterwards. Line answers come from a fed stdin,
 * single keys from an installed key source, and the printed text is captured. The clock and the
 * key sources are installed as raw pointers, so each must be taken out before its object goes
 * away.
 */
#include "app/drive_choice.hpp"

#include <gtest/gtest.h>

#include "drive/scsi_drive.hpp"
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

// One control byte for each track. The value 0x00 leaves the data bit 0x04 clear, so all of them
// count as audio.
std::shared_ptr<FakeDisc> AudioDisc(size_t tracks) {
  auto disc = std::make_shared<FakeDisc>();
  disc->trackControls.assign(tracks, 0x00);
  return disc;
}

// Changes to a well-formed TOC, for the answers a drive must not be trusted with.
test::OsTocBytes WithTrackRange(test::OsTocBytes toc, uint8_t first, uint8_t last) {
  // Bytes 2 and 3 of the answer are the first and last track number. The descriptors stay as they
  // were, so the header can be made to contradict them.
  toc[2] = first;
  toc[3] = last;
  return toc;
}
// Writes the big-endian length in bytes 0 and 1, which by the standard does not count those two
// bytes themselves. The buffer keeps its size: for 2 + 8 * 5 = 42 the bytes of later descriptors
// are still there but lie outside the declared answer.
test::OsTocBytes WithDataLength(test::OsTocBytes toc, size_t length) {
  toc[0] = static_cast<uint8_t>(length >> 8);
  toc[1] = static_cast<uint8_t>(length & 0xFF);
  return toc;
}
// Descriptors are 8 bytes each after a 4-byte header, with the start address in their last four
// bytes, high byte first. Descriptor 2 has its address at 4 + 16 + 4 = 24, so LBA 4500 (0x1194) is
// written as 00 00 11 94 in bytes 24 to 27. The index counts from 0, which makes this track 3.
test::OsTocBytes WithStart(test::OsTocBytes toc, size_t descriptor, uint32_t lba) {
  for (size_t b = 0; b < 4; ++b) toc[4 + 8 * descriptor + 4 + b] = static_cast<uint8_t>(lba >> (24 - 8 * b));
  return toc;
}

// Of the control bits, 0x04 alone marks a data track, while 0x01 (pre-emphasis) and 0x02 (copying
// permitted) leave it audio. The rejected tables show what an accepted one must satisfy: a rising
// track range, a declared length that covers the descriptors of that range, and starts that
// increase from track to track.
TEST(CountAudioTracks, CountsTheAudioTracksOfAnAcceptedTocAndNothingOfARejectedOne) {
  const std::vector<uint8_t> tenAudio(10, 0x00);
  const std::vector<uint8_t> ninetyNineAudio(99, 0x00);
  const struct {
    const char* name;
    test::OsTocBytes toc;
    // Zero and kEmptyOrBlank are different answers: zero is a sound table with no audio in it,
    // kEmptyOrBlank a table that was rejected.
    int expected;
  } cases[] = {
      {"pre-emphasis and copy bits do not matter", test::OsToc(1, {0x00, 0x01, 0x02}), 3},
      {"Enhanced CD: the data track last", test::OsToc(1, {0x00, 0x00, 0x04}), 2},
      {"a data CD", test::OsToc(1, {0x04}), 0},
      {"a TOC that does not start at track 1", test::OsToc(5, {0x00, 0x00}), 2},
      {"99 tracks, as many as a TOC holds", test::OsToc(1, ninetyNineAudio), 99},
      {"last track before the first", WithTrackRange(test::OsToc(1, {0x00, 0x00, 0x00}), 3, 1),
       kEmptyOrBlank},
      {"a 4-byte answer claiming tracks 1-10, padded with zeros",
       WithTrackRange(WithDataLength({}, 2), 1, 10), kEmptyOrBlank},
      {"a data length that leaves out descriptors", WithDataLength(test::OsToc(1, tenAudio), 2 + 8 * 5),
       kEmptyOrBlank},
      {"track numbers 0-255", WithTrackRange(test::OsToc(1, ninetyNineAudio), 0, 255), kEmptyOrBlank},
      {"track 3 starting where track 2 does", WithStart(test::OsToc(1, {0x00, 0x00, 0x00}), 2, 4500),
       kEmptyOrBlank},
  };
  for (const auto& c : cases) EXPECT_EQ(CountAudioTracks(c.toc), c.expected) << c.name;
}

// One drive for each status the listing can print here, all attached together, so a drive without
// a disc or one that fails to open must not keep the others from being listed.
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
  auto shortAnswer = std::make_shared<FakeDisc>();
  shortAnswer->tocAnswer = std::vector<uint8_t>{0x00, 0x02, 0x01, 0x0A};  // tracks 1-10, no descriptor
  auto loudName = std::make_shared<FakeDisc>();
  loudName->tocReadable = false;
  // ESC [2J would clear the terminal and 0x07 would ring its bell. The name comes from the device,
  // so the listing is expected to show each control character as a question mark and keep the
  // printable rest.
  loudName->productName = "EVIL\x1b[2J DRIVE\x07";
  const struct {
    const char* location;
    std::shared_ptr<FakeDisc> disc;
    const char* line;  // after "  [K:] "
  } rows[] = {
      {"virtual:none", noDisc, "virtual:none KESTRUNE FAKE DRIVE - No disc"},
      {"virtual:blank", blank, "virtual:blank KESTRUNE FAKE DRIVE - Empty/Blank"},
      {"virtual:data", data, "virtual:data KESTRUNE FAKE DRIVE - Data disc"},
      {"virtual:audio", audio, "virtual:audio PLEXTOR DVDR PX-716A - AUDIO CD (12 tracks)"},
      {"virtual:short", shortAnswer, "virtual:short KESTRUNE FAKE DRIVE - Empty/Blank"},
      {"virtual:loud", loudName, "virtual:loud EVIL?[2J DRIVE? - Empty/Blank"},
      {"virtual:gone", nullptr, "virtual:gone - cannot be opened"},  // no name, no status: the reason
  };
  for (const auto& row : rows) drives.Attach(row.location, row.disc);

  CaptureStdout out;
  const DriveScan scan = ScanDrives();
  const std::string text = out.Plain();
  // The key in brackets is looked up by location, because it is given out when the drive is
  // attached and is not known to the table above.
  for (const auto& row : rows) {
    const std::string line = std::string("  [") + FakeDrives::KeyOf(row.location) + ":] " + row.line + "\n";
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  EXPECT_EQ(text.find('\x07'), std::string::npos) << "the drive's BEL reached the terminal";

  ASSERT_EQ(scan.audio.size(), 1u);
  EXPECT_EQ(scan.audio[0].location, "virtual:audio");
  // Drives without audio belong in the optical list as well, the one that cannot be opened
  // included. The audio list holds just the drive with the audio CD.
  EXPECT_GE(scan.optical.size(), std::size(rows));
}

TEST(ChooseAudioDrive, NumbersTheDrivesAndFallsBackToTheFirstOnAnInvalidAnswer) {
  FakeDrives drives;
  drives.Attach("virtual:one", AudioDisc(4));
  drives.Attach("virtual:two", AudioDisc(9));
  std::vector<platform::DriveEntry> audio;
  // Entries that are not virtual are left out, so a real drive in the machine cannot shift the
  // numbers the answers refer to.
  for (auto& entry : platform::ListDrives()) {
    if (entry.location.starts_with("virtual:")) audio.push_back(entry);
  }
  ASSERT_EQ(audio.size(), 2u);
  ScriptedKeys keys;
  // In "3\n2\n" the 3 lies outside the list of two and the question is asked again, which the 2
  // then answers. In "x\n\n" the x is refused and the empty line takes the default, the first
  // drive.
  const struct {
    const char* answer;
    char expected;
    // True where the question must appear more than once. The test sees this from the first and
    // the last position of the prompt in the text: they are equal when it was printed a single
    // time.
    bool invalid;
  } cases[] = {{"2\n", audio[1].key, false},
               {"3\n2\n", audio[1].key, true},
               {"1\n", audio[0].key, false},
               {"x\n\n", audio[0].key, true}};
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
    // A typo is no choice: the question is asked again with its default.
    EXPECT_EQ(text.find("Choice [1]: ") != text.rfind("Choice [1]: "), c.invalid) << c.answer << text;
    EXPECT_EQ(in.Remaining(), "") << "the answer's newline is consumed";
  }
}

// The waiting loop on simulated time: its sleeps cost nothing and its time limits are exact.
class WaitForAudioDiscTest : public ::testing::Test {
 protected:
  // The clock is a member of the fixture and is installed by address. TearDown has to put the
  // default back before the fixture is destroyed, or later tests would ask a dead object for the
  // time.
  void SetUp() override { platform::InstallClock(&clock_); }
  void TearDown() override { platform::InstallClock(nullptr); }
  platform::SimulatedClock clock_;
  FakeDrives drives_;
};

TEST_F(WaitForAudioDiscTest, DiscThatBecomesReadyEndsTheWait) {
  auto disc = AudioDisc(3);
  // Not ready for 20 polls (more than one pass of two seconds), then one medium-changed answer.
  for (int i = 0; i < 20; ++i) disc->verifyScript.push_back(CheckVerifyResult::NotReady);
  // The change report stands between the waiting and the ready disc. It must neither end the wait
  // without a result nor be taken for a failure, as the check after it finds the disc.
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

// The two blocks share one empty drive, so the wait can end by a key and not by a disc.
TEST_F(WaitForAudioDiscTest, KeysAtTheWaitingPrompt) {
  auto empty = std::make_shared<FakeDisc>();
  empty->verifyAfterScript = CheckVerifyResult::NotReady;
  drives_.Attach("virtual:empty", empty);
  const char key = FakeDrives::KeyOf("virtual:empty");
  const char lower = static_cast<char>(key - 'A' + 'a');
  // A letter that is sure to differ from the attached drive's key, whichever key that drive was
  // given.
  const char notADrive = key == 'Z' ? 'Y' : 'Z';

  {  // Enter waits on; an arrow key does nothing; ESC cancels.
    // 13 is Enter and 27 is ESC. An arrow key arrives as two codes, 224 and 72, and 72 is also the
    // letter H: the pair has to be read together, or the second half would be taken for a drive
    // letter.
    ScriptedKeys keys{13, 224, 72, 27};
    CaptureStdout out;
    EXPECT_FALSE(WaitForAudioDisc(platform::ListDrives()).has_value());
    const std::string text = out.Plain();
    EXPECT_NE(text.find("Waiting for disc insertion... (ESC to cancel, or press " +
                        std::string(platform::DriveKeyName()) + ")\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("\nCancelled by user.\n")) << text;
    EXPECT_EQ(keys.Left(), 0u);
  }
  {  // A key that is no drive is refused; a drive's key, typed in lower case, picks it.
    ScriptedKeys keys{notADrive, lower};
    CaptureStdout out;
    const auto chosen = WaitForAudioDisc(platform::ListDrives());
    ASSERT_TRUE(chosen.has_value());
    // The result is the drive's own upper-case key, although the prompt echoes the letter in the
    // case it was typed.
    EXPECT_EQ(*chosen, key);
    const std::string text = out.Plain();
    EXPECT_NE(text.find(std::string(1, notADrive) + " - Not a CD drive\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(std::string(1, lower) + "\n")) << text;
  }
}

// A loop that kept checking until the drive stopped reporting a change would never return. The
// check count has to stay bounded within a pass, so that the keyboard gets its turn.
TEST_F(WaitForAudioDiscTest, DriveThatNeverStopsReportingAChangeIsNotPolledForever) {
  auto restless = std::make_shared<FakeDisc>();
  restless->verifyAfterScript = CheckVerifyResult::MediumChanged;
  drives_.Attach("virtual:restless", restless);
  // Two passes of the loop, then ESC.
  struct EscAfterPolls : ui::KeySource {
    int polls = 0;
    // Each question about a waiting key counts as one poll. The first two say no and the third
    // says yes, upon which ReadKey delivers the ESC.
    bool KeyAvailable() override { return ++polls > 2; }
    int ReadKey() override { return 27; }
    bool ConsumeBufferedNewline() override { return false; }
  } source;
  ui::InstallKeySource(&source);
  CaptureStdout out;
  EXPECT_FALSE(WaitForAudioDisc(platform::ListDrives()).has_value());
  // The source is a local object, so it is taken out before the end of the test leaves a dangling
  // pointer behind.
  ui::InstallKeySource(nullptr);
  // The fake counts its checks. Fewer than 40 over these few passes shows that each pass gives up
  // on the drive after a limited number of tries.
  EXPECT_LT(restless->checkVerifyCalls, 40);
}

// Drives shown by their device path (Linux): "/dev/sr0  NAME" without a key, picked by the path,
// its last part or the number at the multi-drive question, by the N of /dev/srN at the waiting
// prompt; a letter that is such a drive's hidden key picks nothing.
platform::DriveEntry NamedDrive(const std::string& path, char key, std::shared_ptr<FakeDisc> disc) {
  platform::DriveEntry entry;
  entry.key = key;
  entry.location = path;
  // Marks the entry as one shown by its path. Its key still exists and is what the choice returns,
  // but it is neither printed nor accepted as an answer.
  entry.byName = true;
  // The lambda holds a share of the disc, so the entry can be opened repeatedly and each new
  // device sees the same state. The read-only flag makes no difference to this fake.
  entry.open = [disc](bool) -> std::unique_ptr<platform::Device> {
    return std::make_unique<test::FakeDevice>(disc);
  };
  return entry;
}

TEST(ChooseAudioDrive, DrivesShownByTheirDevicePathAreChosenByItOrByTheirNumber) {
  auto plextor = AudioDisc(12);
  plextor->productName = "PLEXTOR DVDR PX-716A";
  const std::vector<platform::DriveEntry> audio{NamedDrive("/dev/sr0", 'D', AudioDisc(4)),
                                                NamedDrive("/dev/sr1", 'E', plextor)};
  ScriptedKeys keys;
  // The full path, its last part with or without leading spaces, and the list number all pick a
  // drive. "sr7" is not in the list and leads to a second question. "E" is the hidden key of the
  // second drive: it is refused, and the empty line after it takes the default, which is the first
  // drive, D.
  const struct {
    const char* answer;
    char expected;
    bool invalid;
  } cases[] = {{"/dev/sr1\n", 'E', false}, {"sr1\n", 'E', false},     {"  sr0\n", 'D', false},
               {"2\n", 'E', false},        {"sr7\nsr1\n", 'E', true}, {"E\n\n", 'D', true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    FeedStdin in(c.answer);
    CaptureStdout out;
    EXPECT_EQ(ChooseAudioDrive(audio), c.expected);
    const std::string text = out.Plain();
    EXPECT_NE(text.find("  2. /dev/sr1  PLEXTOR DVDR PX-716A (12 tracks)\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("[D:]"), std::string::npos) << "a hidden key was shown";
    EXPECT_EQ(text.find("is no drive of the list") != std::string::npos, c.invalid) << text;
    EXPECT_EQ(in.Remaining(), "") << "the answer's newline is consumed";
  }
}

TEST_F(WaitForAudioDiscTest, ADriveShownByItsPathIsPickedByItsNumber) {
  auto empty = std::make_shared<FakeDisc>();
  empty->verifyAfterScript = CheckVerifyResult::NotReady;
  const std::vector<platform::DriveEntry> drives{NamedDrive("/dev/sr0", 'D', empty),
                                                 NamedDrive("/dev/sr2", 'E', empty)};
  // At this prompt a digit is the device number and not the place in the list. The d is the hidden
  // key of /dev/sr0 and is refused. The 1 is refused because there is no /dev/sr1, though the list
  // has a first entry. The 2 picks /dev/sr2, whose key is E.
  ScriptedKeys keys{'d', '1', '2'};
  CaptureStdout out;
  const auto chosen = WaitForAudioDisc(drives);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, 'E');
  const std::string text = out.Plain();
  EXPECT_NE(text.find("d - Not a CD drive\n1 - Not a CD drive\n2\n"), std::string::npos) << text;
}

// A drive the system refuses to open is named with the reason, once, and a wait with no drive left
// to open ends instead of asking for a disc forever.
TEST_F(WaitForAudioDiscTest, ADriveThatCannotBeOpenedIsNamedAndNotWaitedFor) {
  // Makes an open function that always fails. The reason is noted just before the null pointer is
  // returned, since the pointer itself cannot carry it, and the expected message is built from the
  // same failure and code.
  auto opener = [](platform::DeviceFailure failure, int code) {
    return [failure, code](bool) -> std::unique_ptr<platform::Device> {
      platform::NoteDeviceOpenError(platform::DeviceOpenError::Other, failure, code);
      return nullptr;
    };
  };
  platform::AttachDrive("virtual:denied", opener(platform::DeviceFailure::AccessDenied, 5));
  struct EscAfterPolls : ui::KeySource {
    int polls = 0;
    // The number of polls to answer with no key before ESC is reported. Both halves of the test
    // set it for their own purpose.
    int limit = 0;
    bool KeyAvailable() override { return ++polls > limit; }
    int ReadKey() override { return 27; }
    bool ConsumeBufferedNewline() override { return false; }
  } source;
  const std::string denied = "Drive " + std::string(1, FakeDrives::KeyOf("virtual:denied")) +
                             ": cannot be opened: " +
                             platform::DeviceFailureText(platform::DeviceFailure::AccessDenied, 5) + "\n";
  {
    // Set so high that the ESC plays no part: a wait that ended by it would have polled more than
    // 1000 times, while the check below allows fewer than 5.
    source.limit = 1000;
    ui::InstallKeySource(&source);
    CaptureStdout out;
    EXPECT_FALSE(WaitForAudioDisc(platform::ListDrives()).has_value());
    ui::InstallKeySource(nullptr);
    EXPECT_NE(out.Plain().find(denied), std::string::npos) << out.Plain();
    EXPECT_NE(out.Plain().find("No drive can be opened to wait for a disc.\n"), std::string::npos);
    EXPECT_LT(source.polls, 5) << "ended by itself, not by the ESC";
  }
  {  // Beside a drive that opens, the wait goes on; the refused drive is named once, not each pass.
    // This drive opens but has no disc, so there is still something to wait for and the loop has
    // to go on. The denied drive of the first half stays in the list.
    auto empty = std::make_shared<FakeDisc>();
    empty->verifyAfterScript = CheckVerifyResult::NotReady;
    drives_.Attach("virtual:empty", empty);
    platform::AttachDrive("virtual:busy", opener(platform::DeviceFailure::InUse, 32));
    // The source is the same object as before, so its count starts again from zero. With the limit
    // at 3 the ESC comes on the fourth poll, which leaves room for a repeated message to show.
    source.polls = 0;
    source.limit = 3;
    ui::InstallKeySource(&source);
    CaptureStdout out;
    EXPECT_FALSE(WaitForAudioDisc(platform::ListDrives()).has_value());
    ui::InstallKeySource(nullptr);
    const std::string text = out.Plain();
    // Searching from the front and from the back gives the same position, so the line about the
    // denied drive is not printed a second time.
    EXPECT_EQ(text.find(denied), text.rfind(denied)) << text;
    EXPECT_EQ(text.find("virtual:busy"), std::string::npos) << "a drive in use is tried again: " << text;
    EXPECT_TRUE(text.ends_with("Cancelled by user.\n")) << text;
  }
}

TEST(ScanDrives, ADriveThatCannotBeOpenedIsListedWithTheReason) {
  FakeDrives drives;
  platform::AttachDrive("virtual:denied", [](bool) -> std::unique_ptr<platform::Device> {
    platform::NoteDeviceOpenError(platform::DeviceOpenError::Other, platform::DeviceFailure::AccessDenied, 5);
    return nullptr;
  });
  CaptureStdout out;
  const DriveScan scan = ScanDrives();
  // The refused drive stays in the optical list, so it can be shown with its reason, but it is
  // never offered as an audio drive.
  EXPECT_EQ(scan.optical.size(), 1u);
  EXPECT_TRUE(scan.audio.empty());
  EXPECT_NE(out.Plain().find("virtual:denied - cannot be opened: " +
                             platform::DeviceFailureText(platform::DeviceFailure::AccessDenied, 5) + "\n"),
            std::string::npos)
      << out.Plain();
}

TEST(DriveOpenFailure, ADriveHeldByAnotherProgramIsNamedAsInUse) {
  FakeDrives drives;
  platform::AttachDrive("virtual:held", [](bool readOnly) -> std::unique_ptr<platform::Device> {
    // A read-only open succeeds here and any other open is refused as in use. Listing the drive
    // therefore works, and the conflict shows when it is opened for real use.
    if (readOnly) return std::make_unique<test::FakeDevice>(std::make_shared<FakeDisc>());
    platform::NoteDeviceOpenError(platform::DeviceOpenError::InUse);
    return nullptr;
  });
  drives.Attach("virtual:broken", nullptr);
  platform::AttachDrive("virtual:denied", [](bool) -> std::unique_ptr<platform::Device> {
    // No system code is passed with this error, so the expected texts below are built with code 0.
    platform::NoteDeviceOpenError(platform::DeviceOpenError::AccessDenied);
    return nullptr;
  });
  const struct {
    const char* location;
    const char* message;
    bool inUse;
  } cases[] = {{"virtual:held", "is in use by another program", true},
               {"virtual:broken", "Failed to open drive", false},
               {"virtual:denied", "Failed to open drive", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    const char key = FakeDrives::KeyOf(c.location);
    drive::ScsiDrive drive;
    // The failed open comes first, and the explanation is then asked for with the same key, in the
    // order a caller would do it.
    EXPECT_FALSE(drive::OpenDrive(drive, key));
    // Starts as the opposite of the expected value, so the test passes only if DriveOpenFailure
    // sets the flag itself, to false as well as to true.
    bool inUse = !c.inUse;
    const std::string message = DriveOpenFailure(key, inUse);
    EXPECT_EQ(inUse, c.inUse);
    // A known reason is added after the drive's key. The broken drive noted none, so its message
    // is the bare sentence without key or reason.
    if (std::string(c.location) == "virtual:denied") {
      EXPECT_EQ(message, "Failed to open drive " + std::string(1, key) + ": " +
                             platform::DeviceFailureText(platform::DeviceFailure::AccessDenied, 0));
      continue;
    }
    // The in-use message names the drive by its key in front of the text, while the general one is
    // expected word for word with nothing added.
    EXPECT_EQ(message, c.inUse ? "Drive " + std::string(1, key) + ": " + c.message : std::string(c.message));
  }
  // The listing says why, and so does the wait for a disc (once, not on every poll).
  CaptureStdout out;
  (void)ScanDrives();
  EXPECT_NE(out.Plain().find(std::string(":] virtual:denied - cannot be opened: ") +
                             platform::DeviceFailureText(platform::DeviceFailure::AccessDenied, 0) + "\n"),
            std::string::npos)
      << out.Plain();
}

}  // namespace
}  // namespace kestrune::app
