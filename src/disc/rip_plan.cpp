/*
 * Turns the table of contents into the sector ranges a copy reads, then maps those ranges to
 * positions in a list that omits some sectors. PlanRip comes first; PlannedTotal,
 * LayOutStoredTracks and StoredSpans work from its result. The last two need the omitted LBAs in
 * ascending order, since they search them by bisection, and both number stored sectors from 0 in
 * plan order.
 */
#include "disc/rip_plan.hpp"

#include <algorithm>

namespace kestrune::disc {

bool TrackTakesPart(const RipOptions& options, const TrackEntry& track) {
  const int32_t session = options.selectedSession;
  return session <= 0 || session == track.session;
}

uint32_t LastSectorOf(const DiscToc& toc, size_t index) {
  const TrackEntry& track = toc.tracks[index];
  if (index + 1 >= toc.tracks.size()) return track.end;
  const TrackEntry& next = toc.tracks[index + 1];
  // The table of contents gives the last track of a session everything up to the next session's
  // first track; the lead-out, lead-in and pregap between them are no part of its audio.
  if (next.session > track.session && next.start >= kSessionGapFrames &&
      next.start - kSessionGapFrames > track.start) {
    // With next.start at 200000 the last sector is 200000 - 11400 - 1 = 188599, unless the track's
    // end is already lower.
    return std::min(track.end, next.start - kSessionGapFrames - 1);
  }
  return track.end;
}

std::vector<PlannedTrack> PlanRip(const DiscToc& toc, const RipOptions& options) {
  const bool skipPregaps = options.pregapMode == PregapMode::Skip;
  std::vector<PlannedTrack> plan;
  for (size_t i = 0; i < toc.tracks.size(); ++i) {
    const TrackEntry& track = toc.tracks[i];
    if (!TrackTakesPart(options, track)) continue;
    // A pregap start past INDEX 01 counts as no pregap, so track.start - first below cannot wrap.
    const uint32_t pregapStart = track.pregapStart <= track.start ? track.pregapStart : track.start;
    const uint32_t first = skipPregaps ? track.start : pregapStart;
    const uint32_t last = LastSectorOf(toc, i);
    if (last < first || last < track.start) continue;
    // The entry points into toc.tracks, so the plan is valid only while that vector lives and is
    // not reallocated.
    plan.push_back(PlannedTrack{i, &track, first, last, track.start - first});
  }
  return plan;
}

std::optional<uint32_t> PlannedTotal(const std::vector<PlannedTrack>& plan) {
  uint32_t total = 0;
  for (const PlannedTrack& planned : plan) {
    const uint32_t count = planned.SectorCount();
    // Tested before adding, because an unsigned sum would wrap silently.
    if (count > UINT32_MAX - total) return std::nullopt;
    total += count;
  }
  return total;
}

namespace {

// Left-out LBAs in [first, last].
uint32_t SkippedWithin(const std::vector<uint32_t>& skipped, uint32_t first, uint32_t last) {
  if (last < first) return 0;
  const auto from = std::lower_bound(skipped.begin(), skipped.end(), first);
  const auto to = std::upper_bound(from, skipped.end(), last);
  return static_cast<uint32_t>(to - from);
}

}  // namespace

std::vector<StoredTrack> LayOutStoredTracks(const std::vector<PlannedTrack>& plan,
                                            const std::vector<uint32_t>& skippedLbas) {
  std::vector<StoredTrack> layout;
  layout.reserve(plan.size());
  size_t index = 0;
  for (const PlannedTrack& planned : plan) {
    StoredTrack stored;
    stored.firstIndex = index;
    stored.sectors = planned.SectorCount() - SkippedWithin(skippedLbas, planned.firstLba, planned.lastLba);
    // Zero is handled apart because start - 1 would wrap for a track at LBA 0.
    stored.pregapSectors =
        planned.pregapSectors == 0
            ? 0
            : planned.pregapSectors - SkippedWithin(skippedLbas, planned.firstLba, planned.track->start - 1);
    index += stored.sectors;
    layout.push_back(stored);
  }
  return layout;
}

// For LBAs 100 to 109 with 103 and 104 left out, the spans are 100 with count 3 at index 0 and 105
// with count 5 at index 3.
std::vector<StoredSpan> StoredSpans(const std::vector<PlannedTrack>& plan,
                                    const std::vector<uint32_t>& skippedLbas) {
  std::vector<StoredSpan> spans;
  size_t index = 0;
  for (size_t p = 0; p < plan.size(); ++p) {
    uint32_t from = plan[p].firstLba;
    const uint32_t last = plan[p].lastLba;
    auto skip = std::lower_bound(skippedLbas.begin(), skippedLbas.end(), from);
    for (;;) {
      const bool hole = skip != skippedLbas.end() && *skip <= last;
      // 64 bits, so that one past UINT32_MAX does not wrap to 0.
      const uint64_t end = hole ? *skip : uint64_t{last} + 1;  // one past the span
      // Nothing lies between two adjacent left-out LBAs, or before one that opens the range.
      if (end > from) {
        const auto count = static_cast<uint32_t>(end - from);
        spans.push_back(StoredSpan{p, index, from, count});
        index += count;
      }
      if (!hole) break;
      if (*skip == last) break;
      from = *skip + 1;
      ++skip;
    }
  }
  return spans;
}

AudioEdges FindAudioEdges(const DiscToc& toc) {
  AudioEdges edges;
  for (const TrackEntry& track : toc.tracks) {
    if (!track.audio) continue;
    if (edges.firstAudioTrack == 0) edges.firstAudioTrack = track.number;
    edges.lastAudioTrack = track.number;
  }
  return edges;
}

}  // namespace kestrune::disc
