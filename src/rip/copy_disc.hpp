// The main job: copy an audio CD to a BIN/CUE/SUB image. RunCopy takes a request settled before
// (by the menu's dialogue or the command line), reads the disc with the chosen engine, corrects the
// read offset, prints the AccurateRip checksums, saves the image and its logs, and ejects the disc.
// It never reads input and never ends the process: what it cannot decide itself (overwrite an
// earlier copy, per-track files) it asks its observer, and it returns how the copy ended.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "drive/scsi_drive.hpp"
#include "identity/fingerprint.hpp"
#include "rip/copy_log.hpp"
#include "rip/copy_request.hpp"
#include "rip/copy_verdict.hpp"
#include "rip/output_path.hpp"
#include "rip/track_checksums.hpp"
#include "rip/track_files.hpp"

namespace kestrune::rip {

// What the last copy of this run left for later operations: the audio hashes of its image, for
// the disc fingerprint. Empty before the first copy, and once a copy failed after it began reading.
struct CopyRecord {
  std::optional<identity::AudioHashes> audio;
};

enum class CopyOutcome {
  Saved,               // the image and its logs are saved
  NothingToCopy,       // the plan holds no sector
  NotOverwritten,      // files of an earlier copy exist and were not to be replaced
  CannotCreate,        // the save's files could not be created: nothing was read
  Failed,              // the engine stopped (abort on error, drive lost, memory) or the save failed
  Cancelled,           // ESC or Ctrl+C while the disc was read
  TrackFilesCancelled  // the image is saved; the per-track files were cancelled while written
};

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::Failed;
  EngineOutcome engine = EngineOutcome::Done;
  std::vector<std::string> files;  // the save's files (written when Saved)
  CopyLog log;                     // the rip log's record: settings, tracks, sectors, verdict
  CopyFacts facts;                 // the sectors and the offset as the screen's verdict weighs them
  VerdictText verdict;             // the screen's verdict (Saved only)
  std::vector<TrackChecksum> checksums;
  // Accurate mode: how each audio track was verified (empty in the other modes).
  std::vector<TrackVerificationRecord> trackVerification;
  CopyRecord record;          // the audio hashes of a saved image
  std::string failedLogPath;  // the rip log kept of a copy not saved ("" when none)
  std::string ending;         // how a copy not saved ended, in the failed log's words
  bool trackFilesWritten = false;
  bool trackFilesFailed = false;
  bool ejected = false;

  bool saved() const { return outcome == CopyOutcome::Saved || outcome == CopyOutcome::TrackFilesCancelled; }
};

// What RunCopy leaves to its caller. Every call has a default that does not ask anyone.
class CopyObserver {
 public:
  virtual ~CopyObserver() = default;
  // Files of the save exist (`existing`), or an earlier copy left files this one does not write
  // (`retired`, removed with the save): true to replace them. Asked only without request.overwrite.
  virtual bool ConfirmOverwrite(const std::vector<std::string>& existing,
                                const std::vector<std::string>& retired);
  // TrackFilesChoice::Ask, once the image is saved: the format, or nullopt for none.
  virtual std::optional<TrackFileFormat> ChooseTrackFiles();
  // The cancel check of the engine; default ui::PollCancel.
  virtual bool CancelRequested();
  // The standard engine was cancelled; called before its progress line ends.
  virtual void StandardReadCancelled();
};

// Every final name a copy of the request would write (its image, logs and failed log), without
// creating any: so that a name that is a link can be refused before the copy begins.
std::vector<std::string> CopyFileNames(const CopyRequest& request);

// The copy of the request. The drive's speed is set first when request.setSpeed.
[[nodiscard]] CopyResult RunCopy(drive::ScsiDrive& drive, disc::DiscToc& toc, const CopyRequest& request,
                                 CopyObserver& observer);

// "Error: Nothing to copy: ..." for a plan without a sector.
void ReportNothingToCopy(const disc::DiscToc& toc);

// What the drive says in its capabilities page of reading the raw P-W subchannel; nullopt when it
// gives no page.
std::optional<bool> DriveReadsRawSubchannel(drive::ScsiDrive& drive);

// Whether the engine reads C2 pointers: for the standard and secure engines the capability
// detection decides (with its lines), burst never does. Sets options.useC2.
void DetectC2Use(drive::ScsiDrive& drive, disc::RipOptions& options, EngineKind kind);

// The automatic read offset: the known-drive table and the detection from the disc, with their
// lines; an estimate is marked so (record.estimate) and left to the caller to apply or not.
// toldNote: a note about the settings file the user has seen already, not shown again.
ReadOffsetRecord AutoReadOffset(drive::ScsiDrive& drive, const std::function<bool()>& cancelled,
                                const std::string& toldNote = "");

// The record of an estimate that is not applied: no correction, the estimate named in the log.
void DeclineEstimate(ReadOffsetRecord& record);

// A speed multiplier as typed: a whole number from 0 to 52, with or without the "x"; nullopt for
// anything else.
std::optional<int32_t> CheckSpeedMultiplier(const std::string& word);

// Sets the drive's read speed for a copy: 0 maximum, otherwise the multiplier.
void SetCopySpeed(drive::ScsiDrive& drive, int32_t multiplier);

}  // namespace kestrune::rip
