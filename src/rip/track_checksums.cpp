/*
 * Sums up the saved audio in one pass over the image: two AccurateRip checksums and a CRC-32 per
 * track, plus the audio hashes. WalkStoredAudio loads the audio tracks in windows and hands each
 * sector to a visitor; ComputeImageSums supplies callbacks that share the current track's
 * accumulators. A track is finished when the next one begins or after the walk, so the callbacks
 * rely on plan order.
 */
#include "rip/track_checksums.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <memory>

#include "drive/bytes.hpp"

namespace kestrune::rip {

namespace {

constexpr size_t kWindowSectors = 64;

// Each entry is the effect of eight reflected bit steps on one byte value. For n = 128, seven
// shifts leave 1 and the eighth gives 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

}  // namespace

void Crc32::Add(std::span<const uint8_t> bytes) {
  uint32_t c = state_;
  for (const uint8_t byte : bytes) c = kCrc32Table[(c ^ byte) & 0xFF] ^ (c >> 8);
  state_ = c;
}

TrackCrcAccumulator::TrackCrcAccumulator(uint64_t trackFrames, bool firstTrack, bool lastTrack)
    : counted_(identity::AccurateRipCountedFrames(trackFrames, firstTrack, lastTrack)) {}

void TrackCrcAccumulator::Add(std::span<const uint8_t> audio) {
  const uint64_t frames = audio.size() / 4;
  const uint64_t first = position_;
  position_ += frames;
  // Only the frames of the chunk inside the counted range enter the sum; within it the loop has
  // no branch, so it runs as wide as the processor allows.
  const uint64_t from = std::max(first, counted_.from);
  // A chunk wholly outside the counted range gives from >= to and adds nothing, yet position_ has
  // still moved on, so later frames keep their place in the track.
  const uint64_t to = std::min(position_, counted_.to);
  uint32_t crc = crc_;
  uint32_t crcV2 = crcV2_;
  const uint8_t* data = audio.data();
  for (uint64_t p = from; p < to; ++p) {
    const uint8_t* frame = data + (p - first) * 4;
    const uint32_t sample = uint32_t{frame[0]} | (uint32_t{frame[1]} << 8) | (uint32_t{frame[2]} << 16) |
                            (uint32_t{frame[3]} << 24);
    // The multiplier is the frame's one-based place in the track. v1 adds the low half of the
    // product, v2 both halves: sample 0x80000000 times 2 is 0x100000000, which adds 0 to v1 and 1
    // to v2.
    const uint64_t product = uint64_t{static_cast<uint32_t>(p + 1)} * sample;
    crc += static_cast<uint32_t>(product);
    crcV2 += static_cast<uint32_t>(product) + static_cast<uint32_t>(product >> 32);
  }
  crc_ = crc;
  crcV2_ = crcV2;
}

bool WalkStoredAudio(ImageStore& store, const StoredAudioVisitor& visitor) {
  const std::vector<disc::PlannedTrack>& plan = store.Plan();
  const std::vector<disc::StoredTrack> layout = disc::LayOutStoredTracks(plan, store.LeftOut());
  std::vector<uint8_t> window(kWindowSectors * disc::kSectorBytes);
  for (size_t p = 0; p < plan.size(); ++p) {
    if (!plan[p].track->audio) continue;
    if (visitor.begin) visitor.begin(p, layout[p]);
    const size_t first = layout[p].firstIndex;
    // A copy that ended early may hold fewer sectors than the layout; a track past the stored end
    // still gets begin, but no sector calls.
    const size_t end = std::min<size_t>(first + layout[p].sectors, store.Stored());
    for (size_t at = first; at < end;) {
      const size_t count = std::min(kWindowSectors, end - at);
      if (!store.ReadAudio(at, count, window)) return false;
      for (size_t k = 0; k < count; ++k) {
        visitor.sector(at + k, at + k - first,
                       std::span<const uint8_t>(window).subspan(k * disc::kSectorBytes, disc::kSectorBytes));
      }
      at += count;
    }
  }
  return true;
}

std::optional<ImageSums> ComputeImageSums(const disc::DiscToc& toc, ImageStore& store) {
  const disc::AudioEdges edges = disc::FindAudioEdges(toc);
  // The database's own view of where each track ends (a session's last track stops before the
  // lead-out and lead-in that follow it).
  const std::vector<identity::AccurateRipTrack> databaseTracks = identity::AccurateRipTracks(toc);
  const std::vector<disc::PlannedTrack>& plan = store.Plan();
  ImageSums sums;
  identity::AudioHasher hasher;
  std::optional<TrackCrcAccumulator> crc;
  Crc32 crc32;
  size_t pregap = 0;
  size_t counted = 0;  // sectors of the track after its pregap that enter the checksum
  auto finishTrack = [&](size_t p) {
    if (crc)
      sums.checksums.push_back(TrackChecksum{plan[p].track->number, crc->Crc(), crc->CrcV2(), crc32.Value()});
  };
  // plan.size() means that no track is open yet, so the first begin has nothing to finish.
  size_t current = plan.size();
  StoredAudioVisitor visitor;
  visitor.begin = [&](size_t p, const disc::StoredTrack& layout) {
    if (current < plan.size()) finishTrack(current);
    current = p;
    const disc::TrackEntry& track = *plan[p].track;
    hasher.BeginTrack(layout.sectors);
    crc32 = Crc32{};
    pregap = layout.pregapSectors;
    // Each track's own sectors: one left out of an earlier track does not shift this one; a list
    // that ends early shortens the last tracks.
    const size_t available =
        store.Stored() > layout.firstIndex + pregap ? store.Stored() - layout.firstIndex - pregap : 0;
    // The count must be final before the accumulator is created, since its counted range is fixed
    // from the track length.
    counted = std::min<size_t>(layout.AfterIndex01(), available);
    for (const identity::AccurateRipTrack& known : databaseTracks) {
      if (known.number == track.number && known.start == track.start)
        counted = std::min<size_t>(counted, known.Sectors());
    }
    crc.emplace(uint64_t{counted} * disc::kFramesPerSector, track.number == edges.firstAudioTrack,
                track.number == edges.lastAudioTrack);
  };
  visitor.sector = [&](size_t index, size_t k, std::span<const uint8_t> audio) {
    hasher.AddSector(audio, index);
    crc32.Add(audio);
    // The first test keeps the unsigned subtraction from wrapping. With a pregap of 150 and 1,000
    // counted sectors, k from 150 to 1149 enters the AccurateRip sums, while the hasher and the
    // CRC-32 take every sector.
    if (k >= pregap && k - pregap < counted) crc->Add(audio);
  };
  if (!WalkStoredAudio(store, visitor)) return std::nullopt;
  // No further begin follows the last track, so it is closed here.
  if (current < plan.size()) finishTrack(current);
  sums.audio = hasher.Hashes();
  return sums;
}

void PrintTrackChecksums(const std::vector<TrackChecksum>& checksums) {
  std::cout << "\n=== AccurateRip CRC Verification ===\n";
  for (const TrackChecksum& checksum : checksums) {
    char line[64];
    std::snprintf(line, sizeof line, "Track %2u: CRC = %08x\n", checksum.trackNumber, checksum.crc);
    std::cout << line;
  }
}

}  // namespace kestrune::rip
