#include "identity/sha1.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestrune::identity {

Sha1::Sha1() : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha1::Compress(const uint8_t* block) {
  std::array<uint32_t, 80> w{};
  for (size_t t = 0; t < 16; ++t) {
    w[t] = (uint32_t{block[4 * t]} << 24) | (uint32_t{block[4 * t + 1]} << 16) |
           (uint32_t{block[4 * t + 2]} << 8) | uint32_t{block[4 * t + 3]};
  }
  for (size_t t = 16; t < 80; ++t) w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (size_t t = 0; t < 80; ++t) {
    uint32_t f = 0;
    uint32_t k = 0;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t temp = std::rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = temp;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void Sha1::Update(std::span<const uint8_t> bytes) {
  totalBytes_ += bytes.size();
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t take = std::min(bytes.size() - at, block_.size() - blockFill_);
    std::memcpy(block_.data() + blockFill_, bytes.data() + at, take);
    blockFill_ += take;
    at += take;
    if (blockFill_ == block_.size()) {
      Compress(block_.data());
      blockFill_ = 0;
    }
  }
}

Sha1Digest Sha1::Finish() {
  const uint64_t bitLength = totalBytes_ * 8;
  const uint8_t one = 0x80;
  Update(std::span(&one, 1));
  const uint8_t zero = 0;
  while (blockFill_ != 56) Update(std::span(&zero, 1));
  std::array<uint8_t, 8> length{};
  for (size_t i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bitLength >> (56 - 8 * i));
  Update(length);

  Sha1Digest digest{};
  for (size_t i = 0; i < 5; ++i) {
    digest[4 * i] = static_cast<uint8_t>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(state_[i]);
  }
  return digest;
}

Sha1Digest Sha1Of(std::span<const uint8_t> bytes) {
  Sha1 sha;
  sha.Update(bytes);
  return sha.Finish();
}

Sha1Digest Sha1Of(std::string_view text) {
  return Sha1Of(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace kestrune::identity
