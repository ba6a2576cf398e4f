#include "app/copy_dialogue.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

#include "app/interrupted_saves_offer.hpp"
#include "app/release_choice.hpp"
#include "disc/cd_capacity.hpp"
#include "drive/cdb.hpp"
#include "identity/settings_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/printable_text.hpp"
#include "rip/copy_file_lengths.hpp"
#include "rip/interrupted_save.hpp"
#include "rip/secure_extraction.hpp"
#include "ui/pager.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

using namespace rip;

namespace {

constexpr std::streamsize kDiscardLimit = 10000;
constexpr long long kMaxManualOffset = 58800;  // samples: a hundred sectors
constexpr std::string_view kInputEndedCopyCancelled = "\n\nInput ended: copy cancelled\n";
// Input that ends at the per-track files question, once the image is saved.
constexpr std::string_view kInputEndedImageSaved =
    "\n\nInput ended: the image is saved, no track files written\n";

// After a number was read: drop the blanks and the newline that ended the answer when they are
// already in the input, so the next question waits for its own line. Never waits for input.
void FinishAnswer() {
  std::cin.clear();
  std::streambuf* input = std::cin.rdbuf();
  while (input != nullptr && input->in_avail() > 0) {
    const int c = input->sgetc();
    if (c == ' ' || c == '\t' || c == '\r') {
      input->sbumpc();
      continue;
    }
    if (c == '\n') input->sbumpc();
    return;
  }
  ui::ConsumeAnswerNewline();
}

// The mark of the answer a question offers because it was given last time; Enter takes it. Kept
// short: the longest option with it still fits 80 columns.
constexpr std::string_view kLastUsedMark = " (last used)";

// The remembered answer when it is one this question offers (not 0, which goes back).
std::optional<int> Offered(std::optional<int32_t> remembered, int min, int max) {
  if (!remembered || *remembered == 0 || *remembered < min || *remembered > max) return std::nullopt;
  return *remembered;
}

// The option's line ending: the mark when it is the remembered answer.
std::string_view Mark(int option, std::optional<int> remembered) {
  return remembered == option ? kLastUsedMark : std::string_view{};
}

// With a remembered answer it is the default, and an empty line takes it; without one the
// question behaves as it always did (an empty line asks again).
int Ask(int min, int max, int defaultValue, std::optional<int> remembered = std::nullopt) {
  if (remembered) {
    const ui::NumberAnswer answer = ui::PromptNumberOrEnter(min, max, *remembered);
    // Its line is read already: dropping one more would eat the next question's answer.
    if (!answer.lineConsumed) FinishAnswer();
    return answer.value;
  }
  const int answer = ui::PromptNumber(min, max, defaultValue);
  FinishAnswer();
  return answer;
}

// The answers of this copy, kept for the next one once the copy is saved; and what was
// remembered from the last one.
struct Answers {
  identity::DefaultAnswers last;   // remembered: offered as the defaults
  identity::DefaultAnswers given;  // this copy's
  std::string toldNote;            // the settings file's note, once shown
};

// A note about the settings file is shown once per copy.
void Tell(Answers& answers, const std::string& note) {
  if (note.empty() || note == answers.toldNote) return;
  std::cout << platform::PrintableText(note) << "\n";
  answers.toldNote = note;
}

// A typed whole number in [min, max], checked when it is given: an empty line, a word that is no
// number or a number out of range is refused with the reason, and the question is asked again
// (`again`, the prompt's own words). A cancel ends the program through the prompts' cancel path.
long long AskWholeNumber(std::string_view again, long long min, long long max, std::string_view rangeWords,
                         std::optional<long long> enterTakes = std::nullopt) {
  for (;;) {
    std::cout.flush();
    std::string line;
    if (!std::getline(std::cin, line) || ui::CancelRequested()) {
      ui::ExitOnCancel(ui::kCancelledByUser);
    }
    const size_t first = line.find_first_not_of(" \t\r");
    const size_t last = line.find_last_not_of(" \t\r");
    const std::string word = first == std::string::npos ? "" : line.substr(first, last - first + 1);
    if (word.empty() && enterTakes) return *enterTakes;
    if (!word.empty()) {
      errno = 0;
      char* end = nullptr;
      const long long value = std::strtoll(word.c_str(), &end, 10);
      if (end == word.c_str() || *end != '\0') {
        std::cout << "\"" << platform::PrintableText(word) << "\" is not a whole number. ";
      } else if (errno == ERANGE || value < min || value > max) {
        std::cout << platform::PrintableText(word) << " is out of range: " << rangeWords << ". ";
      } else {
        return value;
      }
    }
    std::cout << again;
  }
}

bool AskYes() {
  return ui::AskYesNo();
}

// Reads one whitespace-delimited word and drops the rest of its line.
std::string ReadWord() {
  std::cout.flush();
  std::string word;
  if (!(std::cin >> word)) word.clear();
  std::cin.clear();
  if (!ui::CancelRequested()) std::cin.ignore(kDiscardLimit, '\n');
  return word;
}

// Nothing is replaced without asking: true when the user says to overwrite the files (the
// default is no, and the earlier files are then kept).
bool ConfirmOverwrite(const std::vector<std::string>& existing, const std::vector<std::string>& retired) {
  for (const std::string& file : existing) std::cout << platform::PrintableText(file) << "\n";
  for (const std::string& file : retired)
    std::cout << platform::PrintableText(file) << " (the earlier copy's; removed with the save)\n";
  std::cout << (existing.size() + retired.size() == 1 ? "This file exists. Overwrite? (y/n) "
                                                      : "These files exist. Overwrite? (y/n) ");
  if (AskYes()) return true;
  std::cout << "Not overwritten; the earlier copy is kept.\n";
  return false;
}

// An earlier save under this base that was cut off while it renamed its files is finished or
// undone from its record before this copy asks anything more; pieces of a save without a record
// are removed only when the user says so. False: this base cannot be used as it is.
bool SettleEarlierSave(const std::string& base) {
  const rip::SaveRecovery recovery = rip::RecoverInterruptedSave(base);
  const std::string message = rip::RecoveryMessage(recovery);
  if (recovery.outcome == rip::SaveRecoveryOutcome::Damaged ||
      recovery.outcome == rip::SaveRecoveryOutcome::Failed) {
    ui::PrintError(message + "\n");
    for (const std::string& file : recovery.named) std::cout << "  " << platform::PrintableText(file) << "\n";
    ui::PrintWarning("Move these files away, or choose another place for the copy.\n");
    return false;
  }
  if (!message.empty()) ui::PrintWarning(message + "\n");
  if (recovery.leftovers.empty()) return true;
  std::cout << "Files left by an unfinished save of this copy:\n";
  for (const std::string& file : recovery.leftovers)
    std::cout << "  " << platform::PrintableText(file) << "\n";
  std::cout << "Remove them? (y/n) ";
  if (!AskYes()) {
    std::cout << "Kept.\n";
    return true;
  }
  for (const std::string& file : rip::RemoveLeftovers(recovery.leftovers)) {
    ui::PrintWarning("Cannot remove ");
    std::cout << platform::PrintableText(file) << "\n";
  }
  return true;
}

// After the save: whether to write a file per audio track, and in which format.
std::optional<TrackFileFormat> AskTrackFiles(std::optional<int32_t> last, std::optional<int32_t>& given) {
  const bool flac = FlacAvailable();
  std::optional<long long> enterTakes;
  if (last && *last >= 0 && *last <= 2 && (*last != 1 || flac)) enterTakes = *last;
  // The question's own lines stay as they are; the mark is a line of its own before them.
  static constexpr const char* kNames[] = {"No", "FLAC", "WAV"};
  if (enterTakes) std::cout << "\n" << *enterTakes << ". " << kNames[*enterTakes] << kLastUsedMark;
  const std::string question = flac ? "\nAlso write per-track audio files? 0. No  1. FLAC  2. WAV\n"
                                    : "\nAlso write per-track audio files? 0. No  2. WAV\n"
                                      "(FLAC is not available in this build.)\n";
  std::cout << question << (enterTakes ? ui::ChoicePrompt(static_cast<int>(*enterTakes)) : "Choice: ");
  for (;;) {
    const long long answer = AskWholeNumber(enterTakes ? ui::ChoicePrompt(static_cast<int>(*enterTakes)) : "Choice: ", 0, 2, flac ? "0, 1 or 2" : "0 or 2", enterTakes);
    if (answer != 1 || flac) given = static_cast<int32_t>(answer);
    if (answer == 0) return std::nullopt;
    if (answer == 2) return TrackFileFormat::Wav;
    if (flac) return TrackFileFormat::Flac;
    std::cout << "FLAC is not available in this build. Choice: ";
  }
}

// Option 7 says in full what the mode does; its words are wrapped to 80 columns, the lines
// after the first under its name.
std::string AccurateOptionLines(std::optional<int> last) {
  const std::string option =
      "7. Accurate - one read per track, verified against the AccurateRip database; secure re-reads only "
      "where it does not match" +
      std::string(Mark(7, last));
  std::string lines;
  for (const std::string& line : ui::WrapLine(option, ui::kTextColumns, 3)) lines += line + "\n";
  return lines;
}

struct RipChoice {
  bool burst = false;
  bool accurate = false;
  SecureRipSettings secure;  // mode Off: the standard engine (or burst)
};

bool AskSession(disc::DiscToc& toc, disc::RipOptions& options) {
  const int32_t sessions = toc.sessionCount;
  if (sessions <= 1) return true;
  std::cout << "\n=== Session Selection ===\n"
            << "Disc has " << sessions << " sessions.\n"
            << "0. Back to menu\n";
  for (int32_t i = 1; i <= sessions; ++i) {
    std::cout << i << ". Session " << i << (i == sessions ? " (latest)" : "") << "\n";
  }
  std::cout << sessions + 1 << ". All sessions\n"
            << ui::ChoicePrompt(sessions);
  const int answer = Ask(0, sessions + 1, sessions);
  if (answer == 0) return false;
  const int32_t selected = answer == sessions + 1 ? 0 : answer;
  options.selectedSession = selected;
  toc.selectedSession = selected;
  return true;
}

// under the same numbers, so an answer typed or piped for it still means what it meant.
bool AskSubchannel(drive::ScsiDrive& drive, disc::RipOptions& options, Answers& answers) {
  const bool canRead = DriveReadsRawSubchannel(drive).value_or(true);
  std::cout << "\n=== Subchannel Data ===\n";
  if (!canRead) {
    std::cout
        << "This drive cannot read raw subchannel data (its capabilities say so): no .sub file can be made.\n"
        << "0. Back to menu\n"
        << "2. Audio only (no .sub file)\n"
        << ui::ChoicePrompt(2);
    const int answer = Ask(0, 2, 2);
    if (answer == 0) return false;
    std::cout << "Audio only mode\n";
    options.includeSubchannel = false;
    return true;
  }
  const std::optional<int> last = Offered(answers.last.subchannel, 1, 2);
  std::cout << "0. Back to menu\n"
            << "1. Include subchannel (for accurate rip, creates .sub file)" << Mark(1, last) << "\n"
            << "2. Audio only (smaller output, no .sub file)" << Mark(2, last) << "\n"
            << ui::ChoicePrompt(last ? *last : 1);
  const int answer = Ask(0, 2, 1, last);
  if (answer == 0) return false;
  // Only a real choice is remembered: a drive without raw subchannel offers audio only.
  answers.given.subchannel = answer;
  std::cout << (answer == 2 ? "Audio only mode\n" : "Including subchannel data\n");
  options.includeSubchannel = answer != 2;
  return true;
}

bool AskPregaps(disc::RipOptions& options, Answers& answers) {
  const std::optional<int> last = Offered(answers.last.pregaps, 1, 3);
  std::cout << "\n=== Pre-gap Extraction ===\n"
            << "Pre-gaps are the silent/hidden sections before each track's INDEX 01.\n"
            << "Track 1 may contain hidden audio (HTOA) before INDEX 01.\n\n"
            << "0. Back to menu\n"
            << "1. Include pre-gaps in image (recommended for accurate backup)" << Mark(1, last) << "\n"
            << "2. Skip pre-gaps (audio starts at INDEX 01)" << Mark(2, last) << "\n"
            << "3. Extract pre-gaps as separate files" << Mark(3, last) << "\n"
            << ui::ChoicePrompt(last ? *last : 1);
  const int answer = Ask(0, 3, 1, last);
  if (answer == 0) return false;
  answers.given.pregaps = answer;
  static constexpr const char* kEcho[] = {"", "Including pre-gaps in image", "Skipping pre-gaps",
                                          "Extracting pre-gaps separately"};
  std::cout << kEcho[answer] << "\n";
  options.pregapMode = static_cast<disc::PregapMode>(answer - 1);
  return true;
}

bool AskErrorMode(ErrorMode& mode, Answers& answers) {
  const std::optional<int> last = Offered(answers.last.errorHandling, 1, 3);
  std::cout << "\n=== Error Handling ===\n"
            << "0. Back to menu\n"
            << "1. Abort on error (safest)" << Mark(1, last) << "\n"
            << "2. Skip bad sectors (fill with silence)" << Mark(2, last) << "\n"
            << "3. Skip bad sectors (keep reading)" << Mark(3, last) << "\n" << ui::ChoicePrompt(last ? *last : 1);
  const int answer = Ask(0, 3, 1, last);
  if (answer == 0) return false;
  answers.given.errorHandling = answer;
  mode = static_cast<ErrorMode>(answer);
  if (answer == 2) std::cout << "Will fill bad sectors with silence\n";
  if (answer == 3) std::cout << "Will skip bad sectors\n";
  if (answer == 1) std::cout << "Will abort on error\n";
  return true;
}

// The pass and match counts of a custom secure rip; false to go back.
bool AskCustomSecure(SecureRipSettings& settings) {
  std::cout << "\n=== Secure Rip Settings ===\n"
            << "Minimum passes (1-16): ";
  const int minPasses = Ask(0, 16, settings.minPasses);
  if (minPasses == 0) return false;
  const std::string maxQuestion = "Maximum passes (" + std::to_string(minPasses) + "-64): ";
  std::cout << maxQuestion;
  // A maximum below the minimum is refused, not quietly raised; 0 goes back.
  int maxPasses = 0;
  for (;;) {
    maxPasses = static_cast<int>(AskWholeNumber(
        maxQuestion, 0, 64, "from " + std::to_string(minPasses) + " (the minimum) to 64, or 0 to go back"));
    if (maxPasses == 0 || maxPasses >= minPasses) break;
    std::cout << maxPasses << " is below the minimum of " << minPasses << " passes. " << maxQuestion;
  }
  if (maxPasses == 0) return false;
  std::cout << "Required matches (1-" << maxPasses << "): ";
  const int matches = Ask(0, maxPasses, std::min(settings.requiredMatches, maxPasses));
  if (matches == 0) return false;
  settings.minPasses = minPasses;
  settings.maxPasses = maxPasses;
  settings.requiredMatches = matches;
  return true;
}

bool AskRipMode(RipChoice& choice, Answers& answers) {
  const std::optional<int> last = Offered(answers.last.ripMode, 1, 7);
  std::cout << "\n=== Rip Mode ===\n"
            << "Choose verification level for accuracy vs speed.\n\n"
            << "0. Back to menu\n"
            << "1. Standard (single pass with retry on error)" << Mark(1, last) << "\n"
            << "2. Burst (maximum speed, no verification)" << Mark(2, last) << "\n"
            << "3. Secure - Fast" << Mark(3, last) << "\n"
            << "4. Secure - Standard" << Mark(4, last) << "\n"
            << "5. Secure - Paranoid" << Mark(5, last) << "\n"
            << "6. Secure - Custom" << Mark(6, last) << "\n"
            << AccurateOptionLines(last)
            << ui::ChoicePrompt(last ? *last : 1);
  const int answer = Ask(0, 7, 1, last);
  if (answer == 0) return false;
  answers.given.ripMode = answer;
  choice = RipChoice{};
  if (answer == 1) {
    std::cout << "Standard mode - Single pass\n";
    return true;
  }
  if (answer == 2) {
    std::cout << "Burst mode - Maximum speed\n";
    choice.burst = true;
    return true;
  }
  if (answer == 7) {
    std::cout << "Accurate mode - one read per track, secure re-reads where the database does not match\n";
    choice.accurate = true;
    return true;
  }
  const auto mode = static_cast<SecureMode>(answer - 2);
  choice.secure = SecurePreset(mode);
  if (mode == SecureMode::Custom && !AskCustomSecure(choice.secure)) return false;
  std::cout << "Secure mode - " << SecureModeName(choice.secure.mode) << " (" << choice.secure.minPasses
            << "-" << choice.secure.maxPasses << " passes, " << choice.secure.requiredMatches
            << " matches)\n";
  return true;
}

bool AskOffset(drive::ScsiDrive& drive, disc::RipOptions& options, ReadOffsetRecord& record,
               Answers& answers) {
  std::cout << "\n=== Drive Offset ===\n0. Back to menu\n1. Auto-detect\n2. Enter manually\n3. No "
               "correction\n" << ui::ChoicePrompt(1);
  const int answer = Ask(0, 3, 1);
  if (answer == 0) return false;
  record = ReadOffsetRecord{};
  if (answer == 1) {
    record = AutoReadOffset(drive, ui::PollCancel, answers.toldNote);
    // An estimate from where sound begins is right only to the sector: it is offered, and the
    // copy stays uncorrected unless the user takes it.
    if (record.estimate) {
      std::cout
          << "This offset is only an estimate from the pregaps, not confirmed by the drive table or the\n"
          << "AccurateRip database. Apply it anyway? (y/n, default n) ";
      if (!AskYes()) {
        DeclineEstimate(record);
        std::cout << "The estimate is not applied: no correction.\n";
      }
    }
    std::cout << "Using offset: " << record.offset << "\n";
  } else if (answer == 2) {
    std::cout << "Enter offset: ";
    // A drive's read offset lies within a few thousand samples; a hundred sectors is far beyond
    // any, and a number past that is a typing slip to be told at once, not after the disc is read.
    record.offset =
        static_cast<int32_t>(AskWholeNumber("Enter offset: ", -kMaxManualOffset, kMaxManualOffset,
                                            "a read offset lies within -58800 and +58800 samples"));
    record.source = OffsetSource::Typed;
    // What the user typed is taken for this drive's offset from now on.
    Tell(answers, identity::RememberTypedOffset(drive, record.offset));
  }
  options.readOffset = record.offset;
  return true;
}

bool AskCacheDefeat(disc::RipOptions& options, Answers& answers) {
  const std::optional<int> last = Offered(answers.last.cacheDefeat, 1, 2);
  std::cout << "\n=== Drive Cache Defeat ===\n"
            << "CD drives cache recently read sectors in memory. When re-reading\n"
            << "the same sector, the drive may return cached data instead of\n"
            << "actually reading from the disc again.\n\n"
            << "Cache defeat forces a seek to a distant location between reads,\n"
            << "ensuring each read comes from the actual disc surface.\n\n"
            << "  - ENABLED:  More accurate, detects intermittent read errors\n"
            << "              Slower due to extra seeks (~2-3x slower)\n"
            << "  - DISABLED: Faster, but may miss marginal/unstable sectors\n\n"
            << "0. Back to menu\n"
            << "1. Enable cache defeat (recommended for damaged discs)" << Mark(1, last) << "\n"
            << "2. Disable cache defeat (faster)" << Mark(2, last) << "\n"
            << ui::ChoicePrompt(last ? *last : 2);
  const int answer = Ask(0, 2, 2, last);
  if (answer == 0) return false;
  answers.given.cacheDefeat = answer;
  std::cout << (answer == 1 ? "Cache defeat ENABLED - seeks between reads\n"
                            : "Cache defeat DISABLED - maximum speed\n");
  options.cacheDefeat = answer == 1;
  return true;
}

// The menu's observer of the copy: the overwrite and per-track files questions, and the key wait
// after a cancelled standard read.
class DialogueObserver final : public CopyObserver {
 public:
  explicit DialogueObserver(Answers& answers) : answers_(answers) {}
  bool ConfirmOverwrite(const std::vector<std::string>& existing,
                        const std::vector<std::string>& retired) override {
    return app::ConfirmOverwrite(existing, retired);
  }
  std::optional<TrackFileFormat> ChooseTrackFiles() override {
    // The image is saved whatever happens here: a cancel at this question ends the program as at
    // any other.
    const ui::CancelScope savedScope(std::string(kInputEndedImageSaved), {});
    return AskTrackFiles(answers_.last.trackFiles, answers_.given.trackFiles);
  }
  void StandardReadCancelled() override {
    // No key can come any more: the program ends after the copy, through its cancel path.
    if (ui::InputEnded()) return;
    // The next prompt ends the program; the wait for a key gets a line of its own, or the program
    // would look stuck.
    ui::RequestCancel();
    std::cout << "\n\n*** Read cancelled ***\nPress any key to continue...\n";
    std::cout.flush();
    (void)ui::WaitForKey();
  }

