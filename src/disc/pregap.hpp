// Each audio track's INDEX 00 found from the Q subchannel around its start, and audible audio
// hidden before track 1 (in its pregap).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/qsub.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::disc {

// What the search found for one examined track.
struct PregapLine {
  uint32_t track = 0;       // the track's number
  bool firstTrack = false;  // the disc's first track: its pregap may run from the start of the disc
  bool dataTrack = false;   // a data track: Q is not searched, its pregap is told by its sectors
  uint32_t frames = 0;      // pregap length: start - pregapStart
  bool operator==(const PregapLine&) const = default;
};
using PregapObserver = std::function<void(const PregapLine&)>;

struct PregapScanResult {
  Outcome outcome = Outcome::Done;  // Cancelled: stopped between two tracks
  std::vector<PregapLine> lines;    // one per examined track, in table order
};

// Sets pregapStart of track 1 and of each audio track after it (selected session only) and lowers
// the end of the track before each pregap; a data track right after audio of its session gets the
// pregap its data sectors show (LocateDataTrackPregap). The observer hears of each examined track
// as soon as it is done; the cancel check is asked before each track after the first, and a cancel
// leaves the tracks not yet examined as they were. Prints nothing.
PregapScanResult ScanPregaps(drive::ScsiDrive& drive, DiscToc& toc, const PregapObserver& observer = {},
                             const CancelCheck& cancelled = {});

struct HiddenTrackResult {
  bool checked = false;  // track 1 is audio and starts after LBA 0, so the check ran
  bool found = false;    // audible audio before track 1
  uint32_t frames = 0;   // when found: the hidden part's length, from LBA 0 to track 1's INDEX 01
};

// Looks for audible audio in every sector before track 1's INDEX 01; when found, sets track 1's
// pregapStart to 0, so the copy holds all of it. Prints nothing.
HiddenTrackResult DetectHiddenTrack(drive::ScsiDrive& drive, DiscToc& toc);

// ---- The search itself, on any source of Q readings ----

using QReader = std::function<drive::QResult(int32_t lba)>;

// First LBA of INDEX 00 of `track` in [windowStart, start): the first of a run of at least 3
// index-0 hits. The sector before INDEX 01 tells whether there is a pregap at all; where there is,
// halving with single readings finds its start, and voted readings confirm the edge: the run, and
// a sector of an earlier track just below it. Where the readings do not allow that (contradicting
// or unreadable frames), the whole window is read: coarse single reads every 15 frames, a voted
// fine search for the run, then a step back of up to 8 frames. A catalogue or ISRC frame with the
// P flag set just before a hit counts as a hit; other such frames neither break nor extend a run.
// nullopt when there is no candidate.
std::optional<uint32_t> FindIndex0(const QReader& single, const QReader& voted, uint32_t track,
                                   uint32_t windowStart, uint32_t start);

// A sector is audible when any sample's magnitude is above 100.
bool SectorIsAudible(std::span<const uint8_t> audio2352);

// "M:SS.FF" of a length in frames (the hidden-track line).
std::string FormatHiddenLength(uint32_t frames);
// "M:SS" of a pregap (frames / 75 and frames mod 75, as the pregap lines show it).
std::string FormatPregap(uint32_t frames);

}  // namespace kestrune::disc
