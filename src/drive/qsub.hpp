// The Q subchannel: which track and index a sector belongs to. Raw P-W is preferred (the program
// de-interleaves Q and checks its CRC itself); the drive's formatted Q is the fallback.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "drive/scsi_drive.hpp"

namespace kestrune::drive {

inline constexpr size_t kQFrameBytes = 12;

// CRC-16 of the CD Q channel (polynomial 0x1021, initial 0, MSB first) over the first 10 bytes.
// Discs store its complement in Q bytes 10-11.
uint16_t QCrc16(std::span<const uint8_t> tenBytes);

// The 12 Q bytes gathered from bit 6 of each of the 96 raw subchannel bytes.
std::array<uint8_t, kQFrameBytes> DeinterleaveQ(std::span<const uint8_t> raw96);

// True when the frame's stored CRC (bytes 10-11, inverted on the disc) matches bytes 0-9.
bool QFrameCrcOk(std::span<const uint8_t> frame12);

// A sector's position from Q. Initial values are those of a failed read.
struct QResult {
  bool ok = false;  // valid position data (ADR 1): track and index are set
  int32_t track = 0;
  int32_t index = -1;
  // A valid frame that carries the catalogue number (ADR 2) or an ISRC (ADR 3) in place of the
  // position, as discs do once in every 100 sectors: the read worked, but says nothing of where.
  bool modeFrame = false;
  // The P (pause) flag of the raw subchannel, set throughout a pregap; false when not known (a
  // formatted Q read).
  bool pause = false;

  friend bool operator==(const QResult&, const QResult&) = default;
};

// Q of raw P-W bytes: ok when the CRC matches and ADR is 1, with track and index from BCD;
// modeFrame when the CRC matches and ADR is 2 or 3. pause: the P flag (most of the 96 P bits).
QResult DecodeRawQ(std::span<const uint8_t> raw96);

// Q of a 16-byte formatted Q: ok when ADR is 1 and track and index are valid BCD; modeFrame when
// ADR is 2 or 3.
QResult DecodeFormattedQ(std::span<const uint8_t> q16);

// Two raw reads (as long as the command works but the CRC fails), then one formatted read.
[[nodiscard]] QResult ReadQSubchannel(ScsiDrive& drive, int32_t lba);

// Three readings, voted: the first pair that two readings agree on, else the first good reading.
[[nodiscard]] QResult ReadQSubchannelVoted(ScsiDrive& drive, int32_t lba);

// The vote over readings (failed ones included, they are ignored). Without any position reading,
// the first catalogue or ISRC reading, if any.
QResult VoteQ(std::span<const QResult> readings);

}  // namespace kestrune::drive
