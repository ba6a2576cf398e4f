/*
 * Computes SHA-1 digests: the compression function folds one 64-byte block into five state words,
 * and the one-shot helpers run a fresh hash over input held whole in memory.
 */
#include "identity/sha1.hpp"

#include <algorithm>
#include <bit>

namespace kestrune::identity {

Sha1::Sha1() : BlockHash({0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}) {}

void Sha1Compress(std::array<uint32_t, 5>& state, const uint8_t* block) {
  std::array<uint32_t, 80> w{};
  const std::array<uint32_t, 16> words = BigEndianWords(block);
  std::copy(words.begin(), words.end(), w.begin());
  // Each word draws on earlier ones only, so the expansion must run upward: w[16] mixes w[13],
  // w[8], w[2] and w[0].
  for (size_t t = 16; t < 80; ++t) w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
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
    // The shift runs from e back to a, so each value is copied before it is overwritten.
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = temp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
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
