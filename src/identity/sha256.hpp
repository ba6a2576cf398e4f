// SHA-256 (FIPS 180-4): the checksum that closes a rip log, so that a log changed after it was
// written shows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "identity/block_hash.hpp"

namespace kestrune::identity {

void Sha256Compress(std::array<uint32_t, 8>& state, const uint8_t* block);

// Incremental form, for input that arrives in pieces.
class Sha256 : public BlockHash<8, Sha256Compress> {
 public:
  Sha256();
  using BlockHash::Update;
  void Update(std::string_view text);
};
using Sha256Digest = Sha256::Digest;

Sha256Digest Sha256Of(std::span<const uint8_t> bytes);
Sha256Digest Sha256Of(std::string_view text);

// The digest as 64 lowercase hexadecimal digits.
std::string Sha256Hex(const Sha256Digest& digest);

}  // namespace kestrune::identity
