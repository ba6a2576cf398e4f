// The byte-order readers never read past the span they are given, whatever the offset.
#include "platform/byte_order.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace kestrune::platform {
namespace {

TEST(ByteOrder, ReadersStayInsideTheSpan) {
  const std::array<uint8_t, 6> bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  const std::span<const uint8_t> all(bytes);
  // Adding 2 wraps to 0 and adding 4 wraps to 2, both inside six bytes, so a bounds check on the
  // sum would accept this offset.
  constexpr size_t kFar = std::numeric_limits<size_t>::max() - 1;  // at + n would wrap
  const struct {
    const char* name;
    size_t size;  // bytes of the span the reader sees
    size_t at;
    // Zero is expected where the field does not fit; no field that fits here has that value.
    uint32_t be16, be24, be32, le16, le32;
  } cases[] = {
      {"whole fields", 6, 0, 0x1234, 0x123456, 0x12345678, 0x3412, 0x78563412},
      {"fields ending on the last byte", 6, 2, 0x5678, 0x56789A, 0x56789ABC, 0x7856, 0xBC9A7856},
      {"only a 16-bit field fits", 6, 4, 0x9ABC, 0, 0, 0xBC9A, 0},
      {"one byte left", 6, 5, 0, 0, 0, 0, 0},
      {"at the end", 6, 6, 0, 0, 0, 0, 0},
      {"past the end", 6, 100, 0, 0, 0, 0, 0},
      {"an offset that would wrap", 6, kFar, 0, 0, 0, 0, 0},
      {"a shorter view of the same bytes", 3, 1, 0x3456, 0, 0, 0x5634, 0},
      {"an empty span", 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The view is cut from a longer array, so an overrun has real bytes to find: a 24-bit read at
    // 1 in the three-byte view would give 0x345678 instead of 0.
    const std::span<const uint8_t> b = all.first(c.size);
    EXPECT_EQ(GetBe16(b, c.at), c.be16) << c.name;
    EXPECT_EQ(GetBe24(b, c.at), c.be24) << c.name;
    EXPECT_EQ(GetBe32(b, c.at), c.be32) << c.name;
    EXPECT_EQ(GetLe16(b, c.at), c.le16) << c.name;
    EXPECT_EQ(GetLe32(b, c.at), c.le32) << c.name;
  }
}

TEST(ByteOrder, WritersLeaveBytesOutsideTheFieldAlone) {
  std::array<uint8_t, 5> bytes{};
  PutBe32(bytes, 1, 0x01020304);
  EXPECT_EQ(bytes, (std::array<uint8_t, 5>{0, 1, 2, 3, 4}));
  // These four fields each start inside the array but end beyond it. The 0xFF bytes would expose a
  // partial write, since the array holds only 0 to 4.
  PutBe32(bytes, 2, 0xFFFFFFFF);  // does not fit: nothing written
  PutLe32(bytes, 3, 0xFFFFFFFF);
  PutBe24(bytes, 3, 0xFFFFFF);
  PutBe16(bytes, 4, 0xFFFF);
  EXPECT_EQ(bytes, (std::array<uint8_t, 5>{0, 1, 2, 3, 4}));
  // Offset 3 plus two bytes ends exactly at the array's end, so this one must be written.
  PutBe16(bytes, 3, 0xABCD);
  EXPECT_EQ(bytes, (std::array<uint8_t, 5>{0, 1, 2, 0xAB, 0xCD}));
}

}  // namespace
}  // namespace kestrune::platform
