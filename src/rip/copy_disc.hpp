// The main job: copy an audio CD to a BIN/CUE/SUB image. Asks the session, speed, subchannel,
// pregap, error handling, rip mode, read offset and cache defeat, then the output path; reads the
// disc with the chosen engine, corrects the read offset, prints the AccurateRip checksums, saves
// the image and its logs, and ejects the disc.
#pragma once

#include <cstdint>

#include "disc/disc_toc.hpp"
#include "drive/scsi_drive.hpp"
#include "rip/output_path.hpp"

namespace kestrune::rip {

// True when the image was saved. False when the user went back at a prompt, the extraction failed
// or was cancelled, or the save failed; the disc is ejected only after a successful save.
[[nodiscard]] bool CopyDisc(drive::ScsiDrive& drive, disc::DiscToc& toc);
// The same with the path checks' view of the system replaced (tests).
[[nodiscard]] bool CopyDisc(drive::ScsiDrive& drive, disc::DiscToc& toc, const PathCheckSystem& paths);

// The speed question: -1 to go back; otherwise the speed is already set and the result is 0 for
// maximum, 1 for 1x, or the custom multiplier.
int32_t PromptRipSpeed(drive::ScsiDrive& drive);

// The detected read offset in stereo frames, or 0 when detection fails.
int32_t PromptReadOffset(drive::ScsiDrive& drive);

// The custom multiplier typed at the speed question ("12x" is 12); 8 when it holds no number,
// clamped to 1-52.
int32_t ParseSpeedMultiplier(const std::string& word);

}  // namespace kestrune::rip
