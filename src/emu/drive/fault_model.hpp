// Damage of a virtual disc, per LBA range, applied to what one physical read of a sector delivers.
//
// Random choices (which bytes are damaged, and how) come from the entry's seed mixed with the LBA
// and, for flaky sectors, the index of this physical read of that sector, so the outcome of one
// read never changes because an unrelated read was added. Damage that is not flaky is the same on
// every read. Damaged bytes always differ from the true ones.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "emu/model/disc_model.hpp"

namespace kestrune::emu {

enum class ReadOutcome : uint8_t { Good, Recovered, Unreadable };

// One sector as the drive delivers it: main channel (after the read offset), the C2 pointers
// (one bit per byte, most significant bit first) and the raw subchannel.
struct SectorImage {
  ReadOutcome outcome = ReadOutcome::Good;
  std::array<uint8_t, kSectorBytes> data{};
  std::array<uint8_t, kC2PointerBytes> c2{};
  std::array<uint8_t, kSubchannelBytes> sub{};
  uint32_t slowMs = 0;
};

class FaultModel {
 public:
  explicit FaultModel(std::vector<FaultEntry> faults);

  bool Affects(int64_t lba) const;
  // The first LBA in [first, last] whose next physical read at this speed would fail, or last + 1
  // (read-ahead stops before such a sector).
  int64_t FirstFailing(int64_t first, int64_t last, double speedX) const;
  // Applies the entries covering lba to one physical read of it and counts the read.
  void ApplyPhysicalRead(int64_t lba, double speedX, SectorImage& sector);
  uint32_t PhysicalReads(int64_t lba) const;

 private:
  // Scan faults: a contiguous burst of damaged bytes, and reads that fail only on given attempts.
  static bool FailsOnRead(const FaultEntry& f, uint32_t readIndex);
  static void DamageBurst(const FaultEntry& f, uint64_t draw, std::bitset<2352>& used, SectorImage& sector);
  bool Active(const FaultEntry& f, double speedX) const {
    return (f.aboveSpeed <= 0.0 || speedX > f.aboveSpeed) && (f.belowSpeed <= 0.0 || speedX < f.belowSpeed);
  }

  // Q faults of one read: a frame of the wrong track and index (sealed with a good CRC, as a
  // damaged disc can give), and the broken CRCs of a flaky subchannel.
  static void ApplyQFaults(const FaultEntry& f, uint64_t draw, SectorImage& sector);

  std::vector<FaultEntry> faults_;
  std::unordered_map<int64_t, uint32_t> reads_;  // physical reads so far, for LBAs under a fault
};

}  // namespace kestrune::emu
