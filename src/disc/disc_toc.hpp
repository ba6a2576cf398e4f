// The disc as the program knows it: tracks with boundaries, pregaps, type and session, the
// lead-out, CD-TEXT and ISRC. How it is copied and what a copy produced live with the copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::disc {

inline constexpr uint32_t kSectorBytes = 2352;
inline constexpr uint32_t kSubchannelBytes = 96;
inline constexpr uint32_t kSectorWithSubBytes = kSectorBytes + kSubchannelBytes;
inline constexpr uint32_t kFramesPerSector = 588;  // stereo frames ("samples")
inline constexpr uint32_t kSectorsPerSecond = 75;
inline constexpr uint32_t kSessionGapFrames = 11400;  // lead-out + lead-in between sessions

struct TrackEntry {
  uint32_t number = 0;
  uint32_t start = 0;        // LBA of INDEX 01
  uint32_t end = 0;          // last LBA, inclusive
  uint32_t pregapStart = 0;  // LBA of INDEX 00; == start when there is no pregap
  bool audio = true;
  bool data = false;
  int32_t session = 1;
  std::string isrc;
  bool preEmphasis = false;
};

struct DiscToc {
  std::vector<TrackEntry> tracks;
  int32_t sessionCount = 1;
  int32_t selectedSession = 0;
  uint32_t leadOut = 0;
  std::string albumTitle;
  std::string albumPerformer;
  std::vector<std::string> trackTitles;
  std::vector<std::string> trackPerformers;
  std::string mcn;  // media catalogue number from Q: 13 digits, or empty when the disc has none
};

}  // namespace kestrune::disc
