// The disc image: a BIN of raw 2,352-byte sectors, a SUB of the audio sectors' raw P-W
// subchannel, a CUE sheet describing the tracks inside the BIN, and in the separate-pregap mode
// one file per pregap. The sectors reach their files while the disc is read (ImageStore); saving
// adds the CUE sheet and gives every file its final name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "identity/accuraterip.hpp"
#include "rip/image_store.hpp"

namespace kestrune::rip {

// "MM:SS:FF" of a frame count; minutes are not wrapped at 60.
std::string FormatMsf(uint32_t frames);

// A CD-TEXT field as it may stand between the quotes of a CUE directive: a double quote becomes
// an apostrophe and every control character a blank, so the field can neither end early nor
// start a line of its own.
std::string CueText(std::string_view text);

// An ISRC goes into a sheet (and a tag) only when it is letters and digits: anything else would
// break the unquoted line.
bool IsWritableIsrc(const std::string& isrc);

// The sheet's CATALOG line when the disc has a valid catalogue number (no line ending); empty
// otherwise.
std::string CueCatalogLine(const disc::DiscToc& toc);

// A track's lines of a CUE sheet up to its indexes: TRACK, then TITLE and PERFORMER from the
// CD-TEXT and ISRC where the track has them (no line ending).
std::vector<std::string> CueTrackLines(const disc::DiscToc& toc, const disc::TrackEntry& track);

// The CUE sheet (lines end in CR LF). fileName is the BIN's name without folder or extension;
// leftOut the planned sectors that are not in the image (ascending).
std::string BuildCueSheet(const disc::DiscToc& toc, const disc::RipOptions& options,
                          const std::vector<uint32_t>& leftOut, const std::string& fileName,
                          const identity::AccurateRipDiscIds& ids);

// The identifier block printed before saving.
void PrintDiscIdentifiers(const identity::AccurateRipDiscIds& ids);

// Prints the identifier block, adds base + ".cue" to the store's files and moves them all to their
// names: ".bin", ".sub" (with subchannel), "_trackN_pregap.bin" (separate pregaps), ".cue". False,
// after a message naming the file, when any of them could not be created or written completely
// (during the copy or now); nothing of that save is then left under the image's names.
[[nodiscard]] bool SaveImage(const disc::DiscToc& toc, ImageStore& store, const std::string& base);

// Prints what went wrong with one of the image's files: the message and the file on one line.
void ReportStoreFailure(const StoreFailure& failure);

}  // namespace kestrune::rip
