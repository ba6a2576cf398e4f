// Units and byte-level helpers of the CD format shared by the virtual drive's parts: frames and
// MSF, BCD, big-endian fields of CDBs and responses, and the CRC-16 of Q subchannel and CD-TEXT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/byte_order.hpp"

namespace kestrune::emu {

inline constexpr int kSectorBytes = 2352;
inline constexpr int kSubchannelBytes = 96;
inline constexpr int kFormattedQBytes = 16;
inline constexpr int kC2PointerBytes = 294;
inline constexpr int kC2BlockBytes = 296;      // pointers, block error byte, pad byte
inline constexpr int kSamplesPerSector = 588;  // stereo frames
inline constexpr int kFramesPerSecond = 75;
inline constexpr int kFramesPerMinute = 60 * kFramesPerSecond;
inline constexpr int64_t kMsfOrigin = 150;  // LBA 0 is absolute time 00:02:00
inline constexpr int64_t kFirstReadableLba = -150;
inline constexpr int64_t kLeadOutFrames = 6750;      // 90 s of lead-out after a session
inline constexpr int64_t kLeadInFrames = 4500;       // 60 s of lead-in before a later session
inline constexpr int64_t kSessionGapFrames = 11400;  // lead-out + lead-in + 2 s pregap
inline constexpr int64_t kLastAbsoluteFrame = 100 * kFramesPerMinute - 1;  // 99:59:74
inline constexpr uint32_t kKBPerX = 176;                                   // "1x" read speed in kB/s

struct Msf {
  int minute = 0;
  int second = 0;
  int frame = 0;
};

// Frames counted from absolute time 00:00:00 (not LBAs) as minutes, seconds, frames.
inline constexpr Msf FramesToMsf(int64_t frames) {
  if (frames < 0) frames = 0;
  return Msf{static_cast<int>(frames / kFramesPerMinute), static_cast<int>(frames / kFramesPerSecond % 60),
             static_cast<int>(frames % kFramesPerSecond)};
}
inline constexpr Msf LbaToMsf(int64_t lba) {
  return FramesToMsf(lba + kMsfOrigin);
}

// Minutes, seconds and frames written "m:ss:ff" (seconds below 60, frames below 75), each part of
// 1 to maxDigits digits, as frames. False, with frames untouched, for anything else.
inline bool ParseMsfText(std::string_view text, int maxDigits, int64_t& frames) {
  int parts[3] = {0, 0, 0};
  int part = 0;
  int digits = 0;
  for (char c : text) {
    if (c == ':') {
      if (digits == 0 || part == 2) return false;
      ++part;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < maxDigits) {
      parts[part] = parts[part] * 10 + (c - '0');
      ++digits;
    } else {
      return false;
    }
  }
  if (part != 2 || digits == 0 || parts[1] > 59 || parts[2] > 74) return false;
  frames = (int64_t{parts[0]} * 60 + parts[1]) * kFramesPerSecond + parts[2];
  return true;
}

inline constexpr uint8_t ToBcd(int value) {
  return static_cast<uint8_t>(((value / 10 % 10) << 4) | (value % 10));
}

using platform::GetBe16;
using platform::GetBe24;
using platform::GetBe32;
using platform::PutBe16;
using platform::PutBe24;
using platform::PutBe32;

// CRC-16 with the polynomial x^16 + x^12 + x^5 + 1, initial value 0, most significant bit first, as
// Q subchannel frames and CD-TEXT packs use it (both store it inverted).
inline uint16_t Crc16(std::span<const uint8_t> bytes) {
  uint32_t crc = 0;
  for (uint8_t byte : bytes) {
    crc ^= uint32_t{byte} << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
    crc &= 0xFFFF;
  }
  return static_cast<uint16_t>(crc);
}

// A counter-based generator: the same (key) always gives the same bits, so any sample or any
// fault draw can be computed on its own without replaying a sequence.
inline constexpr uint64_t Mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
inline constexpr uint64_t Mix64(uint64_t a, uint64_t b) {
  return Mix64(Mix64(a) ^ (b * 0xD6E8FEB86659FD93ull));
}

}  // namespace kestrune::emu
