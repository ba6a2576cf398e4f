#include "rip/copy_disc.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

#include "disc/cd_capacity.hpp"
#include "drive/capabilities.hpp"
#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"
#include "identity/offset_detection.hpp"
#include "identity/settings_file.hpp"
#include "platform/exclusive_use.hpp"
#include "platform/output_file.hpp"
#include "platform/printable_text.hpp"
#include "platform/utf8_path.hpp"
#include "rip/accurate_extraction.hpp"
#include "rip/accuraterip_check.hpp"
#include "rip/copy_log.hpp"
#include "rip/copy_verdict.hpp"
#include "rip/engine_report.hpp"
#include "rip/image_store.hpp"
#include "rip/image_writer.hpp"
#include "rip/interrupted_save.hpp"
#include "rip/offset_correction.hpp"
#include "rip/output_path.hpp"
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

constexpr int32_t kMaxMultiplier = 52;
constexpr std::string_view kInputEndedCopyCancelled = "\n\nInput ended: copy cancelled\n";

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

// What the WAV files of the tracks hold: their audio and a 44-byte header each.
uint64_t WavFilesBytes(const std::vector<TrackFile>& files) {
  uint64_t bytes = 0;
  for (const TrackFile& file : files) bytes += uint64_t{file.sectors} * disc::kSectorBytes + 44;
  return bytes;
}

std::vector<std::string> ExistingFiles(const std::vector<std::string>& files) {
  std::vector<std::string> existing;
  for (const std::string& file : files) {
    if (platform::PathExists(file)) existing.push_back(file);
  }
  return existing;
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

bool FailSave(const disc::DiscToc& toc, ImageStore& store, const std::string& base);
std::string StoreFailureWords(const std::optional<StoreFailure>& failure);
bool AbortedAtUnreadable(EngineKind kind, const ExtractionResult& extraction);
std::string EngineEndingWords(EngineKind kind, const ExtractionResult& extraction,
                              const std::optional<StoreFailure>& storeFailure);
std::optional<uint32_t> StoppedAt(EngineKind kind, const ExtractionResult& extraction,
                                  const std::vector<disc::PlannedTrack>& plan, size_t leftOut);

}  // namespace

bool CopyObserver::ConfirmOverwrite(const std::vector<std::string>& /*existing*/,
                                    const std::vector<std::string>& /*retired*/) {
  return false;
}
std::optional<TrackFileFormat> CopyObserver::ChooseTrackFiles() {
  return std::nullopt;
}
bool CopyObserver::CancelRequested() {
  return ui::PollCancel();
}
void CopyObserver::StandardReadCancelled() {}

