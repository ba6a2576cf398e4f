// SHA-256 (FIPS 180-4): the checksum that closes a rip log, so that a log changed after it was
// written shows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::identity {

using Sha256Digest = std::array<uint8_t, 32>;

// Incremental form, for input that arrives in pieces.
class Sha256 {
 public:
  Sha256();
  void Update(std::span<const uint8_t> bytes);
  void Update(std::string_view text);
  Sha256Digest Finish();  // the object must not be updated afterwards

 private:
  void Compress(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> block_{};
  size_t blockFill_ = 0;
  uint64_t totalBytes_ = 0;
};

Sha256Digest Sha256Of(std::span<const uint8_t> bytes);
Sha256Digest Sha256Of(std::string_view text);

// The digest as 64 lowercase hexadecimal digits.
std::string Sha256Hex(const Sha256Digest& digest);

}  // namespace kestrune::identity
