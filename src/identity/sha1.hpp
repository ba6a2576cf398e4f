// SHA-1 (FIPS 180-4): the digest the MusicBrainz disc identifier is built on.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrune::identity {

using Sha1Digest = std::array<uint8_t, 20>;

// Incremental form, for input that arrives in pieces.
class Sha1 {
 public:
  Sha1();
  void Update(std::span<const uint8_t> bytes);
  Sha1Digest Finish();  // the object must not be updated afterwards

 private:
  void Compress(const uint8_t* block);

  std::array<uint32_t, 5> state_;
  std::array<uint8_t, 64> block_{};
  size_t blockFill_ = 0;
  uint64_t totalBytes_ = 0;
};

Sha1Digest Sha1Of(std::span<const uint8_t> bytes);
Sha1Digest Sha1Of(std::string_view text);

}  // namespace kestrune::identity
