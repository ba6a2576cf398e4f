// SHA-256 against the FIPS 180-4 examples (as published with the NIST example values).
#include "identity/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::identity {
namespace {

TEST(Sha256, MatchesPublishedVectors) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Sha256Hex(Sha256Of(c.input)), c.digest) << "input length " << c.input.size();
}

TEST(Sha256, PiecewiseInputGivesTheSameDigestAcrossBlockBoundaries) {
  // The 448-bit message fills the first block up to where the length goes: split anywhere, the
  // padding must still land as for the whole.
  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq" + std::string(200, 'x');
  const Sha256Digest whole = Sha256Of(text);
  for (size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 128u}) {
    Sha256 sha;
    for (size_t at = 0; at < text.size(); at += piece) sha.Update(std::string_view(text).substr(at, piece));
    EXPECT_EQ(sha.Finish(), whole) << "pieces of " << piece;
  }
  Sha256 split;
  split.Update("ab");
  split.Update("");
  split.Update("c");
  EXPECT_EQ(Sha256Hex(split.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace kestrune::identity
