#include "app/disc_info.hpp"

#include <iomanip>

#include "platform/printable_text.hpp"

namespace kestrune::app {

void PrintDiscInfo(const disc::DiscToc& disc, std::ostream& out) {
  out << "\n=== Disc Info ===\n";
  // CD-TEXT is whatever the disc holds: a control byte in it must not reach the terminal.
  if (!disc.albumTitle.empty()) out << "Album: " << platform::PrintableText(disc.albumTitle) << "\n";
  if (!disc.albumPerformer.empty()) out << "Artist: " << platform::PrintableText(disc.albumPerformer) << "\n";
  out << "Sessions: " << disc.sessionCount << "\n";
  out << "Tracks: " << disc.tracks.size() << "\n";
  for (const disc::TrackEntry& track : disc.tracks) {
    // From INDEX 01 to the track's end: its own pregap is not part of the length.
    const uint32_t frames = track.end >= track.start ? track.end - track.start + 1 : 0;
    const uint32_t seconds = frames / disc::kSectorsPerSecond;
    out << "  Track " << track.number << " [S" << track.session << "]: " << (track.audio ? "Audio" : "Data")
        << " " << seconds / 60 << ":" << std::setw(2) << std::setfill('0') << seconds % 60
        << std::setfill(' ') << " (" << seconds << " seconds)\n";
  }
}

}  // namespace kestrune::app
