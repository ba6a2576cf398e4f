/*
 * Turns a list of fault entries into the errors, delays and byte damage that one physical read of
 * a sector shows. FirstFailing predicts from the read counts without changing them, while
 * ApplyPhysicalRead advances the count and alters the sector image it is given. Both test a read
 * by the count before it, so a prediction holds only until that sector is read again. Damage is
 * drawn from hashes rather than a running generator, which makes it repeatable.
 */
#include "emu/drive/fault_model.hpp"

#include <algorithm>
#include <bitset>

#include "emu/model/subchannel.hpp"

namespace kestrune::emu {

FaultModel::FaultModel(std::vector<FaultEntry> faults) : faults_(std::move(faults)) {}

bool FaultModel::Affects(int64_t lba) const {
  return std::any_of(faults_.begin(), faults_.end(),
                     [lba](const FaultEntry& f) { return lba >= f.first && lba <= f.last; });
}

uint32_t FaultModel::PhysicalReads(int64_t lba) const {
  const auto it = reads_.find(lba);
  return it == reads_.end() ? 0 : it->second;
}

// Each entry can only move the result down, so entries starting at or beyond the current result
// are skipped.
int64_t FaultModel::FirstFailing(int64_t first, int64_t last, double speedX) const {
  int64_t result = last + 1;
  for (const FaultEntry& f : faults_) {
    if (!Active(f, speedX) || f.last < first || f.first > last || f.first >= result) continue;
    if (f.unreadable) {
      result = std::max(first, f.first);
    } else if (f.failReads > 0 || !f.failOnReads.empty()) {
      for (int64_t lba = std::max(first, f.first); lba <= std::min(last, f.last) && lba < result; ++lba) {
        // The count so far is the zero-based index of the next read. With failReads 2, counts 0
        // and 1 fail and count 2 passes.
        if (PhysicalReads(lba) < f.failReads || FailsOnRead(f, PhysicalReads(lba))) {
          result = lba;
          break;
        }
      }
    }
  }
  return result;
}

void FaultModel::ApplyPhysicalRead(int64_t lba, double speedX, SectorImage& sector) {
  if (!Affects(lba)) return;
  // Counted once per call, before the entries are visited, so they all see the same index. Reads
  // count even when the speed leaves every entry inactive.
  const uint32_t readIndex = reads_[lba]++;
  // Shared by all entries: a second XOR on the same byte could restore its true value.
  std::bitset<2352> used;
  for (size_t e = 0; e < faults_.size(); ++e) {
    const FaultEntry& f = faults_[e];
    if (lba < f.first || lba > f.last) continue;
    // Added before the speed test, so the delay applies at any speed.
    sector.slowMs += f.slowMs;
    if (!Active(f, speedX)) continue;
    if (f.unreadable || readIndex < f.failReads || FailsOnRead(f, readIndex))
      sector.outcome = ReadOutcome::Unreadable;
    // Recovered never hides Unreadable, but a later entry can still turn Recovered into
    // Unreadable.
    if (f.recovered && sector.outcome == ReadOutcome::Good) sector.outcome = ReadOutcome::Recovered;
    // The entry index keeps overlapping entries apart. For entry 3 on read index 2 the second
    // input is 2 * 64 + 3 = 131 if flaky, and 3 on every read if not.
    const uint64_t draw =
        Mix64(Mix64(f.seed, static_cast<uint64_t>(lba)), (f.flaky ? readIndex : 0) * 64 + e);
    auto damage = [&](int count, bool flag, uint64_t stream) {
      uint64_t k = 0;
      // The loop also ends once every byte is used, so an oversized count cannot hang it.
      for (int placed = 0; placed < count && used.count() < used.size(); ++k) {
        const uint64_t r = Mix64(Mix64(draw, stream), k);
        const auto pos = static_cast<size_t>(r % 2352);
        if (used[pos]) continue;
        used[pos] = true;
        // The mask lies in 1 to 255, never 0, so the byte always changes. Position 10 would set
        // bit 0x20 of C2 byte 1.
        sector.data[pos] ^= static_cast<uint8_t>(1 + (r >> 32) % 255);
        if (flag) sector.c2[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
        ++placed;
      }
    };
    damage(f.c2, true, 1);
    damage(f.corrupt, false, 2);
    DamageBurst(f, draw, used, sector);
    if (f.subchannel == SubchannelFault::Zero) {
      sector.sub.fill(0);
    } else if (f.subchannel == SubchannelFault::BadCrc) {
      QFrame q = GetQ(sector.sub);
      q[10] ^= 0x5A;
      q[11] ^= 0xA5;
      PutQ(q, sector.sub);
    }
    // This draw takes the read index even for faults that are not flaky, so random Q errors vary
    // between rereads.
    ApplyQFaults(f, Mix64(Mix64(f.seed, static_cast<uint64_t>(lba)), readIndex * 64 + e), sector);
  }
}

void FaultModel::ApplyQFaults(const FaultEntry& f, uint64_t draw, SectorImage& sector) {
  QFrame q = GetQ(sector.sub);
  if (f.subchannel == SubchannelFault::BadQ && (q[0] & 0x0F) == 1) {
    const auto fromBcd = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    const auto toBcd = [](int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
    // Stays within 1 to 99 and never returns the same valid track: 5 becomes 6, 99 becomes 1.
    q[1] = toBcd(fromBcd(q[1]) % 99 + 1);      // another track
    q[2] = toBcd(fromBcd(q[2]) == 1 ? 2 : 1);  // another index
    SealQFrame(q);
    PutQ(q, sector.sub);
  }
  if (f.qErrorRate > 0.0 && static_cast<double>(Mix64(draw, 3) % 1'000'000) < f.qErrorRate * 1'000'000.0) {
    q = GetQ(sector.sub);
    q[10] ^= 0x3C;
    PutQ(q, sector.sub);
  }
}

bool FaultModel::FailsOnRead(const FaultEntry& f, uint32_t readIndex) {
  // The list counts attempts from 1 and must be sorted ascending for the binary search.
  return std::binary_search(f.failOnReads.begin(), f.failOnReads.end(), readIndex + 1);
}

// The burst starts at the beginning of an 8-byte group chosen by the draw, so a burst of up to 8
// bytes lies in one C2 pointer byte; it never runs past the sector's end. A byte another entry of
// the same sector damaged already keeps that damage (so it still differs from the true byte).
void FaultModel::DamageBurst(const FaultEntry& f, uint64_t draw, std::bitset<2352>& used,
                             SectorImage& sector) {
  if (f.c2Burst <= 0) return;
  const auto length = static_cast<size_t>(std::min(f.c2Burst, static_cast<int>(kSectorBytes)));
  // Counts the group starts that leave room for the burst. Length 20 in 2352 bytes gives 292
  // groups; the last starts at 2328 and ends before 2348.
  const size_t groups = (kSectorBytes - length) / 8 + 1;
  const size_t start = static_cast<size_t>(Mix64(draw, 3) % groups) * 8;
  for (size_t pos = start; pos < start + length; ++pos) {
    if (!used[pos]) sector.data[pos] ^= static_cast<uint8_t>(1 + (Mix64(draw, 4 + pos) >> 32) % 255);
    used[pos] = true;
    // Set even for bytes damaged earlier, so silent corruption inside a burst becomes flagged.
    sector.c2[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
  }
}

}  // namespace kestrune::emu