void ReportNothingToCopy(const disc::DiscToc& toc) {
  ui::PrintError(toc.tracks.empty()
                     ? "Error: Nothing to copy: the disc has no tracks.\n"
                     : "Error: Nothing to copy: no track of the chosen session can be read.\n");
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

void DetectC2Use(drive::ScsiDrive& drive, disc::RipOptions& options, EngineKind kind) {
  options.useC2 = false;
  if (kind == EngineKind::Burst) return;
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

ReadOffsetRecord AutoReadOffset(drive::ScsiDrive& drive, const std::function<bool()>& cancelled,
                                const std::string& toldNote) {
  std::string vendor;
  std::string product;
  if (drive::ReadInquiry(drive, vendor, product))
    std::cout << "Drive: " << platform::PrintableText(vendor + " " + product) << "\n";
  // The table, then the offset remembered for this drive, then detection.
  const identity::AutomaticOffset automatic = identity::ChooseAndRememberOffset(drive, {}, cancelled);
  for (const std::string& note : automatic.notes)
    if (note != toldNote) std::cout << platform::PrintableText(note) << "\n";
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

void DeclineEstimate(ReadOffsetRecord& record) {
  record.declinedEstimate = record.offset;
  record.offset = 0;
  record.source = OffsetSource::None;
  record.estimate = false;
}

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

void SetCopySpeed(drive::ScsiDrive& drive, int32_t multiplier) {
  drive::SetReadSpeed(
      drive, multiplier == 0 ? drive::kMaxReadSpeed : static_cast<uint16_t>(multiplier * drive::kKBPerX));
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
  if (kind != EngineKind::Secure && kind != EngineKind::Accurate) return true;
  const std::vector<uint32_t>& unreadable = extraction.unreadableLbas;
  const std::vector<uint32_t>& unverified = extraction.unverifiedLbas;
  return !unreadable.empty() && (unverified.empty() || unreadable.back() > unverified.back());
}

// How an engine's run ended that stored no copy, in the words of the failed log.
std::string EngineEndingWords(EngineKind kind, const ExtractionResult& extraction,
                              const std::optional<StoreFailure>& storeFailure) {
  switch (extraction.outcome) {
    case EngineOutcome::Aborted:
      return AbortedAtUnreadable(kind, extraction)
                 ? "aborted: a sector could not be read (abort on error)"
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

// The files of a copy, named in the store without creating any: the image, the engine's log and
// the rip log.
struct SaveFiles {
  int sectorLog = -1;
  int secureLog = -1;
  int ripLog = -1;
};
SaveFiles NameSaveFiles(ImageStore& store, const CopyRequest& request) {
  store.Prepare(request.base, request.options, request.plan);
  SaveFiles files;
  if (request.kind == EngineKind::Standard) files.sectorLog = store.AddTextFile(request.base + ".log");
  if (request.kind == EngineKind::Secure || request.kind == EngineKind::Accurate)
    files.secureLog = store.AddTextFile(request.base + "_secure.log");
  files.ripLog = store.AddTextFile(request.base + "_rip.log");
  return files;
}

// Every final name a copy under this base may write: the store's files and the failed log.
std::vector<std::string> SaveFileNames(const ImageStore& store, const std::string& base) {
  std::vector<std::string> names = store.FinalPaths();
  names.push_back(FailedCopyLogPath(base));
  return names;
}

}  // namespace

CopyResult RunCopy(drive::ScsiDrive& drive, disc::DiscToc& toc, const CopyRequest& request,
                   CopyObserver& observer) {
  CopyResult result;
  // A table beyond what a CD holds would plan terabytes; nothing is read for it.
  if (const std::string beyond = disc::BeyondCdProblem(toc); !beyond.empty()) {
    ui::PrintError("Error: The disc's table of contents is not that of a CD: " + beyond + ".\n");
    result.outcome = CopyOutcome::Failed;
    result.ending = "the disc's table of contents is not that of a CD";
    return result;
  }
  // No other program's commands (AutoPlay, a player setting its speed) come between the copy's.
  const platform::ExclusiveUse exclusive(drive.handle.get());
  if (request.setSpeed) SetCopySpeed(drive, request.speed);
  const disc::RipOptions& options = request.options;
  const std::vector<disc::PlannedTrack>& plan = request.plan;
  // A plan without a sector (a session without tracks, a table that names none that can be read)
  // would end in an empty image that looks like a copy.
  if (plan.empty()) {
    ReportNothingToCopy(toc);
    result.outcome = CopyOutcome::NothingToCopy;
    return result;
  }
  const std::string& base = request.base;
  const EngineKind kind = request.kind;
  const SecureRipSettings& secure = request.secure;
  const ErrorMode errorMode = request.errorMode;

  // The sectors go to the image's files as they are read; every file of the save, the logs too,
  // is created before the disc is read, so a save that cannot happen fails first. The files are
  // named first and created only after the overwrite question, so that any way out of it leaves
  // nothing behind; a name that is a link is never written through.
  ImageStore store;
  const std::string sectorLogPath = base + ".log";
  const std::string secureLogPath = base + "_secure.log";
  const std::string ripLogPath = base + "_rip.log";
  const SaveFiles named = NameSaveFiles(store, request);
  const int sectorLog = named.sectorLog;
  const int secureLog = named.secureLog;
  const int ripLog = named.ripLog;
  if (!RefuseLinkedNames(SaveFileNames(store, base))) {
    result.outcome = CopyOutcome::CannotCreate;
    result.ending = "a name of the save is a symbolic link";
    return result;
  }
  // Nothing is replaced without asking: an earlier copy under these names stays unless the user
  // says so.
  const std::vector<std::string> files = store.FinalPaths();
  result.files = files;
  const std::vector<std::string> leftovers = EarlierCopyLeftovers(base, files);
  const std::vector<std::string> existing = ExistingFiles(files);
  if ((!existing.empty() || !leftovers.empty()) && !request.overwrite &&
      !observer.ConfirmOverwrite(existing, leftovers)) {
    result.outcome = CopyOutcome::NotOverwritten;
    result.ending = "files of an earlier copy exist and were not overwritten";
    return result;
  }
  for (const std::string& file : leftovers) store.RetireWithCommit(file);
  std::cout << "Files to be written:\n";
  for (const std::string& file : files) std::cout << "  " << platform::PrintableText(file) << "\n";
  if (!leftovers.empty()) {
    std::cout << "Files of the earlier copy to be removed with the save:\n";
    for (const std::string& file : leftovers) std::cout << "  " << platform::PrintableText(file) << "\n";
  }
  CopyLog copyLog;
  copyLog.dateUtc = platform::UtcTimestamp();
  if (!drive::ReadInquiry(drive, copyLog.vendor, copyLog.product, copyLog.revision)) copyLog.vendor.clear();
  copyLog.offset = request.offset;
  copyLog.speed = request.speed;
  copyLog.options = options;
  copyLog.errorMode = errorMode;
  copyLog.secure = kind == EngineKind::Accurate ? AccurateSecureSettings() : secure;
  copyLog.kind = kind;
  copyLog.release = request.release;
  // From here on a script whose answers run out is told that the copy ends with them, and its
  // partial files go with it.
  const ui::CancelScope cancelScope(std::string(kInputEndedCopyCancelled), [&store] { store.Abandon(); });
  if (!store.CreateFiles()) {
    ReportStoreFailure(*store.Failure());
    ui::PrintError("Failed to save!\n");
    result.outcome = CopyOutcome::CannotCreate;
    result.ending = "the save failed: " + StoreFailureWords(store.Failure());
    return result;
  }

  ui::PrintInfo("\nReading disc...\n");
  ui::ProgressIndicator indicator("Reading", 35);
  ConsoleEngineObserver engineObserver(ui::MakeProgressCallback(&indicator));
  EngineHooks hooks;
  hooks.observer = &engineObserver;
  hooks.cancel = [&observer] { return observer.CancelRequested(); };
  SecureRipLog secureLogRecord;
  AccurateRunLog accurateLog;
  ExtractionResult extraction;

  // A copy that ends without a save keeps its rip log under a name of its own, beside the place
  // of the image: how it ended, the sectors it met and where it stopped. The files of an earlier
  // copy under the same base are not touched.
  const std::string failedLogPath = FailedCopyLogPath(base);
  auto keepFailedLog = [&](const std::string& how, std::optional<uint32_t> stoppedAt) {
    CopyLog log = copyLog;
    DescribeDisc(toc, log);
    log.tracks = TracksOfCopy(plan, {});
    log.sectors = SectorsOfCopy(kind, extraction, store.LeftOut());
    log.retries = extraction.retries;
    if (kind == EngineKind::Secure || (kind == EngineKind::Accurate && accurateLog.secureRan))
      log.secureC2Use = C2UseText(secureLogRecord);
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
    result.ending = how;
    std::string reason;
    if (platform::SaveWholeFile(failedLogPath, FormatCopyLog(log), reason)) {
      result.failedLogPath = failedLogPath;
      ui::PrintInfo("Nothing was saved. The rip log of this copy is kept as: ");
      std::cout << platform::PrintableText(failedLogPath) << "\n";
    } else {
      ui::PrintError("Nothing was saved, and the rip log of this copy could not be kept: ");
      std::cout << platform::PrintableText(failedLogPath)
                << (reason.empty() ? "" : " (" + platform::PrintableText(reason) + ")") << "\n";
    }
    result.log = std::move(log);
  };
  auto failedEngineRun = [&] {
    keepFailedLog(EngineEndingWords(kind, extraction, store.Failure()),
                  StoppedAt(kind, extraction, plan, store.LeftOut().size()));
    result.engine = extraction.outcome;
    result.outcome = extraction.cancelled() ? CopyOutcome::Cancelled : CopyOutcome::Failed;
    return result;
  };
  auto failedSave = [&] {
    keepFailedLog("the save failed: " + StoreFailureWords(store.Failure()), std::nullopt);
    result.outcome = CopyOutcome::Failed;
    return result;
  };

  // The accurate mode's answer from the database, kept for the verification after the copy.
  std::optional<identity::DbarAnswer> accurateAnswer;
  if (!disc::PlannedTotal(plan) && kind == EngineKind::Standard) {
    extraction.outcome = EngineOutcome::DiscTooLarge;
  } else {
    PrintEngineBanner(kind, options, secure);
    if (kind == EngineKind::Burst) {
      extraction = ExtractBurst(drive, toc, plan, options, store, hooks, errorMode);
    } else if (kind == EngineKind::Secure) {
      extraction = ExtractSecure(drive, toc, plan, options, secure, store, secureLogRecord, hooks, errorMode);
    } else if (kind == EngineKind::Accurate) {
      // The database's answer first: it decides whether one read can be enough.
      accurateAnswer = identity::FetchDbarAnswer(identity::AccurateRipDiscIdsOf(toc),
                                                 identity::DefaultAccurateRipSettings());
      const identity::DbarAnswer& answer = *accurateAnswer;
      std::cout << "  AccurateRip: "
                << (answer.verdict == identity::DiscVerdict::Known
                        ? "the disc is in the database (" + std::to_string(answer.file.records.size()) +
                              (answer.file.records.size() == 1 ? " pressing)" : " pressings)")
                    : answer.verdict == identity::DiscVerdict::NotPresent
                        ? std::string("the disc is not in the database: every track is read securely")
                        : "no answer (" + platform::PrintableText(answer.reason) +
                              "): every track is read securely")
                << "\n";
      extraction = ExtractAccurate(drive, toc, plan, options, answer, store,
                                   base + std::string(kSecureRereadsSuffix), accurateLog, hooks, errorMode);
      secureLogRecord = accurateLog.secure;
      if (accurateLog.scratchFailure) ReportStoreFailure(*accurateLog.scratchFailure);
    } else {
      extraction = ExtractStandard(drive, toc, plan, options, errorMode, store, hooks);
    }
  }
  PrintEngineReport(kind, extraction, secureLogRecord);
  if (extraction.cancelled() && kind == EngineKind::Standard) observer.StandardReadCancelled();
  indicator.Finish(extraction.ok()          ? ui::Ending::Done
                   : extraction.cancelled() ? ui::Ending::Cancelled
                                            : ui::Ending::Failed);
  if (extraction.outcome == EngineOutcome::CannotStoreImage) {
    (void)FailSave(toc, store, base);
    return failedEngineRun();
  }
  if (!extraction.ok()) return failedEngineRun();

  // The database holds the checksums of offset-corrected audio, so they are taken from the audio as
  // it is saved.
  EdgeLoss edgeLoss;
  std::vector<EdgeFill> filled;
  if (!ApplyReadOffset(store, options.readOffset, EdgeReaderFor(drive, edgeLoss), &filled)) {
    (void)FailSave(toc, store, base);
    return failedSave();
  }
  if (edgeLoss.lost) {
    ui::PrintError("Drive lost at LBA " + std::to_string(edgeLoss.lba) + ": " + edgeLoss.reason + "\n");
    keepFailedLog(
        "the drive was lost while the read offset was corrected: " + edgeLoss.reason,
        edgeLoss.lba >= 0 ? std::optional<uint32_t>(static_cast<uint32_t>(edgeLoss.lba)) : std::nullopt);
    result.outcome = CopyOutcome::Failed;
    result.engine = EngineOutcome::DriveLost;
    return result;
  }
  const std::optional<ImageSums> sums = ComputeImageSums(toc, store);
  if (!sums) {
    (void)FailSave(toc, store, base);
    return failedSave();
  }
  PrintTrackChecksums(sums->checksums);
  // The block again, for the secure rip log.
  const AccurateRipCheck accurateRip = accurateAnswer
                                           ? PrintAccurateRipVerification(toc, store, *accurateAnswer)
                                           : PrintAccurateRipVerification(toc, store);
  secureLogRecord.accurateRip = accurateRip.lines;
  CopyFacts facts = FactsOfCopy(kind, extraction, secureLogRecord);
  facts.filledSamples = FilledSamples(filled);
  facts.filledWords = EdgeFillWords(filled, options.readOffset, toc.leadOut);
  facts.offsetUnconfirmed = request.offset.estimate && options.readOffset != 0;
  facts.readOffset = options.readOffset;
  // How each track was verified: the database's word on the saved audio, or the secure reads.
  std::vector<std::string> accurateLines;
  std::vector<std::string> verificationLines;
  if (kind == EngineKind::Accurate) {
    result.trackVerification = VerifyTracks(accurateRip.verification, accurateLog.securedTracks);
    accurateLines = AccurateRunLines(accurateLog);
    verificationLines = TrackVerificationLines(result.trackVerification);
    std::cout << "\n";
    for (const std::string& line : accurateLines) std::cout << line << "\n";
    std::cout << "\n";
    for (const std::string& line : verificationLines) std::cout << line << "\n";
  }

  ui::PrintInfo("Saving files...\n");
  // The logs are part of the save: written under the partial suffix and renamed with the image.
  if (sectorLog >= 0) {
    const std::vector<SectorTiming>& timings = extraction.timings;
    (void)store.WriteText(sectorLog,
                          [&timings](platform::OutputFile& file) { return WriteSectorLogTo(file, timings); });
  }
  if (secureLog >= 0) {
    const SecureRipLog& log = secureLogRecord;
    const bool none = kind == EngineKind::Accurate && !accurateLog.secureRan;
    (void)store.WriteText(secureLog, [&log, none](platform::OutputFile& file) {
      return none ? file.Write(FormatNoSecureReadsLog()) : WriteSecureLogTo(file, log);
    });
  }
  FillCopyLog(copyLog, toc, store, *sums, accurateRip, kind, extraction, facts);
  copyLog.filled = facts.filledWords;
  if (kind == EngineKind::Secure || (kind == EngineKind::Accurate && accurateLog.secureRan))
    copyLog.secureC2Use = C2UseText(secureLogRecord);
  if (kind == EngineKind::Accurate) {
    copyLog.accurateLines = accurateLines;
    copyLog.verificationLines = verificationLines;
    copyLog.verdict += " " + TrackVerificationSentence(result.trackVerification);
  }
  (void)store.WriteText(ripLog,
                        [&copyLog](platform::OutputFile& file) { return WriteCopyLogTo(file, copyLog); });
  if (!SaveImage(toc, store, base)) {
    ui::PrintError("Failed to save!\n");
    return failedSave();
  }
  result.outcome = CopyOutcome::Saved;
  result.record.audio = sums->audio;
  result.checksums = sums->checksums;
  result.facts = facts;
  result.log = copyLog;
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

  result.verdict = JudgeCopy(facts);
  std::cout << "\n";
  if (result.verdict.verdict == CopyVerdict::NotExact) {
    ui::PrintWarning(result.verdict.line + "\n");
  } else {
    ui::PrintSuccess(result.verdict.line + "\n");
  }

  // The image is saved whatever happens here: files that cannot be written are reported without
  // touching the image.
  std::optional<TrackFileFormat> format;
  if (request.trackFiles == TrackFilesChoice::Ask) format = observer.ChooseTrackFiles();
  if (request.trackFiles == TrackFilesChoice::Flac) format = TrackFileFormat::Flac;
  if (request.trackFiles == TrackFilesChoice::Wav) format = TrackFileFormat::Wav;
  if (format) {
    TrackMetadata metadata{request.release, {}, request.nameTemplate};
    // No cover, no network: the files are written without one, and nothing is said.
    if (!request.release.empty()) metadata.cover = identity::FetchFrontCover(request.release.releaseId);
    const std::vector<TrackFile> trackFiles = PlanTrackFiles(toc, store, base, *format, metadata);
    std::vector<std::string> trackPaths;
    for (const TrackFile& file : trackFiles) trackPaths.push_back(file.path);
    trackPaths.push_back(TracksCuePath(base));
    const std::vector<std::string> existingTracks = ExistingFiles(trackPaths);
    if (trackFiles.empty()) {
      std::cout << "No audio track in the copy: no track files written.\n";
    } else if (*format == TrackFileFormat::Wav &&
               !HasRoomFor(base, WavFilesBytes(trackFiles), "the track files")) {
      // A FLAC file's size is known only once it is encoded; its writes say when the disk is full.
      std::cout << "No track files written.\n";
      result.trackFilesFailed = true;
    } else if (existingTracks.empty() || request.overwrite || observer.ConfirmOverwrite(existingTracks, {})) {
      // The cover belongs to the folder, which a batch shares between albums: one already there is
      // replaced only with the track files it goes with, and never asked about on its own.
      if (metadata.cover.found()) {
        const std::string coverPath = CoverFilePath(base, metadata.cover);
        metadata.saveCover =
            ExistingFiles({coverPath}).empty() || request.overwrite || !existingTracks.empty();
        if (metadata.saveCover) {
          trackPaths.push_back(coverPath);
        } else {
          std::cout << "A cover is in the folder already: " << platform::PrintableText(coverPath)
                    << " is left as it was (the FLAC files hold this release's).\n";
        }
      }
      const TrackFilesOutcome outcome = WriteTrackFiles(
          toc, store, trackFiles, *format, accurateRip.verification, TracksCuePath(base),
          [&observer] { return observer.CancelRequested(); }, metadata);
      if (outcome == TrackFilesOutcome::Cancelled) {
        result.outcome = CopyOutcome::TrackFilesCancelled;
        return result;
      }
      result.trackFilesFailed = outcome == TrackFilesOutcome::Failed;
      result.trackFilesWritten = !result.trackFilesFailed;
      if (result.trackFilesWritten) {
        for (const std::string& path : trackPaths) result.files.push_back(path);
      }
    }
  }
  if (request.eject && drive.handle) result.ejected = drive.handle->Eject();
  // A copy whose track files failed is saved but not complete as asked.
  if (!result.trackFilesFailed) ui::PrintSuccess("\nComplete!\n");
  return result;
}

std::vector<std::string> CopyFileNames(const CopyRequest& request) {
  ImageStore store;
  (void)NameSaveFiles(store, request);
  return SaveFileNames(store, request.base);
}

}  // namespace kestrune::rip
