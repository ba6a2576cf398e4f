/*
 * Computes a track's checksum at many read offsets in one forward pass by saving running sums near
 * both ends of the counted range. Add feeds frames in ascending order, AdvanceTo fills in the
 * positions that were skipped, and Finish, called once at the end, combines the saved sums.
 */
#include "identity/offset_checksums.hpp"

#include <algorithm>

#include "drive/bytes.hpp"
#include "identity/accuraterip.hpp"

namespace kestrune::identity {

OffsetChecksums::OffsetChecksums(uint64_t trackFrames, bool firstTrack, bool lastTrack, int32_t maxOffset)
    : trackFrames_(trackFrames),
      maxOffset_(std::max(maxOffset, 0)),
      next_(-static_cast<int64_t>(maxOffset_)) {
  const CountedFrames counted = AccurateRipCountedFrames(trackFrames, firstTrack, lastTrack);
  from_ = static_cast<int64_t>(counted.from);
  to_ = static_cast<int64_t>(counted.to);
  const size_t trials = 2 * static_cast<size_t>(maxOffset_) + 1;
  atFrom_.resize(trials);
  atTo_.resize(trials);
}

// Must run before the frame at this position is added, as a saved sum covers the frames before it.
// On short tracks one position can fall into both windows.
void OffsetChecksums::Record(int64_t position) {
  const int64_t r = maxOffset_;
  if (position >= from_ - r && position <= from_ + r)
    atFrom_[static_cast<size_t>(position - (from_ - r))] = sums_;
  if (position >= to_ - r && position <= to_ + r) atTo_[static_cast<size_t>(position - (to_ - r))] = sums_;
}

void OffsetChecksums::AdvanceTo(int64_t position) {
  // Only window positions need visiting; the sums do not change over frames never fed.
  const int64_t r = maxOffset_;
  for (const int64_t centre : {from_, to_}) {
    const int64_t first = std::max(next_, centre - r);
    const int64_t last = std::min(position - 1, centre + r);
    for (int64_t p = first; p <= last; ++p) Record(p);
  }
  next_ = std::max(next_, position);
}

void OffsetChecksums::Add(int64_t at, std::span<const uint8_t> frames) {
  const size_t count = frames.size() / 4;
  int64_t begin = std::max({at, next_, FirstFrame()});
  const int64_t end = std::min(at + static_cast<int64_t>(count), EndFrame());
  if (begin >= end) return;
  AdvanceTo(begin);
  const int64_t r = maxOffset_;
  for (int64_t p = begin; p < end; ++p) {
    if ((p >= from_ - r && p <= from_ + r) || (p >= to_ - r && p <= to_ + r)) Record(p);
    const uint32_t value = drive::GetLe32(frames, static_cast<size_t>(p - at) * 4);
    sums_.plain += value;
    // For positions below -1 the factor wraps, which still gives the right result modulo 2^32.
    sums_.weighted += static_cast<uint32_t>(p + 1) * value;
  }
  next_ = end;
}

std::vector<uint32_t> OffsetChecksums::Finish() {
  // AdvanceTo stops before its argument, and the window around to_ can reach EndFrame() itself,
  // hence the + 1.
  AdvanceTo(EndFrame() + 1);
  std::vector<uint32_t> crcs(atFrom_.size(), 0);
  if (from_ >= to_) return crcs;  // nothing is counted (a track shorter than the skipped frames)
  for (size_t i = 0; i < crcs.size(); ++i) {
    const uint32_t o = static_cast<uint32_t>(static_cast<int64_t>(i) - maxOffset_);
    const Sums& a = atFrom_[i];
    const Sums& b = atTo_[i];
    // With one counted frame x(1) = 5 at o = 1, this is 2 × 5 - 1 × 5 = 5, the weight 1 it should
    // have.
    crcs[i] = (b.weighted - a.weighted) - o * (b.plain - a.plain);
  }
  return crcs;
}

}  // namespace kestrune::identity