 private:
  Answers& answers_;
};

}  // namespace

int32_t PromptRipSpeed(drive::ScsiDrive& drive, std::optional<int32_t> remembered,
                       std::optional<int32_t>* given) {
  const std::optional<int> last = Offered(remembered, 1, 3);
  std::cout << "\n=== Speed ===\n0. Back to menu\n1. Max" << Mark(1, last) << "\n2. 1x (best quality)"
            << Mark(2, last) << "\n3. Custom" << Mark(3, last) << "\n" << ui::ChoicePrompt(last ? *last : 1);
  const int answer = Ask(0, 3, 1, last);
  if (given != nullptr && answer != 0) *given = answer;
  switch (answer) {
    case 0:
      return -1;
    case 1:
      drive::SetReadSpeed(drive, drive::kMaxReadSpeed);
      std::cout << "Max speed\n";
      return 0;
    case 2:
      drive::SetReadSpeed(drive, drive::kKBPerX);
      std::cout << "1x speed\n";
      return 1;
    default:
      break;
  }
  std::cout << "Enter multiplier (1-52): ";
  int32_t multiplier = 0;
  for (;;) {
    const std::string word = ReadWord();
    if (ui::CancelRequested()) ui::ExitOnCancel(ui::kCancelledByUser);
    const std::optional<int32_t> typed = CheckSpeedMultiplier(word);
    if (typed && *typed == 0) return -1;  // 0 goes back, as at every prompt
    if (typed) {
      multiplier = *typed;
      break;
    }
    std::cout << "\"" << platform::PrintableText(word)
              << "\" is no speed from 1x to 52x. Enter multiplier (1-52): ";
  }
  SetCopySpeed(drive, multiplier);
  std::cout << multiplier << "x speed\n";
  return multiplier;
}

