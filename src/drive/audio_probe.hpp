// Where the drive's abilities are tried on the disc: audio sectors, taken from the drive's own TOC.
// LBA 0 is no such sector on a disc whose first track is data, and a damaged first sector answers
// nothing about the drive, so several audio sectors are offered, the best guess first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "drive/scsi_drive.hpp"

namespace kestrune::drive {

// At most this many sectors are tried before the drive is said to lack an ability.
inline constexpr size_t kAudioProbeSectors = 4;

// The sectors to try, in order, from a READ TOC format 0 (LBA) answer: the first and the middle
// sector of each audio track, at most kAudioProbeSectors. Empty when the answer holds no audio
// track. Trusts nothing beyond the bytes given and the data length they announce.
std::vector<uint32_t> AudioProbeSectorsOfToc(std::span<const uint8_t> answer);

// The same from the drive's TOC; LBA 0 alone when the drive gives no TOC (no disc: every read
// fails anyway) or one without audio.
std::vector<uint32_t> AudioProbeSectors(ScsiDrive& drive);

}  // namespace kestrune::drive
