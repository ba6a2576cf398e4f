// Which sectors a copy run reads, in which order, and where each track's data lies in the sector
// list. The engines, the checksum pass, the offset correction and the image writer all walk the
// disc the same way; this is that one walk.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "disc/disc_toc.hpp"

namespace kestrune::disc {

enum class PregapMode : int32_t { Include = 0, Skip = 1, Separate = 2 };

// The settings of one copy run, asked by the copy workflow and kept by the shell until the next.
struct RipOptions {
  int32_t selectedSession = 0;  // 0: all sessions
  bool includeSubchannel = true;
  PregapMode pregapMode = PregapMode::Include;
  bool useC2 = false;
  int32_t readOffset = 0;  // stereo frames; 0 = no correction
  bool cacheDefeat = false;
};

struct PlannedTrack {
  size_t tableIndex = 0;  // index in DiscToc::tracks (0 for the first track of the disc)
  const TrackEntry* track = nullptr;
  uint32_t firstLba = 0;       // first sector read: INDEX 01 when pregaps are skipped, else INDEX 00
  uint32_t lastLba = 0;        // last sector read, inclusive (LastSectorOf)
  uint32_t pregapSectors = 0;  // sectors before INDEX 01 that are read (0 when pregaps are skipped)

  uint32_t SectorCount() const { return lastLba - firstLba + 1; }
};

// A track takes part when all sessions are selected (0 or below) or it lies in the selected one.
bool TrackTakesPart(const RipOptions& options, const TrackEntry& track);

// The last sector of a track's audio: its end, except that the last track of a session stops
// before the 11,400 frames of lead-out, lead-in and pregap that separate it from the next session.
uint32_t LastSectorOf(const DiscToc& toc, size_t index);

// The participating tracks in table order. Tracks whose range is empty or reversed (a damaged
// table) are left out rather than read backwards.
std::vector<PlannedTrack> PlanRip(const DiscToc& toc, const RipOptions& options);

// Sectors the plan reads; nullopt when the sum does not fit 32 bits.
std::optional<uint32_t> PlannedTotal(const std::vector<PlannedTrack>& plan);

// Where a planned track's sectors are in the sector list once the sectors left out of it are
// accounted for. The counts are those of the plan less the sectors left out; a list that ends
// early (a run that did not finish) is not taken into account here.
struct StoredTrack {
  size_t firstIndex = 0;       // index of the track's first stored sector
  uint32_t pregapSectors = 0;  // stored sectors before INDEX 01
  uint32_t sectors = 0;        // stored sectors in all, the pregap's included

  uint32_t AfterIndex01() const { return sectors - pregapSectors; }
};
std::vector<StoredTrack> LayOutStoredTracks(const std::vector<PlannedTrack>& plan,
                                            const std::vector<uint32_t>& skippedLbas);

// A stretch of sectors that follow each other both on the disc and in the sector list.
struct StoredSpan {
  size_t planIndex = 0;   // the planned track it belongs to
  size_t firstIndex = 0;  // in the sector list
  uint32_t firstLba = 0;
  uint32_t count = 0;
};
// Every planned track cut at the sectors left out of it, in list order.
std::vector<StoredSpan> StoredSpans(const std::vector<PlannedTrack>& plan,
                                    const std::vector<uint32_t>& skippedLbas);

// The audio track numbers that AccurateRip treats as the disc's first and last track (its track
// checksums leave out the edges of the audio, wherever a data track sits). 0 when there is none.
struct AudioEdges {
  uint32_t firstAudioTrack = 0;
  uint32_t lastAudioTrack = 0;
};
AudioEdges FindAudioEdges(const DiscToc& toc);

}  // namespace kestrune::disc
