#include "rip/copy_disc.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

#include "drive/capabilities.hpp"
#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"
#include "identity/offset_detection.hpp"
#include "identity/settings_file.hpp"
#include "platform/printable_text.hpp"
#include "platform/utf8_path.hpp"
#include "rip/accuraterip_check.hpp"
#include "rip/copy_log.hpp"
#include "rip/copy_verdict.hpp"
#include "rip/engine_report.hpp"
#include "rip/image_store.hpp"
#include "rip/image_writer.hpp"
#include "rip/offset_correction.hpp"
#include "rip/rip_logs.hpp"
#include "rip/sector_reader.hpp"
#include "rip/secure_extraction.hpp"
#include "rip/standard_extraction.hpp"
#include "rip/track_checksums.hpp"
#include "rip/track_files.hpp"
#include "ui/progress.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::rip {

namespace {

constexpr std::streamsize kDiscardLimit = 10000;
constexpr int32_t kMaxMultiplier = 52;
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

int Ask(int min, int max, int defaultValue) {
  const int answer = ui::PromptNumber(min, max, defaultValue);
  FinishAnswer();
  return answer;
}

// A typed whole number in [min, max], checked when it is given: an empty line, a word that is no
// number or a number out of range is refused with the reason, and the question is asked again
// (`again`, the prompt's own words). A cancel ends the program through the prompts' cancel path.
long long AskWholeNumber(std::string_view again, long long min, long long max, std::string_view rangeWords) {
  for (;;) {
    std::cout.flush();
    std::string line;
    if (!std::getline(std::cin, line) || ui::CancelRequested()) {
      ui::ExitOnCancel(ui::kCancelledByUser);
    }
    const size_t first = line.find_first_not_of(" \t\r");
    const size_t last = line.find_last_not_of(" \t\r");
    const std::string word = first == std::string::npos ? "" : line.substr(first, last - first + 1);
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

// A yes-or-no answer; anything but "y" or "yes" (in any case) is no.
bool AskYes() {
  std::cout.flush();
  std::string line;
  if (!std::getline(std::cin, line) || ui::CancelRequested()) ui::ExitOnCancel(ui::kCancelledByUser);
  const size_t first = line.find_first_not_of(" \t\r");
  std::string word = first == std::string::npos ? "" : line.substr(first);
  while (!word.empty() && (word.back() == ' ' || word.back() == '\t' || word.back() == '\r')) word.pop_back();
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "y" || word == "yes";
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

// Nothing is replaced without asking: true when none of the files exists or the user says to
// overwrite them (the default is no, and the earlier files are then kept).
bool ConfirmOverwrite(const std::vector<std::string>& files, const std::vector<std::string>& retired = {}) {
  std::vector<std::string> existing;
  for (const std::string& file : files) {
    if (platform::PathExists(file)) existing.push_back(file);
  }
  if (existing.empty() && retired.empty()) return true;
  for (const std::string& file : existing) std::cout << platform::PrintableText(file) << "\n";
  for (const std::string& file : retired)
    std::cout << platform::PrintableText(file) << " (the earlier copy's; removed with the save)\n";
  std::cout << (existing.size() + retired.size() == 1 ? "This file exists. Overwrite? (y/n) "
                                                      : "These files exist. Overwrite? (y/n) ");
  if (AskYes()) return true;
  std::cout << "Not overwritten; the earlier copy is kept.\n";
  return false;
}

// The files an earlier copy under `base` may have left that this copy does not write (a log of
// another engine, the subchannel, separate pregaps): beside the new image they would pass for its
// own, so they go with the save. The per-track files and their sheet are a set of their own, with
// their own question after the save.
std::vector<std::string> EarlierCopyLeftovers(const std::string& base,
                                              const std::vector<std::string>& written) {
  std::vector<std::string> names = {base + ".sub", base + ".log", base + "_secure.log", base + "_rip.log"};
  for (int track = 1; track <= 99; ++track)
    names.push_back(base + "_track" + std::to_string(track) + "_pregap.bin");
  std::vector<std::string> leftovers;
  for (const std::string& name : names) {
    if (std::find(written.begin(), written.end(), name) == written.end() &&
        platform::GetPathKind(name) == platform::PathKind::File)
      leftovers.push_back(name);
  }
  return leftovers;
}

// After the save: whether to write a file per audio track, and in which format.
std::optional<TrackFileFormat> AskTrackFiles() {
  const bool flac = FlacAvailable();
  const std::string question = flac ? "\nAlso write per-track audio files? 0. No  1. FLAC  2. WAV\nChoice: "
                                    : "\nAlso write per-track audio files? 0. No  2. WAV\n"
                                      "(FLAC is not available in this build.)\nChoice: ";
  std::cout << question;
  for (;;) {
    const long long answer = AskWholeNumber("Choice: ", 0, 2, flac ? "0, 1 or 2" : "0 or 2");
    if (answer == 0) return std::nullopt;
    if (answer == 2) return TrackFileFormat::Wav;
    if (flac) return TrackFileFormat::Flac;
    std::cout << "FLAC is not available in this build. Choice: ";
  }
}

struct RipChoice {
  bool burst = false;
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
            << "Choice: ";
  const int answer = Ask(0, sessions + 1, sessions);
  if (answer == 0) return false;
  const int32_t selected = answer == sessions + 1 ? 0 : answer;
  options.selectedSession = selected;
  toc.selectedSession = selected;
  return true;
}

// What the drive says in its capabilities page (2Ah, byte 5 bit 2) of reading the raw P-W
// subchannel; nullopt when it gives no page, and the copy then offers the subchannel as before.
std::optional<bool> DriveReadsRawSubchannel(drive::ScsiDrive& drive) {
  constexpr uint16_t kPageBytes = 255;
  std::vector<uint8_t> buffer(kPageBytes, 0);
  const drive::Cdb10 sense10 = drive::ModeSense10Cdb(drive::kCapabilitiesPage, kPageBytes);
  bool tenByteHeader = true;
  drive::CommandResult r =
      drive::SendCommandWithSense(drive, sense10, buffer, drive::DataDirection::FromDevice);
  if (!r.Succeeded()) {
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    const drive::Cdb6 sense6 =
        drive::ModeSense6Cdb(drive::kCapabilitiesPage, static_cast<uint8_t>(kPageBytes));
    r = drive::SendCommandWithSense(drive, sense6, buffer, drive::DataDirection::FromDevice);
    tenByteHeader = false;
  }
  drive::DriveCapabilities caps;
  if (!r.Succeeded() || !drive::ParseModePage2A(drive::ReceivedBytes(buffer, r), tenByteHeader, caps))
    return std::nullopt;
  return caps.rawSubchannel;
}

// The subchannel is offered only when the drive can read it: a drive without raw subchannel
// would fail the copy at its first sector. Its question then offers the audio-only copy alone,
// under the same numbers, so an answer typed or piped for it still means what it meant.
bool AskSubchannel(drive::ScsiDrive& drive, disc::RipOptions& options) {
  const bool canRead = DriveReadsRawSubchannel(drive).value_or(true);
  std::cout << "\n=== Subchannel Data ===\n";
  if (!canRead) {
    std::cout
        << "This drive cannot read raw subchannel data (its capabilities say so): no .sub file can be made.\n"
        << "0. Back to menu\n"
        << "2. Audio only (no .sub file)\n"
        << "Choice: ";
    const int answer = Ask(0, 2, 2);
    if (answer == 0) return false;
    std::cout << "Audio only mode\n";
    options.includeSubchannel = false;
    return true;
  }
  std::cout << "0. Back to menu\n"
            << "1. Include subchannel (for accurate rip, creates .sub file)\n"
            << "2. Audio only (smaller output, no .sub file)\n"
            << "Choice: ";
  const int answer = Ask(0, 2, 1);
  if (answer == 0) return false;
  std::cout << (answer == 2 ? "Audio only mode\n" : "Including subchannel data\n");
  options.includeSubchannel = answer != 2;
  return true;
}

bool AskPregaps(disc::RipOptions& options) {
  std::cout << "\n=== Pre-gap Extraction ===\n"
            << "Pre-gaps are the silent/hidden sections before each track's INDEX 01.\n"
            << "Track 1 may contain hidden audio (HTOA) before INDEX 01.\n\n"
            << "0. Back to menu\n"
            << "1. Include pre-gaps in image (recommended for accurate backup)\n"
            << "2. Skip pre-gaps (audio starts at INDEX 01)\n"
            << "3. Extract pre-gaps as separate files\n"
            << "Choice: ";
  const int answer = Ask(0, 3, 1);
  if (answer == 0) return false;
  static constexpr const char* kEcho[] = {"", "Including pre-gaps in image", "Skipping pre-gaps",
                                          "Extracting pre-gaps separately"};
  std::cout << kEcho[answer] << "\n";
  options.pregapMode = static_cast<disc::PregapMode>(answer - 1);
  return true;
}

bool AskErrorMode(ErrorMode& mode) {
  std::cout << "\n=== Error Handling ===\n"
            << "0. Back to menu\n"
            << "1. Abort on error (safest)\n"
            << "2. Skip bad sectors (fill with silence)\n"
            << "3. Skip bad sectors (keep reading)\nChoice: ";
  const int answer = Ask(0, 3, 1);
  if (answer == 0) return false;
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

bool AskRipMode(RipChoice& choice) {
  std::cout << "\n=== Rip Mode ===\n"
            << "Choose verification level for accuracy vs speed.\n\n"
            << "0. Back to menu\n"
            << "1. Standard (single pass with retry on error)\n"
            << "2. Burst (maximum speed, no verification)\n"
            << "3. Secure - Fast\n"
            << "4. Secure - Standard\n"
            << "5. Secure - Paranoid\n"
            << "6. Secure - Custom\n"
            << "Choice: ";
  const int answer = Ask(0, 6, 1);
  if (answer == 0) return false;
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
  const auto mode = static_cast<SecureMode>(answer - 2);
  choice.secure = SecurePreset(mode);
  if (mode == SecureMode::Custom && !AskCustomSecure(choice.secure)) return false;
  std::cout << "Secure mode - " << SecureModeName(choice.secure.mode) << " (" << choice.secure.minPasses
            << "-" << choice.secure.maxPasses << " passes, " << choice.secure.requiredMatches
            << " matches)\n";
  return true;
}

void DetectC2Use(drive::ScsiDrive& drive, disc::RipOptions& options, const RipChoice& choice) {
  options.useC2 = false;
  if (choice.burst) return;
  std::cout << "\nDetecting drive capabilities...";
  std::cout.flush();
  drive::DriveCapabilities caps;
  if (drive::DetectDriveCapabilities(drive, caps)) {
    options.useC2 = caps.c2ErrorReporting;
    std::cout << " done.\n";
  } else {
    std::cout << " skipped (detection failed).\n";
  }
}

bool AskOffset(drive::ScsiDrive& drive, disc::RipOptions& options, ReadOffsetRecord& record) {
  std::cout << "\n=== Drive Offset ===\n0. Back to menu\n1. Auto-detect\n2. Enter manually\n3. No "
               "correction\nChoice: ";
  const int answer = Ask(0, 3, 1);
  if (answer == 0) return false;
  record = ReadOffsetRecord{};
  if (answer == 1) {
    record = PromptReadOffset(drive);
    // An estimate from where sound begins is right only to the sector: it is offered, and the
    // copy stays uncorrected unless the user takes it.
    if (record.estimate) {
      std::cout
          << "This offset is only an estimate from the pregaps, not confirmed by the drive table or the\n"
          << "AccurateRip database. Apply it anyway? (y/n, default n) ";
      if (!AskYes()) {
        record.declinedEstimate = record.offset;
        record.offset = 0;
        record.source = OffsetSource::None;
        record.estimate = false;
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
    const std::string note = identity::RememberTypedOffset(drive, record.offset);
    if (!note.empty()) std::cout << platform::PrintableText(note) << "\n";
  }
  options.readOffset = record.offset;
  return true;
}

bool AskCacheDefeat(disc::RipOptions& options) {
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
            << "1. Enable cache defeat (recommended for damaged discs)\n"
            << "2. Disable cache defeat (faster)\n"
            << "Choice: ";
  const int answer = Ask(0, 2, 2);
  if (answer == 0) return false;
  std::cout << (answer == 1 ? "Cache defeat ENABLED - seeks between reads\n"
                            : "Cache defeat DISABLED - maximum speed\n");
  options.cacheDefeat = answer == 1;
  return true;
}

// The audio of a sector next to the ripped range, for the samples the offset correction moves in.
// A drive found lost on the way is noted: the samples it would have given are not the disc's.
struct EdgeLoss {
  bool lost = false;
  int32_t lba = 0;
  std::string reason;
};
EdgeSectorReader EdgeReaderFor(drive::ScsiDrive& drive, EdgeLoss& loss) {
  return [&drive, &loss](int32_t lba, std::span<uint8_t> audio) {
    const drive::CommandResult read = drive::ReadCdSectors(drive, lba, 1, audio.first(disc::kSectorBytes));
    const mmc::Sense sense = drive::SenseOf(read);
    if (!loss.lost && (!read.sent || !read.osOk || sense.key == mmc::SenseKey::NotReady)) {
      SectorReadOutcome outcome;
      outcome.driveLost = true;
      if (read.sent && read.osOk) {
        outcome.senseKey = static_cast<uint8_t>(sense.key);
        outcome.asc = sense.code.asc;
        outcome.ascq = sense.code.ascq;
      }
      loss = EdgeLoss{true, lba, DriveLostReason(outcome)};
    }
    return read.ReadSucceeded();
  };
}

}  // namespace

std::optional<int32_t> CheckSpeedMultiplier(const std::string& typed) {
  std::string word = typed;
  if (!word.empty() && (word.back() == 'x' || word.back() == 'X')) word.pop_back();
  if (word.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(word.c_str(), &end, 10);
  if (end == word.c_str() || *end != '\0' || errno == ERANGE || value < 0 || value > kMaxMultiplier)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t PromptRipSpeed(drive::ScsiDrive& drive) {
  std::cout << "\n=== Speed ===\n0. Back to menu\n1. Max\n2. 1x (best quality)\n3. Custom\nChoice: ";
  const int answer = Ask(0, 3, 1);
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
  drive::SetReadSpeed(drive, static_cast<uint16_t>(multiplier * drive::kKBPerX));
  std::cout << multiplier << "x speed\n";
  return multiplier;
}

ReadOffsetRecord PromptReadOffset(drive::ScsiDrive& drive) {
  std::string vendor;
  std::string product;
  if (drive::ReadInquiry(drive, vendor, product))
    std::cout << "Drive: " << platform::PrintableText(vendor + " " + product) << "\n";
  // The table, then the offset remembered for this drive, then detection.
  const identity::AutomaticOffset automatic = identity::ChooseAndRememberOffset(drive, {}, ui::PollCancel);
  for (const std::string& note : automatic.notes) std::cout << platform::PrintableText(note) << "\n";
  const identity::OffsetDetectionResult& detected = automatic.result;
  if (detected.outcome == disc::Outcome::Done) {
    std::cout << "Offset detected: " << detected.offset << " samples\n"
              << "Confidence: " << detected.confidence << "%\n"
              << "Method: " << platform::PrintableText(detected.description) << "\n";
    for (const std::string& line : identity::OffsetSectorLines(detected)) std::cout << line << "\n";
    if (automatic.remembered) std::cout << "This offset is remembered for this drive.\n";
    return OffsetRecordOf(detected);
  }
  std::cout << "Could not auto-detect offset from disc.\n"
            << "Recommendation: Use a known test disc or enter offset manually.\n";
  return OffsetRecordOf(detected);
}

bool CopyDisc(drive::ScsiDrive& drive, disc::DiscToc& toc, disc::RipOptions& options, CopyRecord& record) {
  return CopyDisc(drive, toc, options, record, PathCheckSystem{});
}

namespace {

// The save that cannot happen because the image's files could not take the copy.
bool FailSave(const disc::DiscToc& toc, ImageStore& store, const std::string& base) {
  ui::PrintInfo("Saving files...\n");
  (void)SaveImage(toc, store, base);
  ui::PrintError("Failed to save!\n");
  return false;
}

std::string StoreFailureWords(const std::optional<StoreFailure>& failure) {
  if (!failure) return "the image's files could not be written";
  std::string what = failure->what;
  if (what.starts_with("Error: ")) what = what.substr(7);
  while (!what.empty() && (what.back() == ' ' || what.back() == ':')) what.pop_back();
  if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  return what + " " + failure->path + (failure->reason.empty() ? "" : " (" + failure->reason + ")");
}

// Whether an aborted run stopped at a sector no read returned (rather than one a secure copy read
// but could not verify): the abort sector is the last bad one the run met.
bool AbortedAtUnreadable(EngineKind kind, const ExtractionResult& extraction) {
  if (kind != EngineKind::Secure) return true;
  const std::vector<uint32_t>& unreadable = extraction.unreadableLbas;
  const std::vector<uint32_t>& unverified = extraction.unverifiedLbas;
  return !unreadable.empty() && (unverified.empty() || unreadable.back() > unverified.back());
}

// How an engine's run ended that stored no copy, in the words of the failed log.
std::string EngineEndingWords(EngineKind kind, const ExtractionResult& extraction,
                              const std::optional<StoreFailure>& storeFailure) {
  switch (extraction.outcome) {
    case EngineOutcome::Aborted:
      return AbortedAtUnreadable(kind, extraction) ? "aborted: a sector could not be read (abort on error)"
                                                   : "aborted: a sector could not be verified (abort on error)";
    case EngineOutcome::DriveLost:
      return "the drive was lost: " + extraction.lostReason;
    case EngineOutcome::Cancelled:
      return "cancelled by the user";
    case EngineOutcome::NotEnoughMemory:
      return "not enough memory";
    case EngineOutcome::DiscTooLarge:
      return "the disc is too large to copy";
    case EngineOutcome::CannotStoreImage:
      return "the image's files could not take the copy: " + StoreFailureWords(storeFailure);
    case EngineOutcome::Done:
      break;
  }
  return "the save failed: " + StoreFailureWords(storeFailure);
}

// The sector at which the reading stopped: the one that failed it, or the next the plan would
// have read; nullopt when every planned sector had been read.
std::optional<uint32_t> StoppedAt(EngineKind kind, const ExtractionResult& extraction,
                                  const std::vector<disc::PlannedTrack>& plan, size_t leftOut) {
  if (extraction.outcome == EngineOutcome::DriveLost) return extraction.lostAtLba;
  if (extraction.outcome == EngineOutcome::Aborted) {
    const std::vector<uint32_t>& bad =
        AbortedAtUnreadable(kind, extraction) ? extraction.unreadableLbas : extraction.unverifiedLbas;
    if (!bad.empty()) return bad.back();
  }
  uint64_t next = uint64_t{extraction.stored} + leftOut;
  for (const disc::PlannedTrack& planned : plan) {
    if (next < planned.SectorCount()) return planned.firstLba + static_cast<uint32_t>(next);
    next -= planned.SectorCount();
  }
  return std::nullopt;
}

// Writes a whole text file under a partial name and moves it into place; false with the reason.
bool WriteWholeFile(const std::string& path, std::string_view text, std::string& reason) {
  const std::string partial = path + std::string(kPartialSuffix);
  platform::OutputFile file;
  if (!file.Open(partial) || !file.Write(text) || !file.Close(true)) {
    reason = file.Reason();
    platform::RemoveFile(partial);
    return false;
  }
  if (!platform::ReplaceFile(partial, path)) {
    reason = "it could not be moved to its name";
    platform::RemoveFile(partial);
    return false;
  }
  return true;
}

}  // namespace

bool CopyDisc(drive::ScsiDrive& drive, disc::DiscToc& toc, disc::RipOptions& options, CopyRecord& record,
              const PathCheckSystem& paths) {
  ui::PrintInfo("\n(Enter 0 at any prompt to go back to menu)\n");
  if (!AskSession(toc, options)) return false;
  const int32_t speed = PromptRipSpeed(drive);
  if (speed < 0) return false;
  if (!AskSubchannel(drive, options) || !AskPregaps(options)) return false;
  ErrorMode errorMode = ErrorMode::Abort;
  if (!AskErrorMode(errorMode)) return false;
  RipChoice choice;
  if (!AskRipMode(choice)) return false;
  DetectC2Use(drive, options, choice);
  ReadOffsetRecord offset;
  if (!AskOffset(drive, options, offset) || !AskCacheDefeat(options)) return false;

  // A plan without a sector (a session without tracks, a table that names none that can be read)
  // would end in an empty image that looks like a copy.
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc, options);
  if (plan.empty()) {
    ui::PrintError(toc.tracks.empty()
                       ? "Error: Nothing to copy: the disc has no tracks.\n"
                       : "Error: Nothing to copy: no track of the chosen session can be read.\n");
    return false;
  }

  const std::optional<std::string> path = PromptOutputPath(paths);
  if (!path) return false;
  const std::optional<std::string> base = ResolveOutputBase(*path, toc);
  if (!base) return false;

  const bool secure = !choice.burst && choice.secure.mode != static_cast<uint32_t>(SecureMode::Off);
  const EngineKind kind = choice.burst ? EngineKind::Burst
                          : secure     ? EngineKind::Secure
                                       : EngineKind::Standard;
  // The sectors go to the image's files as they are read; every file of the save, the logs too,
  // is created before the disc is read, so a save that cannot happen fails first.
  ImageStore store;
  const std::string sectorLogPath = *base + ".log";
  const std::string secureLogPath = *base + "_secure.log";
  const std::string ripLogPath = *base + "_rip.log";
  int sectorLog = -1;
  int secureLog = -1;
  int ripLog = -1;
  bool created = store.Create(*base, options, plan);
  if (created && kind == EngineKind::Standard) created = (sectorLog = store.AddTextFile(sectorLogPath)) >= 0;
  if (created && kind == EngineKind::Secure) created = (secureLog = store.AddTextFile(secureLogPath)) >= 0;
  if (created) created = (ripLog = store.AddTextFile(ripLogPath)) >= 0;
  if (!created) {
    ReportStoreFailure(*store.Failure());
    ui::PrintError("Failed to save!\n");
    return false;
  }
  // Nothing is replaced without asking: an earlier copy under these names stays unless the user
  // says so (the new files wait under their partial names until the save).
  const std::vector<std::string> files = store.FinalPaths();
  const std::vector<std::string> leftovers = EarlierCopyLeftovers(*base, files);
  if (!ConfirmOverwrite(files, leftovers)) return false;
  for (const std::string& file : leftovers) store.RetireWithCommit(file);
  std::cout << "Files to be written:\n";
  for (const std::string& file : files) std::cout << "  " << platform::PrintableText(file) << "\n";
  if (!leftovers.empty()) {
    std::cout << "Files of the earlier copy to be removed with the save:\n";
    for (const std::string& file : leftovers) std::cout << "  " << platform::PrintableText(file) << "\n";
  }
  record = CopyRecord{};
  CopyLog copyLog;
  copyLog.dateUtc = platform::UtcTimestamp();
  if (!drive::ReadInquiry(drive, copyLog.vendor, copyLog.product, copyLog.revision)) copyLog.vendor.clear();
  copyLog.offset = offset;
  copyLog.speed = speed;
  copyLog.options = options;
  copyLog.errorMode = errorMode;
  copyLog.secure = choice.secure;
  copyLog.kind = kind;
  // From here on a script whose answers run out is told that the copy ends with them, and its
  // partial files go with it.
  const ui::CancelScope cancelScope(std::string(kInputEndedCopyCancelled), [&store] { store.Abandon(); });

  ui::PrintInfo("\nReading disc...\n");
  ui::ProgressIndicator indicator("Reading", 35);
  ConsoleEngineObserver observer(ui::MakeProgressCallback(&indicator));
  EngineHooks hooks;
  hooks.observer = &observer;
  SecureRipLog secureLogRecord;
  ExtractionResult extraction;

  // A copy that ends without a save keeps its rip log under a name of its own, beside the place
  // of the image: how it ended, the sectors it met and where it stopped. The files of an earlier
  // copy under the same base are not touched.
  const std::string failedLogPath = FailedCopyLogPath(*base);
  auto keepFailedLog = [&](const std::string& how, std::optional<uint32_t> stoppedAt) {
    CopyLog log = copyLog;
    DescribeDisc(toc, log);
    log.tracks = TracksOfCopy(plan, {});
    log.sectors = SectorsOfCopy(kind, extraction, store.LeftOut());
    log.retries = extraction.retries;
    if (kind == EngineKind::Secure) log.secureC2Use = C2UseText(secureLogRecord);
    log.ending.failed = true;
    log.ending.how = how;
    log.ending.stopped = stoppedAt.has_value();
    log.ending.stoppedAtLba = stoppedAt.value_or(0);
    if (extraction.outcome == EngineOutcome::Aborted && stoppedAt) {
      // The sector the copy stopped at is named there; it was not stored, as silence or otherwise.
      std::erase(log.sectors.unreadable, *stoppedAt);
      std::erase(log.sectors.unverified, *stoppedAt);
      log.ending.stoppedWhy = AbortedAtUnreadable(kind, extraction) ? "the sector that could not be read"
                                                                    : "the sector that could not be verified";
    }
    log.ending.read = extraction.stored;
    log.ending.planned = extraction.planned != 0 ? extraction.planned : disc::PlannedTotal(plan).value_or(0);
    log.verdict = "Not saved: " + how + ".";
    std::string reason;
    if (WriteWholeFile(failedLogPath, FormatCopyLog(log), reason)) {
      ui::PrintInfo("Nothing was saved. The rip log of this copy is kept as: ");
      std::cout << platform::PrintableText(failedLogPath) << "\n";
    } else {
      ui::PrintError("Nothing was saved, and the rip log of this copy could not be kept: ");
      std::cout << platform::PrintableText(failedLogPath)
                << (reason.empty() ? "" : " (" + platform::PrintableText(reason) + ")") << "\n";
    }
  };
  auto failedEngineRun = [&] {
    keepFailedLog(EngineEndingWords(kind, extraction, store.Failure()),
                  StoppedAt(kind, extraction, plan, store.LeftOut().size()));
  };
  auto failedSave = [&] {
    keepFailedLog("the save failed: " + StoreFailureWords(store.Failure()), std::nullopt);
    return false;
  };

  if (!disc::PlannedTotal(plan) && kind == EngineKind::Standard) {
    extraction.outcome = EngineOutcome::DiscTooLarge;
  } else {
    PrintEngineBanner(kind, options, choice.secure);
    if (kind == EngineKind::Burst) {
      extraction = ExtractBurst(drive, toc, options, store, hooks, errorMode);
    } else if (kind == EngineKind::Secure) {
      extraction =
          ExtractSecure(drive, toc, options, choice.secure, store, secureLogRecord, hooks, errorMode);
    } else {
      extraction = ExtractStandard(drive, toc, options, errorMode, store, hooks);
    }
  }
  PrintEngineReport(kind, extraction, secureLogRecord);
  if (extraction.cancelled() && ui::InputEnded()) {
    // No key can come any more: the program ends here, through its cancel path.
    indicator.Finish(ui::Ending::Cancelled);
    failedEngineRun();
    ui::ExitOnCancel(ui::kCancelledByUser);
  }
  if (extraction.cancelled() && kind == EngineKind::Standard) {
    // The next prompt ends the program; the wait for a key gets a line of its own, or the program
    // would look stuck.
    ui::RequestCancel();
    std::cout << "\n\n*** Read cancelled ***\nPress any key to continue...\n";
    std::cout.flush();
    (void)ui::WaitForKey();
  }
  indicator.Finish(extraction.ok()          ? ui::Ending::Done
                   : extraction.cancelled() ? ui::Ending::Cancelled
                                            : ui::Ending::Failed);
  if (extraction.outcome == EngineOutcome::CannotStoreImage) {
    (void)FailSave(toc, store, *base);
    failedEngineRun();
    return false;
  }
  if (!extraction.ok()) {
    failedEngineRun();
    return false;
  }

  // The database holds the checksums of offset-corrected audio, so they are taken from the audio as
  // it is saved.
  EdgeLoss edgeLoss;
  std::vector<EdgeFill> filled;
  if (!ApplyReadOffset(store, options.readOffset, EdgeReaderFor(drive, edgeLoss), &filled)) {
    (void)FailSave(toc, store, *base);
    return failedSave();
  }
  if (edgeLoss.lost) {
    ui::PrintError("Drive lost at LBA " + std::to_string(edgeLoss.lba) + ": " + edgeLoss.reason + "\n");
    keepFailedLog(
        "the drive was lost while the read offset was corrected: " + edgeLoss.reason,
        edgeLoss.lba >= 0 ? std::optional<uint32_t>(static_cast<uint32_t>(edgeLoss.lba)) : std::nullopt);
    return false;
  }
  const std::optional<ImageSums> sums = ComputeImageSums(toc, store);
  if (!sums) {
    (void)FailSave(toc, store, *base);
    return failedSave();
  }
  PrintTrackChecksums(sums->checksums);
  // The block again, for the secure rip log.
  const AccurateRipCheck accurateRip = PrintAccurateRipVerification(toc, store);
  secureLogRecord.accurateRip = accurateRip.lines;
  CopyFacts facts = FactsOfCopy(kind, extraction, secureLogRecord);
  facts.filledSamples = FilledSamples(filled);
  facts.filledWords = EdgeFillWords(filled, options.readOffset, toc.leadOut);
  facts.offsetUnconfirmed = offset.estimate && options.readOffset != 0;
  facts.readOffset = options.readOffset;

  ui::PrintInfo("Saving files...\n");
  // The logs are part of the save: written under the partial suffix and renamed with the image.
  if (sectorLog >= 0) {
    const std::vector<SectorTiming>& timings = extraction.timings;
    (void)store.WriteText(sectorLog,
                          [&timings](platform::OutputFile& file) { return WriteSectorLogTo(file, timings); });
  }
  if (secureLog >= 0) {
    const SecureRipLog& log = secureLogRecord;
    (void)store.WriteText(secureLog,
                          [&log](platform::OutputFile& file) { return WriteSecureLogTo(file, log); });
  }
  FillCopyLog(copyLog, toc, store, *sums, accurateRip, kind, extraction, facts);
  copyLog.filled = facts.filledWords;
  if (kind == EngineKind::Secure) copyLog.secureC2Use = C2UseText(secureLogRecord);
  (void)store.WriteText(ripLog,
                        [&copyLog](platform::OutputFile& file) { return WriteCopyLogTo(file, copyLog); });
  if (!SaveImage(toc, store, *base)) {
    ui::PrintError("Failed to save!\n");
    return failedSave();
  }
  record.audio = sums->audio;
  if (sectorLog >= 0) {
    ui::PrintSuccess("Log saved to: ");
    std::cout << platform::PrintableText(sectorLogPath) << "\n";
  }
  if (secureLog >= 0) {
    ui::PrintSuccess("Secure rip log saved to: ");
    std::cout << platform::PrintableText(secureLogPath) << "\n";
  }
  ui::PrintSuccess("Rip log saved to: ");
  std::cout << platform::PrintableText(ripLogPath) << "\n";

  const VerdictText verdict = JudgeCopy(facts);
  std::cout << "\n";
  if (verdict.verdict == CopyVerdict::NotExact) {
    ui::PrintWarning(verdict.line + "\n");
  } else {
    ui::PrintSuccess(verdict.line + "\n");
  }

  // The image is saved whatever happens here: a cancel at this question ends the program as at any
  // other, and files that cannot be written are reported without touching the image.
  bool trackFilesFailed = false;
  const ui::CancelScope savedScope(std::string(kInputEndedImageSaved), {});
  if (const std::optional<TrackFileFormat> format = AskTrackFiles()) {
    const std::vector<TrackFile> trackFiles = PlanTrackFiles(toc, store, *base, *format);
    std::vector<std::string> trackPaths;
    for (const TrackFile& file : trackFiles) trackPaths.push_back(file.path);
    trackPaths.push_back(TracksCuePath(*base));
    if (trackFiles.empty()) {
      std::cout << "No audio track in the copy: no track files written.\n";
    } else if (ConfirmOverwrite(trackPaths)) {
      const TrackFilesOutcome outcome =
          WriteTrackFiles(toc, store, trackFiles, *format, accurateRip.verification, TracksCuePath(*base));
      if (outcome == TrackFilesOutcome::Cancelled) ui::ExitOnCancel(ui::kOperationCancelledByUser);
      trackFilesFailed = outcome == TrackFilesOutcome::Failed;
    }
  }
  if (drive.handle) (void)drive.handle->Eject();
  // A copy whose track files failed is saved but not complete as asked.
  if (!trackFilesFailed) ui::PrintSuccess("\nComplete!\n");
  return true;
}

}  // namespace kestrune::rip
