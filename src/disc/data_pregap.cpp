#include "disc/data_pregap.hpp"

#include <algorithm>
#include <array>

#include "drive/sector_read.hpp"

namespace kestrune::disc {

namespace {

constexpr std::array<uint8_t, 12> kSync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr size_t kModeByte = 15;

}  // namespace

bool IsRawDataSector(std::span<const uint8_t> raw2352) {
  if (raw2352.size() < kSectorBytes) return false;
  // The header's address is not compared: an image made elsewhere may carry other addresses, and
  // no audio holds the sync pattern by chance.
  const uint8_t mode = raw2352[kModeByte];
  return std::equal(kSync.begin(), kSync.end(), raw2352.begin()) && (mode == 1 || mode == 2);
}

uint32_t FindDataPregapStart(const DataSectorProbe& isData, uint32_t lowest, uint32_t start) {
  if (start == 0 || start <= lowest) return start;
  auto data = [&isData](uint32_t lba) { return isData(lba).value_or(false); };
  if (!data(start - 1)) return start;
  // The data sectors run without a break up to start - 1: probe further back until a sector is
  // no data, then halve the distance between the two.
  uint32_t known = start - 1;  // the lowest sector known to be data
  uint32_t below = 0;          // a sector known to be no data, below `known`
  for (uint32_t step = 1;; step *= 2) {
    if (known - lowest <= step) {
      if (known == lowest || data(lowest)) return lowest;
      below = lowest;
      break;
    }
    const uint32_t probe = known - step;
    if (!data(probe)) {
      below = probe;
      break;
    }
    known = probe;
  }
  while (known - below > 1) {
    const uint32_t middle = below + (known - below) / 2;
    if (data(middle))
      known = middle;
    else
      below = middle;
  }
  return known;
}

uint32_t LocateDataTrackPregap(drive::ScsiDrive& drive, DiscToc& toc, size_t index) {
  if (index == 0 || index >= toc.tracks.size()) return 0;
  TrackEntry& track = toc.tracks[index];
  TrackEntry& previous = toc.tracks[index - 1];
  // The first track of a later session has its pregap after the session gap; the sheet names it
  // with the gap, and a data track after data holds data either way.
  if (!track.data || !previous.audio || previous.session != track.session) return 0;
  drive::SectorRequest raw;
  raw.type = drive::ExpectedType::Any;
  const DataSectorProbe probe = [&drive, &raw](uint32_t lba) -> std::optional<bool> {
    const drive::SectorReadResult read = drive::ReadSector(drive, static_cast<int32_t>(lba), raw);
    if (!read.ok) return std::nullopt;
    return IsRawDataSector(read.Audio());
  };
  // Never the whole audio track before it: that would be a broken disc, not a pregap.
  const uint32_t found = FindDataPregapStart(probe, previous.start + 1, track.start);
  if (found >= track.start) return 0;
  track.pregapStart = found;
  previous.end = std::min(previous.end, found - 1);
  return track.start - found;
}

}  // namespace kestrune::disc
