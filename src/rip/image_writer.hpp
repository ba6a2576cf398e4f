// The disc image: a BIN of raw 2,352-byte sectors, a SUB of the audio sectors' raw P-W
// subchannel, a CUE sheet describing the tracks inside the BIN, and in the separate-pregap mode
// one file per pregap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "disc/disc_toc.hpp"
#include "identity/accuraterip.hpp"

namespace kestrune::rip {

// The files of a save are written under this suffix and renamed to their names once every one of
// them is complete, so a failed save never leaves a short image (nor destroys an earlier one).
inline constexpr std::string_view kPartialSuffix = ".partial";

// "MM:SS:FF" of a frame count; minutes are not wrapped at 60.
std::string FormatMsf(uint32_t frames);

// A CD-TEXT field as it may stand between the quotes of a CUE directive: a double quote becomes
// an apostrophe and every control character a blank, so the field can neither end early nor
// start a line of its own.
std::string CueText(std::string_view text);

// The CUE sheet (lines end in CR LF). fileName is the BIN's name without folder or extension.
std::string BuildCueSheet(const disc::DiscToc& toc, const std::string& fileName,
                          const identity::AccurateRipDiscIds& ids);

// The identifier block printed before saving.
void PrintDiscIdentifiers(const identity::AccurateRipDiscIds& ids);

// Writes base + ".bin", ".sub" (with subchannel), "_trackN_pregap.bin" (separate pregaps) and
// ".cue". False, after a message naming the file, when any of them cannot be created or written
// completely; nothing of that save is then left under the image's names.
[[nodiscard]] bool WriteImage(const disc::DiscToc& toc, const std::string& base);

}  // namespace kestrune::rip
