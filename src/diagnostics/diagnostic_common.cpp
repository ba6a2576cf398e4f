/*
 * Turns a disc's table of contents into the audio ranges that tests sample, and supplies the
 * scoped read speed and number formats they share. AudioRanges comes first; TotalSectors and
 * TrackOf work on the list it returns.
 */
#include "diagnostics/diagnostic_common.hpp"

#include <cstdio>

#include "disc/rip_plan.hpp"

namespace kestrune::diagnostics {

std::vector<AudioRange> AudioRanges(const disc::DiscToc& toc) {
  std::vector<AudioRange> ranges;
  for (size_t i = 0; i < toc.tracks.size(); ++i) {
    const disc::TrackEntry& track = toc.tracks[i];
    if (!track.audio) continue;
    // Track 1 starts at 0 whatever its pregapStart says; the range still keeps that value, and
    // InPregap goes by it.
    const uint32_t first = track.number == 1 ? 0 : track.pregapStart;
    const uint32_t last = disc::LastSectorOf(toc, i);
    // Length() is unsigned: a range from 10 to 8 would count 4294967295 sectors and swamp
    // TotalSectors.
    if (last < first) continue;
    ranges.push_back(AudioRange{i, track.number, first, last, track.pregapStart, track.start});
  }
  return ranges;
}

uint64_t TotalSectors(const std::vector<AudioRange>& ranges) {
  uint64_t total = 0;
  for (const AudioRange& r : ranges) total += r.Length();
  return total;
}

uint32_t TrackOf(const std::vector<AudioRange>& ranges, uint32_t lba) {
  for (const AudioRange& r : ranges) {
    if (lba >= r.first && lba <= r.last) return r.number;
  }
  return 0;
}

uint16_t SpeedKBs(int32_t speedX) {
  // The product is compared before it is narrowed to 16 bits, so a large multiple becomes the
  // maximum and does not wrap.
  if (speedX <= 0 || speedX * drive::kKBPerX >= drive::kMaxReadSpeed) return drive::kMaxReadSpeed;
  return static_cast<uint16_t>(speedX * drive::kKBPerX);
}

ScopedReadSpeed::ScopedReadSpeed(drive::ScsiDrive& drive, uint16_t kbPerSecond) : drive_(drive) {
  drive::SetReadSpeed(drive_, kbPerSecond);
}
ScopedReadSpeed::~ScopedReadSpeed() {
  drive::SetReadSpeed(drive_, drive::kMaxReadSpeed);
}
void ScopedReadSpeed::Set(uint16_t kbPerSecond) {
  drive::SetReadSpeed(drive_, kbPerSecond);
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Percent(int64_t count, int64_t total) {
  return Fixed(total > 0 ? static_cast<double>(count) * 100.0 / static_cast<double>(total) : 0.0, 1);
}

const std::string& Rule() {
  static const std::string rule(60, '=');
  return rule;
}

}  // namespace kestrune::diagnostics
