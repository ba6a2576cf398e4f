// The batched sector hash gives every sector the hash it has on its own, whatever the batch size.
#include "disc/sector_hash.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kestrune::disc {
namespace {

TEST(SectorHashes, EqualTheHashOfEachSectorAlone) {
  std::vector<std::vector<uint8_t>> sectors;
  for (uint32_t n = 0; n < 19; ++n) {
    std::vector<uint8_t> s(kSectorHashBytes);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>((i * 31 + n * 7) ^ (i >> 5));
    sectors.push_back(s);
  }
  sectors[5].resize(100);  // a short span is hashed over what it holds
  for (const size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{8}, size_t{9},
                             size_t{16}, size_t{19}}) {
    std::vector<std::span<const uint8_t>> spans(sectors.begin(), sectors.begin() + static_cast<long>(count));
    std::vector<uint32_t> hashes(count, 0);
    SectorHashes(spans, hashes);
    for (size_t k = 0; k < count; ++k)
      EXPECT_EQ(hashes[k], SectorHash(sectors[k])) << count << " sectors, #" << k;
  }
  // FNV-1a's published value for no bytes is its offset basis.
  EXPECT_EQ(SectorHash({}), 0x811C9DC5u);
}

}  // namespace
}  // namespace kestrune::disc
