/*
 * Counts the sectors of tracks and of the whole disc from the TOC, then turns such counts into
 * text; rounding down to seconds happens only in LengthSeconds, after any summing.
 */
#include "disc/lengths.hpp"

#include <cstdio>

#include "disc/rip_plan.hpp"

namespace kestrune::disc {

uint32_t FirstSectorOf(const DiscToc& toc, size_t index) {
  const TrackEntry& track = toc.tracks[index];
  // Decided by track number, not index: a table that opens with track 5 starts at its pregapStart.
  return track.number == 1 ? 0 : track.pregapStart;
}

uint32_t TrackLengthSectors(const DiscToc& toc, size_t index) {
  const uint32_t last = LastSectorOf(toc, index);
  const uint32_t start = toc.tracks[index].start;
  // Compared first because the unsigned subtraction would wrap; both ends count, so 100 to 174 is
  // 75 sectors.
  return last >= start ? last - start + 1 : 0;
}

uint64_t DiscLengthSectors(const DiscToc& toc) {
  uint64_t sectors = 0;
  for (size_t i = 0; i < toc.tracks.size(); ++i) {
    if (!toc.tracks[i].audio) continue;
    const uint32_t first = FirstSectorOf(toc, i);
    const uint32_t last = LastSectorOf(toc, i);
    if (last >= first) sectors += last - first + 1;
  }
  return sectors;
}

uint64_t LengthSeconds(uint64_t sectors) {
  return sectors / kSectorsPerSecond;
}

std::string FormatMinutesSeconds(uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

std::string FormatLength(uint64_t sectors) {
  return FormatMinutesSeconds(LengthSeconds(sectors));
}

std::string FormatPosition(uint64_t lba) {
  char text[32];
  // 4500 is 60 * 75: LBA 5000 gives 1, 66 % 60 = 6 and 50, "01:06:50".
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(lba / 4500),
                static_cast<unsigned long long>((lba / 75) % 60), static_cast<unsigned long long>(lba % 75));
  return text;
}

}  // namespace kestrune::disc
