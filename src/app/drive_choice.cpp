#include "app/drive_choice.hpp"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string_view>

#include "disc/toc_reader.hpp"
#include "platform/clock.hpp"
#include "platform/printable_text.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

// With the two-second limit below, this allows about eight tries per drive and pass.
constexpr uint32_t kNotReadyRetryMs = 250;
constexpr uint64_t kSpinUpLimitNs = 2'000'000'000;  // how long a drive may stay "not ready" per pass
constexpr uint32_t kPollPauseMs = 500;
// The ninth such answer ends the poll, as the count is raised before it is compared.
constexpr int kMaxMediumChangedAnswers = 8;
constexpr int kKeyLineFeed = 10;
constexpr int kKeyCarriageReturn = 13;

void PrintKey(char key) {
  ui::SetTextAttribute(ui::kAttrBrightYellow);
  std::cout << key << ":";
  ui::ResetStyle();
}

// "[D:] virtual:demo" beside its key, or "/dev/sr0 " by its device path (the name follows after
// one more blank).
void PrintDriveLabel(const platform::DriveEntry& drive) {
  if (drive.byName) {
    ui::SetTextAttribute(ui::kAttrBrightYellow);
    std::cout << platform::PrintableText(drive.location);
    ui::ResetStyle();
    std::cout << " ";
    return;
  }
  std::cout << "[";
  PrintKey(drive.key);
  std::cout << "] " << platform::PrintableText(drive.location);
}

// The last part of a device path: "sr0" of "/dev/sr0".
std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A drive shown by its device path answered by that path or its last part ("/dev/sr1", "sr1");
// its position in the list otherwise. nullopt when the answer is not a name (a number follows);
// kNoSuchDrive for a name no drive has, whose line is then dropped.
constexpr size_t kNoSuchDrive = static_cast<size_t>(-1);
std::optional<size_t> ReadDriveName(const std::vector<platform::DriveEntry>& drives) {
  if (std::none_of(drives.begin(), drives.end(), [](const platform::DriveEntry& d) { return d.byName; }))
    return std::nullopt;
  std::cout.flush();
  int c = std::cin.peek();
  while (c == ' ' || c == '\t') {
    std::cin.get();
    c = std::cin.peek();
  }
  if (c == std::char_traits<char>::eof() || !(c == '/' || std::isalpha(c))) return std::nullopt;
  std::string word;
  std::cin >> word;
  for (size_t i = 0; i < drives.size(); ++i) {
    if (drives[i].byName && (word == drives[i].location || word == BaseName(drives[i].location))) return i;
  }
  std::cin.clear();
  std::cin.ignore(10000, '\n');
  std::cout << "\"" << platform::PrintableText(word)
            << "\" is no drive of the list. Type its number or its name.\n";
  return kNoSuchDrive;
}

// The drive a key typed at the waiting prompt names: a letter the key of a drive shown beside its
// key, a digit N the drive shown as /dev/srN.
const platform::DriveEntry* FindDrive(const std::vector<platform::DriveEntry>& drives, char typed) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(typed)));
  for (const platform::DriveEntry& d : drives) {
    if (!d.byName && d.key == upper) return &d;
    if (d.byName && std::isdigit(static_cast<unsigned char>(typed)) &&
        BaseName(d.location) == std::string("sr") + typed)
      return &d;
  }
  return nullptr;
}

// GiveUp holds for the current pass only and covers a data disc, a blank disc, an error and a
// timeout alike; the next pass asks the drive again.
enum class PollResult { AudioDisc, GiveUp };

std::string DriveLabel(const platform::DriveEntry& drive) {
  return drive.byName ? platform::PrintableText(drive.location) : std::string(1, drive.key) + ":";
}

// An open that fails for a reason waiting does not mend: no access, or no such device. A drive in
// use by another program, or one the opener gave no reason for, is tried again on the next pass.
bool IsLastingOpenFailure(platform::DeviceFailure failure) {
  return failure == platform::DeviceFailure::AccessDenied || failure == platform::DeviceFailure::Removed ||
         failure == platform::DeviceFailure::Rejected;
}

