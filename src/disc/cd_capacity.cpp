/*
 * Tests the lead-out, then each track in table order, and words the first address above
 * kLastCdLba; 449849 itself passes, 449850 does not.
 */
#include "disc/cd_capacity.hpp"

namespace kestrune::disc {

std::string BeyondCdText(const std::string& what, uint32_t lba) {
  return what + " at LBA " + std::to_string(lba) +
         " lies beyond what a CD can hold (the last address is LBA " + std::to_string(kLastCdLba) +
         ", 99:59:74)";
}

std::string BeyondCdProblem(const DiscToc& toc) {
  if (toc.leadOut > kLastCdLba) return BeyondCdText("the lead-out", toc.leadOut);
  for (const TrackEntry& track : toc.tracks) {
    const std::string name = "track " + std::to_string(track.number);
    // This order decides which LBA is named when several of a track's addresses are too high.
    for (const uint32_t lba : {track.pregapStart, track.start, track.end}) {
      if (lba > kLastCdLba) return BeyondCdText(name, lba);
    }
  }
  return {};
}

}  // namespace kestrune::disc
