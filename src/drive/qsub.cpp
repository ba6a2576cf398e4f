/*
 * Finds the track and index of a sector from its subchannel bytes. ReadQSubchannel fetches 96 raw
 * bytes through ReadSector and DecodeRawQ gathers Q from them and tests its CRC; when that yields
 * no sound frame, the drive's formatted Q is requested and decoded. ReadQSubchannelVoted repeats
 * this whole path and lets VoteQ choose among the results. Failures travel as a QResult with both
 * ok and modeFrame false.
 */
#include "drive/qsub.hpp"

#include <vector>

#include "drive/bytes.hpp"
#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"

namespace kestrune::drive {

namespace {
constexpr uint8_t kAdrPosition = 1;
constexpr uint8_t kAdrCatalogue = 2;
constexpr uint8_t kAdrIsrc = 3;

bool IsModeFrameAdr(uint8_t control) {
  // ADR is the low half of the byte and the control flags are the high half, so 0x42 gives ADR 2.
  const uint8_t adr = control & 0x0F;
  return adr == kAdrCatalogue || adr == kAdrIsrc;
}

// A sector's P bits are all set or all clear; a few misread ones do not change the verdict.
bool PauseFlag(std::span<const uint8_t> raw96) {
  size_t set = 0;
  for (uint8_t b : raw96) set += (b & 0x80) ? 1 : 0;
  // A strict majority: 49 of 96 set bits make a pause, 48 do not.
  return set * 2 > raw96.size();
}
constexpr int kRawAttempts = 2;
constexpr int kVoteReadings = 3;
}  // namespace

uint16_t QCrc16(std::span<const uint8_t> tenBytes) {
  uint16_t crc = 0;
  const size_t n = tenBytes.size() < 10 ? tenBytes.size() : 10;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (tenBytes[i] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

std::array<uint8_t, kQFrameBytes> DeinterleaveQ(std::span<const uint8_t> raw96) {
  std::array<uint8_t, kQFrameBytes> q{};
  const size_t n = raw96.size() < kRawSubchannelBytes ? raw96.size() : kRawSubchannelBytes;
  // Bits arrive MSB first, eight to a Q byte: s = 9 lands in q[1] as 0x40.
  for (size_t s = 0; s < n; ++s)
    if (raw96[s] & 0x40) q[s / 8] = static_cast<uint8_t>(q[s / 8] | (0x80 >> (s % 8)));
  return q;
}

bool QFrameCrcOk(std::span<const uint8_t> frame12) {
  if (frame12.size() < kQFrameBytes) return false;
  // The inversion promotes to int and sets the upper bits, so without the cast no frame would
  // match. An all-zero frame fails: its CRC is 0, but the stored 0 inverts to 0xFFFF.
  return QCrc16(frame12.first(10)) == static_cast<uint16_t>(~GetBe16(frame12, 10));
}

QResult DecodeRawQ(std::span<const uint8_t> raw96) {
  QResult r;
  if (raw96.size() < kRawSubchannelBytes) return r;
  // Taken before the CRC test, so even a result that is not ok can carry the flag.
  r.pause = PauseFlag(raw96.first(kRawSubchannelBytes));
  const auto q = DeinterleaveQ(raw96);
  if (!QFrameCrcOk(q)) return r;
  if (IsModeFrameAdr(q[0])) {
    r.modeFrame = true;
    return r;
  }
  if ((q[0] & 0x0F) != kAdrPosition) return r;
  r.ok = true;
  r.track = FromBcd(q[1]);
  r.index = FromBcd(q[2]);
  return r;
}

QResult DecodeFormattedQ(std::span<const uint8_t> q16) {
  QResult r;
  if (q16.size() < 3) return r;
  if (IsModeFrameAdr(q16[0])) {
    r.modeFrame = true;
    return r;
  }
  // No CRC is tested on this path, so the BCD test is what turns away garbage such as 0x1A.
  if ((q16[0] & 0x0F) != kAdrPosition || !IsBcd(q16[1]) || !IsBcd(q16[2])) return r;
  r.ok = true;
  r.track = FromBcd(q16[1]);
  r.index = FromBcd(q16[2]);
  return r;
}

QResult ReadQSubchannel(ScsiDrive& drive, int32_t lba) {
  constexpr SectorRequest kRawSubchannel{ExpectedType::CdDa, false, true, false};
  for (int attempt = 0; attempt < kRawAttempts; ++attempt) {
    const SectorReadResult read = ReadSector(drive, lba, kRawSubchannel);
    // A refused command goes straight to the formatted read; only a frame that decodes to nothing
    // uses the second attempt.
    if (!read.ok) break;
    const QResult q = DecodeRawQ(read.Subchannel());
    if (q.ok || q.modeFrame) return q;  // a sound frame: reading again would give the same
  }
  // The drive's own de-interleaved Q, for drives whose raw subchannel cannot be had or trusted.
  const uint8_t selection = ReadCdSelection(MainChannel::Full, C2Field::None);
  // 2352 audio bytes plus 16 of Q, 2368 in all; a shorter transfer counts as failed.
  const uint32_t bytes = ReadCdStride(C2Field::None, SubChannel::FormattedQ);
  std::vector<uint8_t> buffer(bytes, 0);
  const Cdb12 cdb = ReadCdCdb(lba, 1, ExpectedType::CdDa, selection, SubChannel::FormattedQ);
  if (!SendCommandWithSense(drive, cdb, buffer, DataDirection::FromDevice, bytes).Succeeded())
    return QResult{};
  return DecodeFormattedQ(std::span<const uint8_t>(buffer).subspan(kAudioSectorBytes));
}

QResult VoteQ(std::span<const QResult> readings) {
  const QResult* first = nullptr;
  const QResult* firstModeFrame = nullptr;
  for (const QResult& a : readings) {
    if (a.modeFrame && !firstModeFrame) firstModeFrame = &a;
    if (!a.ok) continue;
    if (!first) first = &a;
    int agree = 0;
    for (const QResult& b : readings)
      if (b.ok && b.track == a.track && b.index == a.index) ++agree;
    // Each reading also counts itself, so 2 means one other agrees. Track/index readings 3/1, 3/0,
    // 3/0 return the second. The pause flag is not compared.
    if (agree >= 2) return a;
  }
  if (first) return *first;
  return firstModeFrame ? *firstModeFrame : QResult{};
}

QResult ReadQSubchannelVoted(ScsiDrive& drive, int32_t lba) {
  std::array<QResult, kVoteReadings> readings;
  for (QResult& r : readings) r = ReadQSubchannel(drive, lba);
  return VoteQ(readings);
}

}  // namespace kestrune::drive
