// SHA-1 (FIPS 180-4): the digest the MusicBrainz disc identifier is built on.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "identity/block_hash.hpp"

namespace kestrune::identity {

void Sha1Compress(std::array<uint32_t, 5>& state, const uint8_t* block);

// Incremental form, for input that arrives in pieces.
class Sha1 : public BlockHash<5, Sha1Compress> {
 public:
  Sha1();
};
using Sha1Digest = Sha1::Digest;

Sha1Digest Sha1Of(std::span<const uint8_t> bytes);
Sha1Digest Sha1Of(std::string_view text);

}  // namespace kestrune::identity
