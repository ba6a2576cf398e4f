// The menu's copy: the questions of the copy workflow (session, speed, subchannel, pregaps, error
// handling, rip mode, read offset, cache defeat, the output path) turned into a copy request, and
// the copy run with the overwrite and per-track files questions asked when the copy needs them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "drive/scsi_drive.hpp"
#include "identity/release_metadata.hpp"
#include "rip/copy_disc.hpp"
#include "rip/output_path.hpp"

namespace kestrune::app {

// True when the image was saved. False when the user went back at a prompt, the extraction failed
// or was cancelled, or the save failed; the disc is ejected only after a successful save. The
// answers are kept in options (the next copy starts from them), what the copy produced in record.
[[nodiscard]] bool CopyDisc(drive::ScsiDrive& drive, disc::DiscToc& toc, disc::RipOptions& options,
                            rip::CopyRecord& record);
// The same with the path checks' view of the system replaced (tests).
// releases: the disc's releases in MusicBrainz; with several the user chooses the one that names the
// files (before the output path), with one it is taken.
[[nodiscard]] bool CopyDisc(drive::ScsiDrive& drive, disc::DiscToc& toc, disc::RipOptions& options,
                            rip::CopyRecord& record, const rip::PathCheckSystem& paths,
                            const std::vector<identity::ReleaseMetadata>& releases = {});

// The speed question: -1 to go back; otherwise the speed is already set and the result is 0 for
// maximum, 1 for 1x, or the custom multiplier. remembered: the answer given last time, offered as
// the default; given (when not null): the menu's answer (1 to 3) as typed now.
int32_t PromptRipSpeed(drive::ScsiDrive& drive, std::optional<int32_t> remembered = std::nullopt,
                       std::optional<int32_t>* given = nullptr);

// The detected read offset in stereo frames (0 when detection fails) and how it was found.
rip::ReadOffsetRecord PromptReadOffset(drive::ScsiDrive& drive);

}  // namespace kestrune::app
