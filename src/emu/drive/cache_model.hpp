// The drive's read cache: after a physical read the drive keeps the sector and reads ahead up to
// `sectors` following ones; a read of a sector in that window is served from the buffer without
// touching the disc. Sectors under a fault keep the copy their first read gave, so a flaky sector
// looks stable until the cache is defeated, exactly as on a real drive. A seek or read farther
// than `sectors` from the window empties it.
#pragma once

#include <cstdint>
#include <map>

#include "emu/drive/fault_model.hpp"

namespace kestrune::emu {

class CacheModel {
 public:
  explicit CacheModel(uint32_t sectors) : sectors_(sectors) {}

  uint32_t Sectors() const { return sectors_; }
  bool Holds(int64_t lba) const { return sectors_ > 0 && valid_ && lba >= first_ && lba <= last_; }

  // A physical read of `first` at speedX starts a read-ahead through `last`; the read sector is in
  // the buffer at startNs and each following one a sector time later. Kept copies inside the new
  // window stay, the others go.
  void StartReadAhead(int64_t first, int64_t last, double speedX, uint64_t startNs);
  // When a sector of the window has arrived in the buffer.
  uint64_t ReadyNs(int64_t lba) const;
  // The speed of the read that started the read-ahead (sectors read ahead were read at it).
  double SpeedX() const { return speedX_; }

  // The delivered copy of a sector under a fault, kept in the buffer; nullptr when there is none.
  const SectorImage* Copy(int64_t lba) const;
  const SectorImage& Keep(int64_t lba, const SectorImage& image);

  // The head moves to target: a target more than `sectors` away from the window empties it.
  void NoteSeek(int64_t target);
  void Clear();

 private:
  uint32_t sectors_;
  bool valid_ = false;
  int64_t first_ = 0;
  int64_t last_ = -1;
  uint64_t startNs_ = 0;
  double speedX_ = 0;
  std::map<int64_t, SectorImage> copies_;
};

}  // namespace kestrune::emu
