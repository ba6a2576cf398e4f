#include "disc/pregap.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "disc/data_pregap.hpp"
#include "drive/bytes.hpp"
#include "drive/sector_read.hpp"

namespace kestrune::disc {

namespace {

constexpr uint32_t kCoarseStep = 15;
constexpr uint32_t kFineHalfWidth = 15;
constexpr uint32_t kMinRun = 3;  // fewer agreeing index-0 frames are taken for noise
constexpr uint32_t kStepBack = 8;
constexpr uint32_t kSearchWindow = 450;       // six seconds before INDEX 01
constexpr uint32_t kEndProbes = 4;            // sectors before INDEX 01 tried for two readings that tell
constexpr uint32_t kProbeAhead = 3;           // sectors tried at each step of the halving for one that tells
constexpr uint32_t kHiddenBatchSectors = 26;  // sectors per READ CD while looking for hidden audio
constexpr int kAudibleLevel = 100;
constexpr uint16_t kHiddenCheckSpeed = 704;

bool IsHit(const drive::QResult& q, uint32_t track) {
  return q.ok && q.track == static_cast<int32_t>(track) && q.index == 0;
}

bool SessionSelected(const DiscToc& toc, const TrackEntry& t) {
  return toc.selectedSession <= 0 || toc.selectedSession == t.session;
}

}  // namespace

namespace {

// Catalogue and ISRC frames. Once in every 100 sectors Q carries the MCN or an ISRC instead of
// the position, so such a sector on the first frames of a pregap would otherwise move the found
// start forward. Its P flag still tells a pause: a catalogue or ISRC sector with P set whose
// neighbour on the track side (the next sector, towards INDEX 01) is a hit lies inside the pregap
// and counts as a hit. The P flag alone is not enough (it may run a little ahead of INDEX 00 on
// some discs), and a neighbour that is a hit is the same evidence that joins position frames into
// a run. Any other catalogue or ISRC sector neither breaks nor extends a run.

// The voted fine search over [from, to): the first LBA of a run of at least kMinRun index-0 hits.
// A shorter run is dropped at the first other reading (other than a catalogue or ISRC frame);
// once a run is long enough, INDEX 01 of the same track ends the search.
std::optional<uint32_t> FineSearch(const QReader& voted, uint32_t track, uint32_t from, uint32_t to) {
  uint32_t runStart = 0, runLength = 0;
  std::optional<uint32_t> pausedModeFrame;  // the sector just before lba, when it is one with P set
  for (uint32_t lba = from; lba < to; ++lba) {
    const drive::QResult q = voted(static_cast<int32_t>(lba));
    if (q.modeFrame) {
      pausedModeFrame = q.pause ? std::optional<uint32_t>(lba) : std::nullopt;
      continue;
    }
    const std::optional<uint32_t> before = std::exchange(pausedModeFrame, std::nullopt);
    if (IsHit(q, track)) {
      if (runLength == 0) runStart = before.value_or(lba);
      runLength += before ? 2 : 1;
    } else if (runLength > 0 && runLength < kMinRun) {
      runLength = 0;
    } else if (runLength >= kMinRun && q.ok && q.track == static_cast<int32_t>(track) && q.index == 1) {
      break;
    }
  }
  if (runLength >= kMinRun) return runStart;
  return std::nullopt;
}

// The search that reads the whole window: coarse single readings every kCoarseStep frames, a voted
// fine search around the first hit (or over the whole window without one), then the step back. It
// answers where the quick search below cannot be sure.
std::optional<uint32_t> ScanWindowForIndex0(const QReader& single, const QReader& voted, uint32_t track,
                                            uint32_t windowStart, uint32_t start) {
  std::optional<uint32_t> candidate;
  bool anyHit = false;
  // A coarse hit whose neighbourhood does not confirm it was a bad single reading; the coarse
  // search then goes on, so one noisy frame cannot hide the real pregap behind it.
  for (uint32_t lba = windowStart; lba < start && !candidate; lba += kCoarseStep) {
    if (!IsHit(single(static_cast<int32_t>(lba)), track)) continue;
    anyHit = true;
    const uint32_t from = lba > kFineHalfWidth ? lba - kFineHalfWidth : windowStart;
    const uint32_t to = std::min(lba + kFineHalfWidth, start);
    candidate = FineSearch(voted, track, from, to);  // the next coarse reading lies past this window
  }
  if (!anyHit) candidate = FineSearch(voted, track, windowStart, start);
  if (!candidate) return std::nullopt;

  // Step back over index-0 frames the fine search did not see; a catalogue or ISRC frame counts
  // as in the fine search (its track-side neighbour is c when that is the frame just after it).
  uint32_t c = *candidate;
  if (c > windowStart) {
    const uint32_t bound = c > windowStart + kStepBack ? c - kStepBack : windowStart;
    for (uint32_t lba = c; lba-- > bound;) {
      const drive::QResult q = voted(static_cast<int32_t>(lba));
      if (IsHit(q, track) || (q.modeFrame && q.pause && lba + 1 == c)) {
        c = lba;
      } else if (!q.modeFrame) {
        break;
      }
    }
  }
  return c;
}

// What a reading tells the search of `track`'s INDEX 00, which lies between the earlier tracks
// and the track's INDEX 01: the sector is in an earlier track, in the pregap, nothing of where it
// is (a catalogue or ISRC frame, or a sound frame naming a place that cannot lie before INDEX 01:
// a damaged position), or no frame could be read at all.
enum class Side { Before, Pregap, Silent, Failed };

Side SideOf(const drive::QResult& q, uint32_t track) {
  if (q.modeFrame) return Side::Silent;
  if (!q.ok) return Side::Failed;
  if (IsHit(q, track)) return Side::Pregap;
  if (q.track >= 1 && q.track < static_cast<int32_t>(track)) return Side::Before;
  return Side::Silent;
}

bool Tells(Side side) {
  return side == Side::Before || side == Side::Pregap;
}

// The answer of the quick search; not sure when the readings contradict each other or cannot be
// had where they matter, and the whole window must be read.
struct QuickSearch {
  bool sure = false;
  std::optional<uint32_t> found;
};

// The sectors before INDEX 01 tell whether there is a pregap at all; halving with single readings
// finds where the run of index-0 hits that ends the window begins, and voted readings confirm the
// edge: kMinRun hits from it and, below it, a sector of an earlier track (and one more below that).
QuickSearch HalvingSearch(const QReader& single, const QReader& voted, uint32_t track, uint32_t windowStart,
                          uint32_t start) {
  auto side = [track](const QReader& reader, uint32_t lba) {
    return SideOf(reader(static_cast<int32_t>(lba)), track);
  };
  const QuickSearch unsure{};
  const QuickSearch none{true, std::nullopt};

  // 1. The last sectors before INDEX 01, until two readings tell: the first in the pregap is the
  // halving's upper end; two in an earlier track mean no pregap.
  std::optional<uint32_t> knownHit;
  uint32_t earlier = 0;
  for (uint32_t lba = start; lba-- > windowStart && start - lba <= kEndProbes;) {
    const Side s = side(single, lba);
    if (s == Side::Pregap) {
      knownHit = lba;
      break;
    }
    if (s == Side::Before && ++earlier == 2) return none;
  }
  if (!knownHit) return unsure;

  // 2. Halving between the window's start and that hit: lo ends on the first sector judged to be
  // in the pregap. A sector whose reading does not tell is judged by the next one that does; when
  // none of the next few does, as not in the pregap (the first hit is what counts).
  uint32_t lo = windowStart, hi = *knownHit;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    Side s = Side::Failed;
    uint32_t lba = mid;
    for (; lba < mid + kProbeAhead && lba < hi && !Tells(s); ++lba) s = side(single, lba);
    if (!Tells(s) && lba == hi) s = Side::Pregap;
    if (s == Side::Pregap) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }

