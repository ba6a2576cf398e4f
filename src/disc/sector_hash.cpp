/*
 * Computes 32-bit FNV-1a hashes of sectors, singly or several side by side. SectorHashes uses the
 * interleaved HashLanes for groups of full-length sectors and SectorHash for the rest; both give
 * the same value for the same bytes.
 */
#include "disc/sector_hash.hpp"

#include <algorithm>
#include <array>

namespace kestrune::disc {

namespace {

// Each lane depends only on its own bytes, so lanes can advance together; every pointer needs
// kSectorHashBytes readable bytes.
template <size_t kLanes>
void HashLanes(const uint8_t* const* data, uint32_t* out) {
  std::array<uint32_t, kLanes> h;
  h.fill(kFnvOffsetBasis);
  for (size_t i = 0; i < kSectorHashBytes; ++i) {
    for (size_t lane = 0; lane < kLanes; ++lane) h[lane] = (h[lane] ^ data[lane][i]) * kFnvPrime;
  }
  std::copy(h.begin(), h.end(), out);
}

}  // namespace

uint32_t SectorHash(std::span<const uint8_t> sector) {
  uint32_t hash = kFnvOffsetBasis;
  // A shorter sector is hashed over the bytes it has; an empty one yields kFnvOffsetBasis.
  const size_t bytes = std::min<size_t>(sector.size(), kSectorHashBytes);
  for (size_t i = 0; i < bytes; ++i) {
    hash ^= sector[i];
    hash *= kFnvPrime;
  }
  return hash;
}

void SectorHashes(std::span<const std::span<const uint8_t>> sectors, std::span<uint32_t> out) {
  size_t at = 0;
  while (at < sectors.size() && at < out.size()) {
    const size_t n = std::min({kSectorHashBatch, sectors.size() - at, out.size() - at});
    std::array<const uint8_t*, kSectorHashBatch> data{};
    bool whole = true;
    for (size_t k = 0; k < n; ++k) {
      data[k] = sectors[at + k].data();
      whole = whole && sectors[at + k].size() >= kSectorHashBytes;
    }
    // One short sector sends its whole batch through SectorHash, which bounds the length.
    if (whole && n == kSectorHashBatch) {
      HashLanes<kSectorHashBatch>(data.data(), out.data() + at);
    } else if (whole && n >= 4) {
      HashLanes<4>(data.data(), out.data() + at);
      for (size_t k = 4; k < n; ++k) out[at + k] = SectorHash(sectors[at + k]);
    } else {
      for (size_t k = 0; k < n; ++k) out[at + k] = SectorHash(sectors[at + k]);
    }
    at += n;
  }
}

}  // namespace kestrune::disc