// One drive in the waiting loop: allows a spinning-up drive up to two seconds to become ready.
PollResult PollDrive(platform::Device& device) {
  const uint64_t startNs = platform::NowNs();
  int mediumChangedAnswers = 0;
  for (;;) {
    switch (device.CheckVerify()) {
      case platform::CheckVerifyResult::Ready:
        // Only a positive count is an audio disc: 0 is a data disc, and the two status constants
        // are negative.
        return ClassifyDisc(device) > 0 ? PollResult::AudioDisc : PollResult::GiveUp;
      case platform::CheckVerifyResult::NotReady:
        // The pause comes before the time test, so a drive that is not ready is never asked in a
        // tight loop. Only this case looks at the clock; changed-medium answers are limited by
        // their count.
        platform::SleepMs(kNotReadyRetryMs);
        if (platform::NowNs() - startNs >= kSpinUpLimitNs) return PollResult::GiveUp;
        break;
      case platform::CheckVerifyResult::MediumChanged:
        // The first answer after a disc change; ask again at once. A drive that never stops saying
        // so is left for the next pass rather than polled forever.
        if (++mediumChangedAnswers > kMaxMediumChangedAnswers) return PollResult::GiveUp;
        break;
      case platform::CheckVerifyResult::OtherError:
        return PollResult::GiveUp;
    }
  }
}

}  // namespace

std::unique_ptr<platform::Device> ProbeOpen(const platform::DriveEntry& drive) {
  platform::NoteDeviceOpenError(platform::DeviceOpenError::None);  // a failure says why afresh
  if (!drive.open) return nullptr;
  return drive.open(true);
}

std::string QueryDriveName(platform::Device& device) {
  // The drive's own text goes to the console: no control byte of it may reach the terminal.
  std::string name = platform::PrintableText(device.ProductName());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "CD/DVD drive" : name;
}

int CountAudioTracks(const std::array<uint8_t, 804>& toc) {
  // The sessions do not matter for the count.
  const disc::ParsedToc parsed = disc::ParseToc(toc, disc::DefaultSessionMap());
  // A rejected TOC must not count as 0, which would mean a readable disc without audio tracks.
  if (!parsed.ok()) return kEmptyOrBlank;
  return static_cast<int>(std::count_if(parsed.tracks.begin(), parsed.tracks.end(),
                                        [](const disc::TrackEntry& t) { return t.audio; }));
}

int ClassifyDisc(platform::Device& device) {
  // Any answer but Ready counts as no disc, without a second try; the retries are in PollDrive.
  if (device.CheckVerify() != platform::CheckVerifyResult::Ready) return kNoDisc;
  std::array<uint8_t, 804> toc{};
  if (!device.ReadOsToc(toc)) return kEmptyOrBlank;
  return CountAudioTracks(toc);
}

DriveScan ScanDrives() {
  DriveScan scan;
  for (platform::DriveEntry& drive : platform::ListDrives()) {
    std::cout << "  ";
    PrintDriveLabel(drive);
    if (auto device = ProbeOpen(drive)) {
      std::cout << " " << QueryDriveName(*device);
      const int status = ClassifyDisc(*device);
      if (status == kNoDisc || status == kEmptyOrBlank) {
        ui::SetTextAttribute(ui::kAttrGrey);
        std::cout << (status == kNoDisc ? " - No disc" : " - Empty/Blank");
        ui::ResetStyle();
      } else if (status == 0) {
        std::cout << " - Data disc";
      } else {
        std::cout << " - ";
        ui::SetTextAttribute(ui::kAttrBrightGreen);
        std::cout << "AUDIO CD (" << status << " tracks)";
        ui::ResetStyle();
        scan.audio.push_back(drive);
      }
    } else if (drive.open) {
      // Said also when the system gave no reason: a bare entry would look like a drive in order.
      const std::string reason = platform::LastDeviceOpenReason();
      ui::SetTextAttribute(ui::kAttrGrey);
      std::cout << " - cannot be opened" << (reason.empty() ? "" : ": " + reason);
      ui::ResetStyle();
    }
    std::cout << "\n";
    scan.optical.push_back(std::move(drive));
  }
  return scan;
}

char ChooseAudioDrive(const std::vector<platform::DriveEntry>& audioDrives) {
  ui::PrintWarning("\nMultiple audio CDs detected. Select drive:\n");
  for (size_t i = 0; i < audioDrives.size(); ++i) {
    const platform::DriveEntry& drive = audioDrives[i];
    std::string name = "CD/DVD drive";
    int tracks = 0;
    if (auto device = ProbeOpen(drive)) {
      name = QueryDriveName(*device);
      tracks = ClassifyDisc(*device);
    }
    std::cout << "  " << i + 1 << ". ";
    PrintDriveLabel(drive);
    std::cout << " " << name;
    if (tracks > 0) std::cout << " (" << tracks << " tracks)";
    std::cout << "\n";
  }
  std::cout << ui::ChoicePrompt(1);
  std::optional<size_t> named;
  while ((named = ReadDriveName(audioDrives)) == kNoSuchDrive) std::cout << ui::ChoicePrompt(1);
  if (named) {
    ui::ConsumeAnswerNewline();
    return audioDrives[*named].key;
  }
  const int choice = ui::PromptNumber(1, static_cast<int>(audioDrives.size()), 1);
  ui::ConsumeAnswerNewline();
  return audioDrives[static_cast<size_t>(choice - 1)].key;
}