ReadOffsetRecord PromptReadOffset(drive::ScsiDrive& drive) {
  return AutoReadOffset(drive, ui::PollCancel);
}

bool CopyDisc(drive::ScsiDrive& drive, disc::DiscToc& toc, disc::RipOptions& options, CopyRecord& record) {
  return CopyDisc(drive, toc, options, record, PathCheckSystem{});
}

bool CopyDisc(drive::ScsiDrive& drive, disc::DiscToc& toc, disc::RipOptions& options, CopyRecord& record,
              const PathCheckSystem& paths, const std::vector<identity::ReleaseMetadata>& releases) {
  // A table beyond what a CD holds would plan terabytes; nothing is asked or read for it.
  if (const std::string beyond = disc::BeyondCdProblem(toc); !beyond.empty()) {
    ui::PrintError("Error: The disc's table of contents is not that of a CD: " + beyond + ".\n");
    return false;
  }
  ui::PrintInfo("\n(Enter 0 at any prompt to go back to menu)\n");
  // The last saved copy's answers are this one's defaults; a damaged file is said once and left.
  Answers answers;
  const identity::SettingsLoad settings = identity::LoadSettings();
  answers.last = settings.settings.defaults;
  Tell(answers, settings.note);
  if (!AskSession(toc, options)) return false;
  CopyRequest request;
  request.speed = PromptRipSpeed(drive, answers.last.speed, &answers.given.speed);
  if (request.speed < 0) return false;
  if (!AskSubchannel(drive, options, answers) || !AskPregaps(options, answers)) return false;
  if (!AskErrorMode(request.errorMode, answers)) return false;
  RipChoice choice;
  if (!AskRipMode(choice, answers)) return false;
  const bool secure = !choice.burst && choice.secure.mode != static_cast<uint32_t>(SecureMode::Off);
  request.kind = choice.burst      ? EngineKind::Burst
                 : choice.accurate ? EngineKind::Accurate
                 : secure          ? EngineKind::Secure
                                   : EngineKind::Standard;
  request.secure = choice.secure;
  DetectC2Use(drive, options, request.kind);
  if (!AskOffset(drive, options, request.offset, answers) || !AskCacheDefeat(options, answers)) return false;

  request.plan = disc::PlanRip(toc, options);
  if (request.plan.empty()) {
    ReportNothingToCopy(toc);
    return false;
  }
  request.options = options;
  // The names: the chosen release's, then CD-TEXT's, then the defaults.
  if (releases.size() > 1) {
    const std::optional<size_t> chosen = AskRelease(releases);
    if (!chosen) return false;
    request.release = releases[*chosen];
  } else if (releases.size() == 1) {
    request.release = releases.front();
  }
  request.nameTemplate = settings.settings.nameTemplate;
  if (const std::string refused = CheckNameTemplate(request.nameTemplate); !refused.empty()) {
    ui::PrintWarning("Note: the naming template of the settings file is not used: " +
                     platform::PrintableText(refused) + ".\n");
    request.nameTemplate.clear();
  }
  const disc::DiscToc named = identity::WithReleaseNames(toc, request.release);
  // The base is this copy's alone from the path on, until the copy ends: another copy to the same
  // names is told to choose another path, as is a path whose files would be links.
  platform::FileLock baseLock;
  for (;;) {
    // The place must have room for the image (and the secure re-reads' files) before a sector is read.
    const CopySpace space = PlannedCopySpace(request.plan, options, request.kind == EngineKind::Accurate);
    const std::optional<std::string> path = PromptOutputPath(paths, space.bytes, space.what);
    if (!path) return false;
    const std::optional<std::string> base = ResolveOutputBase(*path, named);
    if (!base) return false;
    if (!ClaimOutputBase(*base, baseLock)) continue;
    request.base = *base;
    if (!RefuseLinkedNames(CopyFileNames(request)) || !CopyFilesFitPathLimits(request, named)) {
      baseLock.Release();
      continue;
    }
    if (!SettleEarlierSave(*base)) return false;
    break;
  }
  request.trackFiles = TrackFilesChoice::Ask;
  if (!request.nameTemplate.empty() && !named.tracks.empty()) {
    std::cout << "Track files (if written) are named like: "
              << platform::PrintableText(
                     TrackFileNameFor(named, request.base, named.tracks.front().number, TrackFileFormat::Flac,
                                      TrackMetadata{request.release, {}, request.nameTemplate}))
              << "\n";
  }

  DialogueObserver observer(answers);
  disc::DiscToc copied = named;
  const CopyResult result = RunCopy(drive, copied, request, observer);
  if (result.outcome == CopyOutcome::Cancelled && ui::InputEnded()) {
    const ui::CancelScope scope(std::string(kInputEndedCopyCancelled), {});
    ui::ExitOnCancel(ui::kCancelledByUser);
  }
  if (result.outcome == CopyOutcome::TrackFilesCancelled) {
    const ui::CancelScope scope(std::string(kInputEndedImageSaved), {});
    ui::ExitOnCancel(ui::kOperationCancelledByUser);
  }
  // Only a copy that began reading replaces what the last one left.
  if (result.outcome == CopyOutcome::Saved || result.outcome == CopyOutcome::Cancelled ||
      result.outcome == CopyOutcome::Failed)
    record = result.record;
  // A saved copy's answers are the next one's defaults. The copy is done whatever the file says:
  // a damaged one was named already and is left alone, a failed write is one line.
  if (result.saved() && settings.usable) Tell(answers, identity::RememberDefaultAnswers(answers.given));
  // Where a later start-up looks for what a crash left of this copy's saves.
  if (result.saved() && settings.usable) Tell(answers, RememberOutputFolderOf(request.base));
  return result.saved();
}

}  // namespace kestrune::app
