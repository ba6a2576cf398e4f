/*
 * Tracks one window of buffered sectors and the copies of damaged sectors, which repeat the same
 * bytes until a new window or Clear drops them.
 */
#include "emu/drive/cache_model.hpp"

#include <iterator>

#include "emu/drive/timing_model.hpp"

namespace kestrune::emu {

void CacheModel::StartReadAhead(int64_t first, int64_t last, double speedX, uint64_t startNs) {
  if (valid_) {
    std::erase_if(copies_, [&](const auto& kept) { return kept.first < first || kept.first > last; });
  } else {
    copies_.clear();
  }
  valid_ = true;
  first_ = first;
  last_ = last;
  speedX_ = speedX;
  startNs_ = startNs;
}

// Ask only for sectors Holds accepts: an lba before first_ would wrap in the cast.
uint64_t CacheModel::ReadyNs(int64_t lba) const {
  return startNs_ + static_cast<uint64_t>(lba - first_) * TimingModel::SectorNs(speedX_);
}

const SectorImage* CacheModel::Copy(int64_t lba) const {
  const auto it = copies_.find(lba);
  return it == copies_.end() ? nullptr : &it->second;
}

const SectorImage& CacheModel::Keep(int64_t lba, const SectorImage& image) {
  return copies_.insert_or_assign(lba, image).first->second;
}

void CacheModel::NoteSeek(int64_t target) {
  const int64_t n = sectors_;
  // With a window of 100 to 200 and 50 sectors, target 50 keeps it and 49 empties it.
  if (valid_ && (target < first_ - n || target > last_ + n)) Clear();
}

void CacheModel::Clear() {
  valid_ = false;
  copies_.clear();
}

}  // namespace kestrune::emu
