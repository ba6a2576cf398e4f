// Byte access for drive responses and CDBs: the bounds-checked byte-order helpers and BCD.
#pragma once

#include <cstdint>
#include <span>

#include "platform/byte_order.hpp"

namespace kestrune::drive {

using platform::GetBe16;
using platform::GetBe24;
using platform::GetBe32;
using platform::GetLe16;
using platform::GetLe32;
using platform::PutBe16;
using platform::PutBe24;
using platform::PutBe32;
using platform::PutLe32;

inline constexpr bool IsBcd(uint8_t v) {
  return (v >> 4) <= 9 && (v & 0x0F) <= 9;
}
inline constexpr int FromBcd(uint8_t v) {
  return (v >> 4) * 10 + (v & 0x0F);
}
inline constexpr uint8_t ToBcd(int v) {
  return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

}  // namespace kestrune::drive