std::optional<char> WaitForAudioDisc(const std::vector<platform::DriveEntry>& opticalDrives) {
  ui::PrintWarning("\nNo audio CD detected. Insert disc or enter " + std::string(platform::DriveKeyName()) +
                   " (ESC to cancel, Enter to wait): ");
  std::cout.flush();
  std::vector<char> unopenable;  // keys of the drives left out of the wait
  for (;;) {
    if (ui::KeyAvailable()) {
      const int key = ui::ReadWholeKey();  // an extended key (0 or 224) matches none of these
      if (key == kKeyLineFeed || key == kKeyCarriageReturn) {
        std::cout << "\nWaiting for disc insertion... (ESC to cancel, or press " << platform::DriveKeyName()
                  << ")\n";
      } else if (key == ui::kKeyEsc) {
        std::cout << "\n";
        ui::PrintWarning("Cancelled by user.\n");
        return std::nullopt;
      } else if (key > 0 && key < 128 && std::isalnum(key)) {
        const char typed = static_cast<char>(key);
        if (const platform::DriveEntry* drive = FindDrive(opticalDrives, typed)) {
          std::cout << typed << "\n";
          return drive->key;
        }
        std::cout << typed << " - Not a CD drive\n";
      }
      std::cout.flush();
    }

    // No key can end the wait once the input has ended (a pipe gives none, and what a script
    // left unread is no answer to this prompt): its end is a cancel, as everywhere else.
    if (ui::InputEnded()) ui::ExitOnCancel(ui::kCancelledByUser);
    if (ui::CancelRequested()) {
      ui::PrintWarning("\nInterrupted.\n");
      return std::nullopt;
    }

    for (const platform::DriveEntry& drive : opticalDrives) {
      if (std::find(unopenable.begin(), unopenable.end(), drive.key) != unopenable.end()) continue;
      auto device = ProbeOpen(drive);
      if (!device) {
        // A drive the system will not open for this user (or that has gone) stays so: it is named
        // once and left out of the wait, which ends when no drive is left to wait for.
        if (IsLastingOpenFailure(platform::LastDeviceOpenFailure())) {
          unopenable.push_back(drive.key);
          std::cout << "\n";
          ui::PrintWarning("Drive " + DriveLabel(drive) + " cannot be opened: " + platform::LastDeviceOpenReason() +
                           "\n");
          if (unopenable.size() == opticalDrives.size()) {
            ui::PrintError("No drive can be opened to wait for a disc.\n");
            return std::nullopt;
          }
        }
        continue;
      }
      if (PollDrive(*device) == PollResult::AudioDisc) {
        device.reset();
        ui::PrintInfo("\nAudio CD detected in drive ");
        std::cout << DriveLabel(drive) << "\n";
        return drive.key;
      }
    }
    std::cout.flush();
    platform::SleepMs(kPollPauseMs);
  }
}

// Decides from the lists as they were at the scan: a single audio drive is returned without being
// probed again.
std::optional<char> ChooseDrive(const DriveScan& scan) {
  if (scan.audio.size() == 1) return scan.audio.front().key;
  if (scan.audio.size() >= 2) return ChooseAudioDrive(scan.audio);
  return WaitForAudioDisc(scan.optical);
}

std::string DriveName(char key) {
  for (const platform::DriveEntry& drive : platform::ListDrives()) {
    if (drive.key == key)
      return drive.byName ? platform::PrintableText(drive.location) : std::string(1, key) + ":";
  }
  return std::string(1, key) + ":";
}

std::string DriveOpenFailure(char key, bool& inUse) {
  inUse = platform::LastDeviceOpenError() == platform::DeviceOpenError::InUse;
  if (inUse) return "Drive " + DriveName(key) + " is in use by another program";
  const std::string reason = platform::LastDeviceOpenReason();
  if (reason.empty()) return "Failed to open drive";
  const std::string name = DriveName(key);  // "E:" or "/dev/sr0"
  return "Failed to open drive " + name + (name.ends_with(':') ? " " : ": ") + reason;
}

// Prints only; whether the program goes on is left to the caller.
void ReportNoDrives() {
  ui::PrintError("No CD/DVD drives found!\n");
  ui::PrintInfo(
      "Hint: run with --demo to try Kestrune on the built-in virtual disc, or --virtual-drive FILE.\n");
}

}  // namespace kestrune::app
