// The AccurateRip v1 checksum of one track at every trial read offset, from a single pass over the
// audio around the track.
//
// At offset o the checksum is the sum over the counted frames k of (k + 1) × x(o + k), where x(j)
// is the frame at position j relative to the track's first frame. With P and W the running sums of
// x(j) and of (j + 1) × x(j), that sum is W(o + to) − W(o + from) − o × (P(o + to) − P(o + from))
// (modulo 2^32), so only the running sums at the 2 × (2R + 1) positions around the two ends of the
// counted range need keeping.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrune::identity {

class OffsetChecksums {
 public:
  // trackFrames: stereo frames of the track; maxOffset R: the trials run from -R to +R.
  OffsetChecksums(uint64_t trackFrames, bool firstTrack, bool lastTrack, int32_t maxOffset);

  // The frames the trials need: positions [FirstFrame(), EndFrame()) relative to the track start.
  int64_t FirstFrame() const { return -static_cast<int64_t>(maxOffset_); }
  int64_t EndFrame() const { return static_cast<int64_t>(trackFrames_) + maxOffset_; }

  // Feeds 4-byte frames starting at relative position `at`. Calls must go forward: frames before
  // the end of the previous call's frames or outside the needed range are ignored, and positions
  // never fed count as silence.
  void Add(int64_t at, std::span<const uint8_t> frames);

  // The checksum at every trial offset: result[o + R] for o in [-R, R].
  std::vector<uint32_t> Finish();

 private:
  struct Sums {
    uint32_t plain = 0;     // P
    uint32_t weighted = 0;  // W
  };
  void AdvanceTo(int64_t position);  // records the sums at window positions in [next_, position)
  void Record(int64_t position);

  uint64_t trackFrames_;
  int32_t maxOffset_;
  int64_t from_ = 0;  // counted frame range [from_, to_)
  int64_t to_ = 0;
  int64_t next_;  // next position whose frame has not been added
  Sums sums_;
  std::vector<Sums> atFrom_;  // sums at from_ + o, o in [-R, R]
  std::vector<Sums> atTo_;    // sums at to_ + o
};

}  // namespace kestrune::identity
