// Helpers of the virtual drive's tests: load a disc from JSON text, send hand-built CDBs through
// the Device interface and look at the answer.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "emu/virtual_drive.hpp"
#include "platform/device.hpp"

namespace kestrune::test {

// Sends SCSI commands to a virtual drive and unpacks the replies. LoadJson builds the drive, Send
// runs one CDB and returns an Answer, and ReadCd, ReadToc and SetSpeed lay out the bytes of common
// commands for Send. Answer joins the outcome of the call with the bytes delivered, and reads key,
// ASC and ASCQ from the sense data only on status 2 (CHECK CONDITION), giving 0 otherwise. The
// remaining helpers decode big-endian fields, BCD and Q subchannel frames.
struct Answer {
  platform::PassThroughResult result;
  std::vector<uint8_t> data;  // the bytes transferred

  bool Good() const { return result.osOk && result.scsiStatus == 0; }
  uint8_t Key() const { return result.scsiStatus == 2 ? (result.sense[2] & 0x0F) : 0; }
  uint8_t Asc() const { return result.scsiStatus == 2 ? result.sense[12] : 0; }
  uint8_t Ascq() const { return result.scsiStatus == 2 ? result.sense[13] : 0; }
  uint32_t Information() const {
    return (uint32_t{result.sense[3]} << 24) | (uint32_t{result.sense[4]} << 16) |
           (uint32_t{result.sense[5]} << 8) | result.sense[6];
  }
};

inline std::shared_ptr<emu::VirtualDrive> LoadJson(const std::string& json,
                                                   const std::string& name = "test.json") {
  // A failed load is recorded with its message and gives a null pointer; the calling test goes on
  // unless it asserts.
  emu::LoadResult r = emu::LoadVirtualDriveFromJson(json, name, "");
  EXPECT_TRUE(r.drive) << r.error;
  return r.drive;
}

// Sends a CDB with a buffer of `bytes` (data from the drive when bytes > 0).
inline Answer Send(platform::Device& device, std::initializer_list<uint8_t> cdb, size_t bytes = 0) {
  std::vector<uint8_t> command(cdb);
  Answer a;
  a.data.assign(bytes, 0xEE);
  a.result = device.PassThrough(
      {command, a.data, bytes > 0 ? platform::DataDirection::FromDevice : platform::DataDirection::None});
  // Shrinks the buffer to what arrived, so the size of data tells how far an allocation length cut
  // the answer.
  a.data.resize(a.result.transferred);
  return a;
}

inline std::array<uint8_t, 4> Be32(int64_t v) {
  // A negative LBA becomes its two's complement: -1 gives FF FF FF FF.
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
          static_cast<uint8_t>(u)};
}

// READ CD: expected sector type (0 any, 1 CD-DA ...), main channel byte 9, subchannel byte 10.
inline Answer ReadCd(platform::Device& device, int64_t lba, uint32_t count, uint8_t byte9 = 0xF8,
                     uint8_t sub = 0, uint8_t type = 1, size_t bytes = 0) {
  const auto l = Be32(lba);
  size_t per = 0;
  // The buffer size follows from the requested parts unless the caller names one. Byte 9 = 0x14
  // asks for 2352 bytes of main channel and 296 of C2, 2648 a sector; 0x10 with sub 1 gives 2352 +
  // 96 = 2448.
  if (bytes == 0) {
    per = (byte9 & 0x10) ? 2352 : 0;
    per += ((byte9 >> 1) & 3) == 1 ? 294 : ((byte9 >> 1) & 3) == 2 ? 296 : 0;
    per += sub == 1 || sub == 4 ? 96 : sub == 2 ? 16 : 0;
    bytes = per * count;
  }
  return Send(
      device,
      {0xBE, static_cast<uint8_t>(type << 2), l[0], l[1], l[2], l[3], static_cast<uint8_t>(count >> 16),
       static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), byte9, sub, 0},
      bytes);
}

inline Answer ReadToc(platform::Device& device, uint8_t format, uint8_t track = 0, bool msf = false,
                      uint16_t allocation = 2048) {
  return Send(device,
              {0x43, static_cast<uint8_t>(msf ? 0x02 : 0), format, 0, 0, 0, track,
               static_cast<uint8_t>(allocation >> 8), static_cast<uint8_t>(allocation), 0},
              allocation);
}

inline Answer SetSpeed(platform::Device& device, uint16_t kbs) {
  return Send(device, {0xBB, 0, static_cast<uint8_t>(kbs >> 8), static_cast<uint8_t>(kbs), 0xFF, 0xFF, 0, 0,
                       0, 0, 0, 0});
}

// The index is not checked: d must hold at least at + 4 bytes.
inline uint32_t Be32At(const std::vector<uint8_t>& d, size_t at) {
  return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
}
inline uint16_t Be16At(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint16_t>((d[at] << 8) | d[at + 1]);
}

// The 12-byte Q frame of 96 raw P-W bytes.
inline std::array<uint8_t, 12> DeinterleaveQ(const uint8_t* raw) {
  std::array<uint8_t, 12> q{};
  for (int s = 0; s < 96; ++s) {
    // Q is bit 6 of each raw byte, and the first one becomes the top bit: s = 9 lands in q[1], bit
    // 6.
    if (raw[s] & 0x40) q[static_cast<size_t>(s / 8)] |= static_cast<uint8_t>(1 << (7 - s % 8));
  }
  return q;
}

inline uint16_t QCrc(const uint8_t* bytes, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint32_t{bytes[i]} << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
    // The 32-bit value keeps bits shifted out past bit 15, so they are cut off after each byte.
    crc &= 0xFFFF;
  }
  return static_cast<uint16_t>(crc);
}

inline bool QCrcValid(const std::array<uint8_t, 12>& q) {
  // The frame stores the CRC of its first 10 bytes inverted. The cast is needed because ~ works on
  // int and would give a negative number that matches no stored value.
  return static_cast<uint16_t>(~QCrc(q.data(), 10)) == ((q[10] << 8) | q[11]);
}

inline int FromBcd(uint8_t v) {
  return (v >> 4) * 10 + (v & 0x0F);
}

}  // namespace kestrune::test
