/*
 * Lists the optical drives, finds out which hold an audio CD and settles on one drive key.
 * ScanDrives fills two lists, and ChooseDrive uses the number of audio drives to take the only
 * one, ask, or wait. Drives are queried through short-lived handles that are closed again before a
 * key is returned, so what a caller gets is a key and not an open device. The waiting loop
 * alternates between the keyboard and one polling pass over the drives.
 */
#include "app/drive_choice.hpp"

#include <algorithm>
#include <cctype>
#include <iostream>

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

// Compares keys exactly, so a typed letter has to be in upper case already. The pointer refers
// into the given vector and is valid only while that vector is unchanged; nullptr means no drive
// has the key.
const platform::DriveEntry* FindDrive(const std::vector<platform::DriveEntry>& drives, char key) {
  for (const platform::DriveEntry& d : drives) {
    if (d.key == key) return &d;
  }
  return nullptr;
}

// GiveUp holds for the current pass only and covers a data disc, a blank disc, an error and a
// timeout alike; the next pass asks the drive again.
enum class PollResult { AudioDisc, GiveUp };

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
  // An entry without an open function gives the same nullptr as a drive that cannot be opened, so
  // callers need one test.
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
  // The reference is not const because each entry is moved into the result at the end of its turn.
  for (platform::DriveEntry& drive : platform::ListDrives()) {
    std::cout << "  [";
    PrintKey(drive.key);
    std::cout << "] " << platform::PrintableText(drive.location);
    // The handle lives only inside this block, so each drive is closed before the next one is
    // opened. A drive that cannot be opened is still listed and kept in optical, but without a
    // name or status.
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
        // This has to be a copy: the entry is still needed below, where it is moved into the other
        // list.
        scan.audio.push_back(drive);
      }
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
    // These defaults stand when the drive cannot be opened any more. It still gets its line, so
    // the printed numbers keep matching the positions in the vector.
    std::string name = "CD/DVD drive";
    int tracks = 0;
    if (auto device = ProbeOpen(drive)) {
      name = QueryDriveName(*device);
      tracks = ClassifyDisc(*device);
    }
    std::cout << "  " << i + 1 << ". [";
    PrintKey(drive.key);
    std::cout << "] " << platform::PrintableText(drive.location) << " " << name;
    if (tracks > 0) std::cout << " (" << tracks << " tracks)";
    std::cout << "\n";
  }
  std::cout << "Choice: ";
  // The list is numbered from 1 and the vector from 0: answer 2 returns the key at index 1.
  const int choice = ui::PromptNumber(1, static_cast<int>(audioDrives.size()), 1);
  ui::ConsumeAnswerNewline();
  return audioDrives[static_cast<size_t>(choice - 1)].key;
}

std::optional<char> WaitForAudioDisc(const std::vector<platform::DriveEntry>& opticalDrives) {
  ui::PrintWarning("\nNo audio CD detected. Insert disc or enter " + std::string(platform::DriveKeyName()) +
                   " (ESC to cancel, Enter to wait): ");
  // The prompt ends without a newline, so it is flushed to be visible before the wait begins.
  std::cout.flush();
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
      } else if (key > 0 && key < 128 && std::isalpha(key)) {
        const char typed = static_cast<char>(key);
        const char upper = static_cast<char>(std::toupper(key));
        // The upper-case form is looked up and the typed form echoed: "d" finds drive D. The key
        // is accepted without looking for a disc, so the caller may get a drive that holds no
        // audio CD.
        if (FindDrive(opticalDrives, upper)) {
          std::cout << typed << "\n";
          return upper;
        }
        std::cout << typed << " - Not a CD drive\n";
      }
      std::cout.flush();
    }

    // No key can end the wait once the input has ended (a pipe gives none, and what a script
    // left unread is no answer to this prompt): its end is a cancel, as everywhere else.
    if (ui::InputEnded()) ui::ExitOnCancel(ui::kCancelledByUser);
    // Tested on each pass before the drives are polled, since one drive alone can take two seconds
    // to give up.
    if (ui::CancelRequested()) {
      ui::PrintWarning("\nInterrupted.\n");
      return std::nullopt;
    }

    for (const platform::DriveEntry& drive : opticalDrives) {
      auto device = ProbeOpen(drive);
      if (!device) continue;
      if (PollDrive(*device) == PollResult::AudioDisc) {
        // Closes the probe handle before the drive is announced and its key returned.
        device.reset();
        ui::PrintInfo("\nAudio CD detected in drive ");
        std::cout << drive.key << ":\n";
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

// Prints only; whether the program goes on is left to the caller.
void ReportNoDrives() {
  ui::PrintError("No CD/DVD drives found!\n");
  ui::PrintInfo(
      "Hint: run with --demo to try Kestrune on the built-in virtual disc, or --virtual-drive FILE.\n");
}

}  // namespace kestrune::app
