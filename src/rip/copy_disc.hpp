// The main job: copy an audio CD to a BIN/CUE/SUB image. Asks the session, speed, subchannel,
// pregap, error handling, rip mode, read offset and cache defeat, then the output path; reads the
// disc with the chosen engine, corrects the read offset, prints the AccurateRip checksums, saves
// the image and its logs, and ejects the disc.
#pragma once

#include <cstdint>
#include <optional>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "drive/scsi_drive.hpp"
#include "identity/fingerprint.hpp"
#include "rip/copy_log.hpp"
#include "rip/output_path.hpp"

namespace kestrune::rip {

// What the last copy of this run left for later operations: the audio hashes of its image, for
// the disc fingerprint. Empty before the first copy, and once a copy failed after it began reading.
struct CopyRecord {
  std::optional<identity::AudioHashes> audio;
};

// True when the image was saved. False when the user went back at a prompt, the extraction failed
// or was cancelled, or the save failed; the disc is ejected only after a successful save. The
// answers are kept in options (the next copy starts from them), what the copy produced in record.
[[nodiscard]] bool CopyDisc(drive::ScsiDrive& drive, disc::DiscToc& toc, disc::RipOptions& options,
                            CopyRecord& record);
// The same with the path checks' view of the system replaced (tests).
[[nodiscard]] bool CopyDisc(drive::ScsiDrive& drive, disc::DiscToc& toc, disc::RipOptions& options,
                            CopyRecord& record, const PathCheckSystem& paths);

// The speed question: -1 to go back; otherwise the speed is already set and the result is 0 for
// maximum, 1 for 1x, or the custom multiplier.
int32_t PromptRipSpeed(drive::ScsiDrive& drive);

// The detected read offset in stereo frames (0 when detection fails) and how it was found.
ReadOffsetRecord PromptReadOffset(drive::ScsiDrive& drive);

// The custom multiplier typed at the speed question: its multiplier when it is a whole number from 0 (back)
// to 52, with or without the "x"; nullopt for anything else, which the question then refuses and asks again.
std::optional<int32_t> CheckSpeedMultiplier(const std::string& word);

}  // namespace kestrune::rip