  // 3. The edge, with voted readings: the first hit from there ...
  uint32_t first = lo;
  for (;; ++first) {
    if (first >= start || first >= lo + kProbeAhead) return unsure;
    const Side s = side(voted, first);
    if (s == Side::Pregap) break;
    if (s != Side::Silent) return unsure;
  }
  // ... begins a run of kMinRun hits (frames that tell nothing neither break nor extend it; a
  // pregap shorter than that is taken for noise, as by the search of the whole window) ...
  uint32_t hits = 1;
  for (uint32_t lba = first + 1; lba < start && hits < kMinRun; ++lba) {
    const Side s = side(voted, lba);
    if (s == Side::Pregap) {
      ++hits;
    } else if (s != Side::Silent) {
      return unsure;
    }
  }
  if (hits < kMinRun) return none;
  // ... and below it, over the frames the halving may have stepped over, lies a sector of an
  // earlier track. A catalogue or ISRC frame with P set just before a hit belongs to the pregap.
  uint32_t c = first;
  // One frame that names an earlier track inside the pregap stops the halving and the step back
  // above the pregap's true start; the frames just below it then still show the pregap.
  auto ConfirmBelow = [&](uint32_t earlierSector) {
    for (uint32_t lba = earlierSector; lba-- > windowStart && earlierSector - lba <= kProbeAhead;) {
      const Side s = side(single, lba);
      if (s == Side::Pregap) return unsure;
      if (s == Side::Before) break;
    }
    return QuickSearch{true, c};
  };
  for (uint32_t lba = first; lba-- > windowStart;) {
    if (c - lba > kStepBack) return unsure;
    const drive::QResult q = voted(static_cast<int32_t>(lba));
    const Side s = SideOf(q, track);
    if (s == Side::Before) return ConfirmBelow(lba);
    if (s == Side::Pregap || (q.modeFrame && q.pause && lba + 1 == c)) {
      c = lba;
    } else if (s == Side::Failed) {
      return unsure;  // the pregap may go on below a frame that cannot be read
    }
  }
  return {true, c};  // the pregap fills the window
}

}  // namespace

