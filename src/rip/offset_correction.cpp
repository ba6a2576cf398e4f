#include "rip/offset_correction.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "disc/rip_plan.hpp"
#include "rip/console_out.hpp"

namespace kestrune::rip {

namespace {

constexpr int64_t kSector = disc::kSectorBytes;

// Audio sectors that lie next to each other on the disc and in the sector list.
struct AudioRun {
  size_t firstIndex = 0;  // in the sector list
  size_t sectorCount = 0;
  uint32_t firstLba = 0;
  uint32_t lastLba = 0;
};

std::vector<AudioRun> FindAudioRuns(const disc::DiscToc& toc) {
  std::vector<AudioRun> runs;
  const size_t stored = toc.ripImage.sectors.size();
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc);
  bool extendable = false;
  // A sector left out of the list breaks a run: the samples on either side of it are not
  // neighbours in the list, so the shift must not carry across it.
  for (const disc::StoredSpan& span : disc::StoredSpans(plan, toc.ripImage.skippedLbas)) {
    if (span.firstIndex >= stored) break;
    const size_t count = std::min<size_t>(span.count, stored - span.firstIndex);
    if (plan[span.planIndex].track->audio) {
      if (extendable && runs.back().lastLba + 1 == span.firstLba) {
        runs.back().sectorCount += count;
      } else {
        runs.push_back(AudioRun{span.firstIndex, count, span.firstLba, 0});
      }
      runs.back().lastLba = span.firstLba + static_cast<uint32_t>(count) - 1;
      extendable = count == span.count;
    } else {
      extendable = false;
    }
  }
  return runs;
}

// `bytes` bytes of audio from `sectors` consecutive sectors starting at firstLba; silence where a
// sector cannot be read.
std::vector<uint8_t> ReadEdge(const EdgeSectorReader& readEdge, int64_t firstLba, size_t sectors) {
  std::vector<uint8_t> edge(sectors * disc::kSectorBytes, 0);
  if (!readEdge) return edge;
  for (size_t k = 0; k < sectors; ++k) {
    const int64_t lba = firstLba + static_cast<int64_t>(k);
    if (lba < INT32_MIN || lba > INT32_MAX) continue;
    std::span<uint8_t> audio(edge.data() + k * disc::kSectorBytes, disc::kSectorBytes);
    if (!readEdge(static_cast<int32_t>(lba), audio)) std::fill(audio.begin(), audio.end(), uint8_t{0});
  }
  return edge;
}

// Stream position x of the run: sector x / 2352 of the run, byte x % 2352.
uint8_t* At(std::vector<std::vector<uint8_t>>& sectors, const AudioRun& run, int64_t x) {
  return sectors[run.firstIndex + static_cast<size_t>(x / kSector)].data() + x % kSector;
}

// Positive shift: T[d] = S[d + shift], the bytes past the end from `tail`. Forward, so every
// source byte is read before its place is written.
void ShiftTowardStart(std::vector<std::vector<uint8_t>>& sectors, const AudioRun& run, int64_t shift,
                      const std::vector<uint8_t>& tail) {
  const int64_t length = static_cast<int64_t>(run.sectorCount) * kSector;
  for (int64_t d = 0; d < length;) {
    const int64_t x = d + shift;
    const int64_t room = kSector - d % kSector;
    int64_t piece = 0;
    if (x >= length) {
      piece = std::min(room, length + shift - x);
      std::memcpy(At(sectors, run, d), tail.data() + (x - length), static_cast<size_t>(piece));
    } else {
      piece = std::min(room, kSector - x % kSector);
      std::memmove(At(sectors, run, d), At(sectors, run, x), static_cast<size_t>(piece));
    }
    d += piece;
  }
}

// Negative shift: T[d] = S[d - shift], the bytes before the start from `head` (its last `shift`
// bytes). Backward, for the same reason.
void ShiftTowardEnd(std::vector<std::vector<uint8_t>>& sectors, const AudioRun& run, int64_t shift,
                    const std::vector<uint8_t>& head) {
  const int64_t length = static_cast<int64_t>(run.sectorCount) * kSector;
  const int64_t headStart = static_cast<int64_t>(head.size()) - shift;  // stream position -shift
  for (int64_t end = length; end > 0;) {
    const int64_t room = (end - 1) % kSector + 1;  // bytes of this sector below `end`
    const int64_t sourceEnd = end - shift;
    int64_t piece = 0;
    if (sourceEnd > 0) {
      piece = std::min(room, (sourceEnd - 1) % kSector + 1);
      std::memmove(At(sectors, run, end - piece), At(sectors, run, sourceEnd - piece),
                   static_cast<size_t>(piece));
    } else {
      piece = std::min(room, sourceEnd + shift);
      std::memcpy(At(sectors, run, end - piece), head.data() + headStart + (sourceEnd + shift - piece),
                  static_cast<size_t>(piece));
    }
    end -= piece;
  }
}

}  // namespace

void ApplyReadOffset(disc::DiscToc& toc, const EdgeSectorReader& readEdge) {
  const int32_t offset = toc.ripOptions.readOffset;
  auto& sectors = toc.ripImage.sectors;
  if (offset == 0 || sectors.empty()) return;
  std::cout << "\nApplying offset correction: " << offset << " samples\n";

  const std::vector<AudioRun> runs = FindAudioRuns(toc);
  int64_t audioBytes = 0;
  for (const AudioRun& run : runs) audioBytes += static_cast<int64_t>(run.sectorCount) * kSector;
  const int64_t shift = int64_t{offset} * 4;
  if (std::llabs(shift) >= audioBytes) {
    ErrorStream() << "Warning: Offset too large, skipping correction\n";
    return;
  }
  for (const std::vector<uint8_t>& sector : sectors) {
    if (sector.size() < disc::kSectorBytes) return;  // never produced by the engines
  }

  const size_t edgeSectors = static_cast<size_t>((std::llabs(shift) + kSector - 1) / kSector);
  for (const AudioRun& run : runs) {
    if (shift > 0) {
      std::vector<uint8_t> tail = ReadEdge(readEdge, int64_t{run.lastLba} + 1, edgeSectors);
      tail.resize(static_cast<size_t>(shift));
      ShiftTowardStart(sectors, run, shift, tail);
    } else {
      const std::vector<uint8_t> head =
          ReadEdge(readEdge, int64_t{run.firstLba} - static_cast<int64_t>(edgeSectors), edgeSectors);
      ShiftTowardEnd(sectors, run, -shift, head);
    }
  }
}

}  // namespace kestrune::rip
