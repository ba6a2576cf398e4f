// Big-endian and little-endian access to byte spans (drive responses, CDBs, file formats). The
// readers never read past the span: a field that does not fit reads as 0. The writers write
// nothing of a field that does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrune::platform {

// True when n bytes from `at` lie inside a span of `size` bytes.
inline constexpr bool Fits(size_t size, size_t at, size_t n) {
  return at <= size && n <= size - at;
}

inline uint16_t GetBe16(std::span<const uint8_t> b, size_t at) {
  if (!Fits(b.size(), at, 2)) return 0;
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline uint32_t GetBe24(std::span<const uint8_t> b, size_t at) {
  if (!Fits(b.size(), at, 3)) return 0;
  return (uint32_t{b[at]} << 16) | (uint32_t{b[at + 1]} << 8) | b[at + 2];
}
inline uint32_t GetBe32(std::span<const uint8_t> b, size_t at) {
  if (!Fits(b.size(), at, 4)) return 0;
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline void PutBe24(std::span<uint8_t> b, size_t at, uint32_t v) {
  if (!Fits(b.size(), at, 3)) return;
  b[at] = static_cast<uint8_t>(v >> 16);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
  b[at + 2] = static_cast<uint8_t>(v);
}
inline void PutBe16(std::span<uint8_t> b, size_t at, uint32_t v) {
  if (!Fits(b.size(), at, 2)) return;
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void PutBe32(std::span<uint8_t> b, size_t at, uint32_t v) {
  if (!Fits(b.size(), at, 4)) return;
  b[at] = static_cast<uint8_t>(v >> 24);
  b[at + 1] = static_cast<uint8_t>(v >> 16);
  b[at + 2] = static_cast<uint8_t>(v >> 8);
  b[at + 3] = static_cast<uint8_t>(v);
}
inline uint16_t GetLe16(std::span<const uint8_t> b, size_t at) {
  if (!Fits(b.size(), at, 2)) return 0;
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t GetLe32(std::span<const uint8_t> b, size_t at) {
  if (!Fits(b.size(), at, 4)) return 0;
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}
inline void PutLe32(std::span<uint8_t> b, size_t at, uint32_t v) {
  if (!Fits(b.size(), at, 4)) return;
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
  b[at + 2] = static_cast<uint8_t>(v >> 16);
  b[at + 3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace kestrune::platform