std::optional<uint32_t> FindIndex0(const QReader& single, const QReader& voted, uint32_t track,
                                   uint32_t windowStart, uint32_t start) {
  if (start <= windowStart) return std::nullopt;
  const QuickSearch quick = HalvingSearch(single, voted, track, windowStart, start);
  if (quick.sure) return quick.found;
  return ScanWindowForIndex0(single, voted, track, windowStart, start);
}

std::string FormatPregap(uint32_t frames) {
  // Minutes, seconds and frames, as CD times are written (two seconds read "00:02:00").
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, (frames / 75) % 60, frames % 75);
  return text;
}

std::string FormatHiddenLength(uint32_t frames) {
  char text[40];
  std::snprintf(text, sizeof text, "%u:%02u.%02u", frames / 4500, (frames / 75) % 60, frames % 75);
  return text;
}

bool SectorIsAudible(std::span<const uint8_t> audio2352) {
  for (size_t i = 0; i + 1 < audio2352.size() && i + 1 < drive::kAudioSectorBytes; i += 2) {
    const int16_t sample = static_cast<int16_t>(drive::GetLe16(audio2352, i));
    if (std::abs(int{sample}) > kAudibleLevel) return true;
  }
  return false;
}

PregapScanResult ScanPregaps(drive::ScsiDrive& d, DiscToc& toc, const PregapObserver& observer,
                             const CancelCheck& cancelled) {
  PregapScanResult result;
  if (toc.tracks.empty()) return result;
  const QReader single = [&d](int32_t lba) { return drive::ReadQSubchannel(d, lba); };
  const QReader voted = [&d](int32_t lba) { return drive::ReadQSubchannelVoted(d, lba); };
  auto report = [&](const PregapLine& line) {
    result.lines.push_back(line);
    if (observer) observer(line);
  };

  TrackEntry& first = toc.tracks.front();
  if (first.audio && SessionSelected(toc, first)) {
    // Everything before track 1's INDEX 01 is its pregap unless Q shows where INDEX 00 begins.
    first.pregapStart = FindIndex0(single, voted, first.number, 0, first.start).value_or(0);
    report({first.number, true, false, first.start - first.pregapStart});
  }

  for (size_t i = 1; i < toc.tracks.size(); ++i) {
    if (CancelRequested(cancelled)) {
      result.outcome = Outcome::Cancelled;
      return result;
    }
    TrackEntry& t = toc.tracks[i];
    if (!SessionSelected(toc, t)) continue;
    if (t.data) {
      report({t.number, false, true, LocateDataTrackPregap(d, toc, i)});
      continue;
    }
    const uint32_t windowStart = t.start > kSearchWindow ? t.start - kSearchWindow : 0;
    uint32_t found = FindIndex0(single, voted, t.number, windowStart, t.start).value_or(t.start);
    TrackEntry& previous = toc.tracks[i - 1];
    // A pregap can never swallow the whole previous track (that would be a broken subchannel).
    found = std::max(found, std::min(previous.start + 1, t.start));
    t.pregapStart = found;
    if (found != 0 && found - 1 < previous.end) previous.end = found - 1;
    report({t.number, false, false, t.start - t.pregapStart});
  }
  return result;
}

HiddenTrackResult DetectHiddenTrack(drive::ScsiDrive& d, DiscToc& toc) {
  HiddenTrackResult result;
  if (toc.tracks.empty() || !toc.tracks.front().audio) return result;
  const uint32_t start = toc.tracks.front().start;
  if (start == 0) return result;

  // Every sector before INDEX 01 is looked at, up to the first audible one: hidden audio may be
  // short, or begin anywhere before the track.
  result.checked = true;
  drive::SetReadSpeed(d, kHiddenCheckSpeed);
  bool audible = false;
  std::vector<uint8_t> batch(size_t{kHiddenBatchSectors} * kSectorBytes);
  for (uint32_t lba = 0; lba < start && !audible;) {
    const uint32_t count = std::min(kHiddenBatchSectors, start - lba);
    const std::span<uint8_t> bytes = std::span(batch).first(size_t{count} * kSectorBytes);
    if (drive::ReadCdSectors(d, static_cast<int32_t>(lba), count, bytes).Succeeded()) {
      for (uint32_t i = 0; i < count && !audible; ++i)
        audible = SectorIsAudible(bytes.subspan(size_t{i} * kSectorBytes, kSectorBytes));
    } else {
      // One by one, so that a sector that cannot be read hides nothing after it.
      for (uint32_t i = 0; i < count && !audible; ++i) {
        const drive::SectorReadResult read = drive::ReadSector(d, static_cast<int32_t>(lba + i), {});
        if (read.ok) audible = SectorIsAudible(read.Audio());
      }
    }
    lba += count;
  }
  drive::SetReadSpeed(d, drive::kMaxReadSpeed);
  if (!audible) return result;

  result.found = true;
  result.frames = start;
  // The copy keeps everything from LBA 0, even where the subchannel placed INDEX 00 later.
  toc.tracks.front().pregapStart = 0;
  return result;
}

}  // namespace kestrune::disc
