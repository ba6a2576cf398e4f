/*
 * Writes the block to the given stream from the disc record alone, without reading the drive; an
 * empty album or performer text leaves its line out.
 */
#include "app/disc_info.hpp"

#include "disc/lengths.hpp"
#include "platform/printable_text.hpp"

namespace kestrune::app {

void PrintDiscInfo(const disc::DiscToc& disc, std::ostream& out) {
  out << "\n=== Disc Info ===\n";
  // CD-TEXT is whatever the disc holds: a control byte in it must not reach the terminal.
  if (!disc.albumTitle.empty()) out << "Album: " << platform::PrintableText(disc.albumTitle) << "\n";
  if (!disc.albumPerformer.empty()) out << "Artist: " << platform::PrintableText(disc.albumPerformer) << "\n";
  out << "Sessions: " << disc.sessionCount << "\n";
  out << "Tracks: " << disc.tracks.size() << "\n";
  for (size_t i = 0; i < disc.tracks.size(); ++i) {
    const disc::TrackEntry& track = disc.tracks[i];
    // Takes the position in the list, not the track number: on a disc whose first track is number
    // 3, that track is still index 0.
    const uint32_t sectors = disc::TrackLengthSectors(disc, i);
    out << "  Track " << track.number << " [S" << track.session << "]: " << (track.audio ? "Audio" : "Data")
        << " " << disc::FormatLength(sectors) << " (" << disc::LengthSeconds(sectors) << " seconds)\n";
  }
}

}  // namespace kestrune::app
