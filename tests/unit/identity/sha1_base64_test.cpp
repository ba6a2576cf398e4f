// SHA-1 against the FIPS 180-4 examples and Base64 against the RFC 4648 test vectors.
#include <gtest/gtest.h>

#include <string>

#include "identity/base64.hpp"
#include "identity/sha1.hpp"

namespace kestrune::identity {
namespace {

// Each byte gives two lowercase digits, high four bits first, so 0xa9 becomes "a9" and leading
// zeros survive.
std::string HexOf(const Sha1Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(Sha1, MatchesPublishedVectors) {
  // The input lengths reach different padding paths. Padding needs one marker byte and eight
  // length bytes, so 56 bytes spill into a second 64-byte block, while 1,000,000 is exactly 15,625
  // blocks and padding takes a block of its own.
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HexOf(Sha1Of(c.input)), c.digest) << "input length " << c.input.size();
}

TEST(Sha1, PiecewiseInputGivesTheSameDigestAcrossBlockBoundaries) {
  std::string text;
  // 300 bytes are four full blocks plus 44. The 26-letter cycle does not divide 64, so the blocks
  // differ and mixing them up would show.
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  const Sha1Digest whole = Sha1Of(text);
  // Sizes sit around a block: with 63, the second piece supplies one byte to complete the first
  // block and leaves 62 buffered.
  for (size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 128u}) {
    Sha1 sha;
    for (size_t at = 0; at < text.size(); at += piece) {
      // The named copy keeps the bytes alive while the span points at them; substr shortens the
      // last piece.
      const std::string part = text.substr(at, piece);
      sha.Update(std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size()));
    }
    EXPECT_EQ(sha.Finish(), whole) << "pieces of " << piece;
  }
}

TEST(Base64, MatchesRfc4648Vectors) {
  const struct {
    std::string input;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(std::span(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size())),
              c.encoded)
        << c.input;
  }
}

TEST(Base64, UsesTheWholeStandardAlphabet) {
  // 0x00 0x10 0x83 ... encodes every 6-bit value once in order.
  std::vector<uint8_t> bytes;
  for (uint32_t v = 0; v < 64; v += 4) {
    // Four consecutive values are packed into 24 bits: v = 0 gives 0x001083, the bytes 00 10 83,
    // which encode as "ABCD". Sixteen such groups make 48 bytes, so no '=' padding appears.
    const uint32_t group = (v << 18) | ((v + 1) << 12) | ((v + 2) << 6) | (v + 3);
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    bytes.push_back(static_cast<uint8_t>(group >> 8));
    bytes.push_back(static_cast<uint8_t>(group));
  }
  EXPECT_EQ(Base64Encode(bytes), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

}  // namespace
}  // namespace kestrune::identity
