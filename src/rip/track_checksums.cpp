#include "rip/track_checksums.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <memory>

#include "drive/bytes.hpp"
#include "identity/accuraterip_verify.hpp"
#include "platform/number_text.hpp"

namespace kestrune::rip {

namespace {

using platform::Hex8;

constexpr size_t kWindowSectors = 64;

}  // namespace

void Crc32::Add(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  value_ = static_cast<uint32_t>(crc32_z(value_, bytes.data(), bytes.size()));
}

bool WalkStoredAudio(ImageStore& store, const StoredAudioVisitor& visitor) {
  const std::vector<disc::PlannedTrack>& plan = store.Plan();
  const std::vector<disc::StoredTrack> layout = disc::LayOutStoredTracks(plan, store.LeftOut());
  std::vector<uint8_t> window(kWindowSectors * disc::kSectorBytes);
  for (size_t p = 0; p < plan.size(); ++p) {
    if (!plan[p].track->audio) continue;
    if (visitor.begin) visitor.begin(p, layout[p]);
    const size_t first = layout[p].firstIndex;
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
  const std::vector<identity::AccurateRipTrack> ranges = identity::AccurateRipTracks(toc);
  const std::vector<disc::PlannedTrack>& plan = store.Plan();
  const std::vector<disc::StoredSpan> spans = disc::StoredSpans(plan, store.LeftOut());

  // One entry per planned audio track, in disc order: its figures and the sums of its range.
  struct Summed {
    size_t planIndex = 0;
    TrackChecksum checksum;
    identity::AccurateRipAccumulator sums;
    Crc32 crc32;
    uint32_t held = 0;  // sectors of the range that the image holds
  };
  std::vector<Summed> tracks;
  for (size_t p = 0; p < plan.size(); ++p) {
    const disc::TrackEntry& track = *plan[p].track;
    if (!track.audio) continue;
    identity::AccurateRipTrack range{0, track.number, track.start, track.start};
    for (const identity::AccurateRipTrack& r : ranges) {
      if (r.number == track.number && r.start == track.start) range = r;
    }
    TrackChecksum checksum;
    checksum.trackNumber = track.number;
    checksum.firstLba = plan[p].firstLba;
    checksum.lastLba = plan[p].lastLba;
    checksum.accurateRip = range;
    tracks.push_back(
        Summed{p, checksum,
               identity::AccurateRipAccumulator(uint64_t{range.Sectors()} * disc::kFramesPerSector,
                                                range.position == 1, range.position == ranges.size()),
               Crc32{}, 0});
  }

  ImageSums sums;
  identity::AudioHasher hasher;
  size_t current = 0;  // the entry of the track being walked
  size_t span = 0;     // the stored span of the sector being walked
  size_t summing = 0;  // the first entry whose range may still hold the sector
  StoredAudioVisitor visitor;
  visitor.begin = [&](size_t p, const disc::StoredTrack& layout) {
    hasher.BeginTrack(layout.sectors);
    while (current < tracks.size() && tracks[current].planIndex != p) ++current;
  };
  visitor.sector = [&](size_t index, size_t, std::span<const uint8_t> audio) {
    hasher.AddSector(audio, index);
    if (current < tracks.size()) tracks[current].crc32.Add(audio);
    // The sector's LBA: the walk goes forward through the image, so through the spans.
    while (span < spans.size() && index >= spans[span].firstIndex + spans[span].count) ++span;
    if (span >= spans.size() || index < spans[span].firstIndex) return;
    const uint32_t lba = spans[span].firstLba + static_cast<uint32_t>(index - spans[span].firstIndex);
    while (summing < tracks.size() && tracks[summing].checksum.accurateRip.end <= lba) ++summing;
    if (summing >= tracks.size() || lba < tracks[summing].checksum.accurateRip.start) return;
    Summed& track = tracks[summing];
    track.sums.AddAt(uint64_t{lba - track.checksum.accurateRip.start} * disc::kFramesPerSector, audio);
    ++track.held;
  };
  if (!WalkStoredAudio(store, visitor)) return std::nullopt;
  for (Summed& track : tracks) {
    track.checksum.crc = track.sums.V1();
    track.checksum.crcV2 = track.sums.V2();
    track.checksum.crc32 = track.crc32.Value();
    track.checksum.missingSectors = track.checksum.accurateRip.Sectors() - track.held;
    sums.checksums.push_back(track.checksum);
  }
  sums.audio = hasher.Hashes();
  return sums;
}

std::string ChecksumText(const TrackChecksum& checksum, bool withRanges) {
  auto range = [](uint32_t first, uint32_t end) {
    return " over LBA " + std::to_string(first) + "-" + std::to_string(end > first ? end - 1 : first);
  };
  std::string text = "AccurateRip v1 " + Hex8(checksum.crc) + ", v2 " + Hex8(checksum.crcV2);
  if (withRanges) {
    text += range(checksum.accurateRip.start, checksum.accurateRip.end);
    if (checksum.missingSectors > 0) {
      text += " (" + std::to_string(checksum.missingSectors) +
              (checksum.missingSectors == 1 ? " sector" : " sectors") +
              " of it not in the image, counted as silence)";
    }
    text += ";";
  } else {
    text += ",";
  }
  text += " CRC32 " + Hex8(checksum.crc32);
  if (withRanges) {
    text += range(checksum.firstLba, checksum.lastLba + 1);
  } else if (checksum.missingSectors > 0) {
    text += " (" + std::to_string(checksum.missingSectors) +
            (checksum.missingSectors == 1 ? " sector" : " sectors") +
            " of its AccurateRip range not in the image, counted as silence)";
  }
  return text;
}

void PrintTrackChecksums(const std::vector<TrackChecksum>& checksums) {
  std::cout << "\n=== Track Checksums ===\n";
  for (const TrackChecksum& checksum : checksums) {
    char number[16];
    std::snprintf(number, sizeof number, "Track %2u: ", checksum.trackNumber);
    std::cout << number << ChecksumText(checksum, false) << "\n";
  }
}

}  // namespace kestrune::rip
