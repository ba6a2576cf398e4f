// The 32-bit FNV-1a hash of a sector's 2,352 audio bytes: how logs and reports name a sector's
// content. Comparisons of contents never rest on it (two different contents may share a hash);
// they compare the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrune::disc {

inline constexpr uint32_t kSectorHashBytes = 2352;
// The 32-bit FNV-1a parameters, for every hash of the program that is one.
inline constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
inline constexpr uint32_t kFnvPrime = 0x01000193u;

// FNV-1a over the first 2,352 bytes (fewer when the span is shorter).
uint32_t SectorHash(std::span<const uint8_t> sector);

// The hashes of up to kSectorHashBatch sectors of 2,352 bytes at once: out[i] = SectorHash(sectors[i]).
// FNV-1a is one long chain of dependent steps per sector; several chains side by side keep the
// processor busy, so a batch costs little more than one sector.
inline constexpr size_t kSectorHashBatch = 8;
void SectorHashes(std::span<const std::span<const uint8_t>> sectors, std::span<uint32_t> out);

}  // namespace kestrune::disc
