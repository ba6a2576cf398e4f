#include "rip/track_checksums.hpp"

#include <cstdio>
#include <iostream>

#include "disc/rip_plan.hpp"
#include "drive/bytes.hpp"
#include "identity/accuraterip.hpp"

namespace kestrune::rip {

TrackCrcAccumulator::TrackCrcAccumulator(uint64_t trackFrames, bool firstTrack, bool lastTrack)
    : counted_(identity::AccurateRipCountedFrames(trackFrames, firstTrack, lastTrack)) {}

void TrackCrcAccumulator::Add(std::span<const uint8_t> audio) {
  for (size_t at = 0; at + 4 <= audio.size(); at += 4, ++position_) {
    if (position_ < counted_.from || position_ >= counted_.to) continue;
    crc_ += static_cast<uint32_t>(position_ + 1) * drive::GetLe32(audio, at);
  }
}

std::vector<TrackChecksum> ComputeTrackChecksums(const disc::DiscToc& toc) {
  const auto& sectors = toc.ripImage.sectors;
  const disc::AudioEdges edges = disc::FindAudioEdges(toc);
  // The database's own view of where each track ends (a session's last track stops before the
  // lead-out and lead-in that follow it).
  const std::vector<identity::AccurateRipTrack> databaseTracks = identity::AccurateRipTracks(toc);
  std::vector<TrackChecksum> checksums;
  size_t i = 0;
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc);
  const std::vector<disc::StoredTrack> layout = disc::LayOutStoredTracks(plan, toc.ripImage.skippedLbas);
  for (size_t p = 0; p < plan.size(); ++p) {
    const disc::PlannedTrack& planned = plan[p];
    const disc::TrackEntry& track = *planned.track;
    // Each track's own sectors: one left out of an earlier track does not shift this one.
    i += std::min<size_t>(layout[p].pregapSectors, sectors.size() - i);
    size_t count = std::min<size_t>(layout[p].AfterIndex01(), sectors.size() - i);
    const size_t trackFirst = i;
    i += count;
    if (!track.audio) continue;
    for (const identity::AccurateRipTrack& known : databaseTracks) {
      if (known.number == track.number && known.start == track.start)
        count = std::min<size_t>(count, known.Sectors());
    }
    TrackCrcAccumulator crc(uint64_t{count} * disc::kFramesPerSector, track.number == edges.firstAudioTrack,
                            track.number == edges.lastAudioTrack);
    for (size_t k = 0; k < count; ++k) {
      const std::vector<uint8_t>& sector = sectors[trackFirst + k];
      crc.Add(std::span<const uint8_t>(sector).first(std::min<size_t>(sector.size(), disc::kSectorBytes)));
    }
    checksums.push_back(TrackChecksum{track.number, crc.Crc()});
  }
  return checksums;
}

void PrintTrackChecksums(const disc::DiscToc& toc) {
  std::cout << "\n=== AccurateRip CRC Verification ===\n";
  for (const TrackChecksum& checksum : ComputeTrackChecksums(toc)) {
    char line[64];
    std::snprintf(line, sizeof line, "Track %2u: CRC = %08x\n", checksum.trackNumber, checksum.crc);
    std::cout << line;
  }
}

}  // namespace kestrune::rip
