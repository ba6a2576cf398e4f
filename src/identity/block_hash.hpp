// What SHA-1 and SHA-256 share (FIPS 180-4): input gathered into 64-byte blocks, the padding (one
// bit, zeros, the message length in bits, big-endian) and the digest written out as the state's
// words, big-endian. Each hash gives its initial state and its compression of one block.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace kestrune::identity {

template <size_t Words>
using BlockCompress = void (*)(std::array<uint32_t, Words>& state, const uint8_t* block);

template <size_t Words, BlockCompress<Words> Compress>
class BlockHash {
 public:
  using Digest = std::array<uint8_t, 4 * Words>;

  explicit BlockHash(const std::array<uint32_t, Words>& initial) : state_(initial) {}

  void Update(std::span<const uint8_t> bytes) {
    totalBytes_ += bytes.size();
    size_t at = 0;
    while (at < bytes.size()) {
      const size_t take = std::min(bytes.size() - at, block_.size() - blockFill_);
      std::memcpy(block_.data() + blockFill_, bytes.data() + at, take);
      blockFill_ += take;
      at += take;
      if (blockFill_ == block_.size()) {
        Compress(state_, block_.data());
        blockFill_ = 0;
      }
    }
  }

  // The object must not be updated afterwards.
  Digest Finish() {
    const uint64_t bitLength = totalBytes_ * 8;
    const uint8_t one = 0x80;
    Update(std::span(&one, 1));
    const uint8_t zero = 0;
    while (blockFill_ != 56) Update(std::span(&zero, 1));
    std::array<uint8_t, 8> length{};
    for (size_t i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bitLength >> (56 - 8 * i));
    Update(length);

    Digest digest{};
    for (size_t i = 0; i < Words; ++i) {
      digest[4 * i] = static_cast<uint8_t>(state_[i] >> 24);
      digest[4 * i + 1] = static_cast<uint8_t>(state_[i] >> 16);
      digest[4 * i + 2] = static_cast<uint8_t>(state_[i] >> 8);
      digest[4 * i + 3] = static_cast<uint8_t>(state_[i]);
    }
    return digest;
  }

 private:
  std::array<uint32_t, Words> state_;
  std::array<uint8_t, 64> block_{};
  size_t blockFill_ = 0;
  uint64_t totalBytes_ = 0;
};

// A block's sixteen big-endian words.
inline std::array<uint32_t, 16> BigEndianWords(const uint8_t* block) {
  std::array<uint32_t, 16> w{};
  for (size_t t = 0; t < 16; ++t) {
    w[t] = (uint32_t{block[4 * t]} << 24) | (uint32_t{block[4 * t + 1]} << 16) |
           (uint32_t{block[4 * t + 2]} << 8) | uint32_t{block[4 * t + 3]};
  }
  return w;
}

}  // namespace kestrune::identity
