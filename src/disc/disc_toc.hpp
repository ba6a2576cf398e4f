// The disc as the program knows it: tracks with boundaries, pregaps, type and session, the
// lead-out, CD-TEXT and ISRC; and the settings and result of the latest copy run.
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

enum class PregapMode : int32_t { Include = 0, Skip = 1, Separate = 2 };

struct RipOptions {
  int32_t selectedSession = 0;
  bool includeSubchannel = true;
  PregapMode pregapMode = PregapMode::Include;
  bool useC2 = false;
  int32_t readOffset = 0;  // stereo frames; 0 = no correction
  bool cacheDefeat = false;
};

struct SectorTiming {
  double readMs = 0.0;
  int32_t trackNumber = 0;
  uint32_t lba = 0;
};

struct RipImage {
  // One buffer per stored sector in read order: 2352 bytes, or 2448 with raw subchannel.
  std::vector<std::vector<uint8_t>> sectors;
  std::vector<SectorTiming> timings;
  // LBAs the standard engine could not read and left out of `sectors` (ascending): every sector
  // after one of them sits that much earlier in the list than the plan would put it.
  std::vector<uint32_t> skippedLbas;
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

  RipOptions ripOptions;
  RipImage ripImage;
};

}  // namespace kestrune::disc
