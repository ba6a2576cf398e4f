/*
 * Synthesises the 96 subchannel bytes of a sector in layers: P in bit 7, Q in bit 6 and R-W in
 * bits 5 to 0. SynthesizeSubchannel clears the buffer, sets P, spreads the 12-byte frame from
 * QFrameAt over bit 6 and lets FillRw OR in the rest. QFrameAt picks a TOC, position, MCN or ISRC
 * frame from the region and the absolute frame number, then seals it with its CRC. Everything
 * derives from the disc and the LBA, with no state kept between sectors.
 */
#include "emu/model/subchannel.hpp"

#include <algorithm>
#include <vector>

namespace kestrune::emu {

namespace {

// MCN and ISRC frames each come at most once in this many frames, and their different phases keep
// them from competing for a sector.
constexpr int kModeFramePeriod = 100;
constexpr int kMcnPhase = 10;   // absolute frame mod 100 of MCN frames
constexpr int kIsrcPhase = 60;  // ... of ISRC frames

void PutMsfBcd(QFrame& q, size_t at, const Msf& msf) {
  q[at] = ToBcd(msf.minute);
  q[at + 1] = ToBcd(msf.second);
  q[at + 2] = ToBcd(msf.frame);
}

// Track and index arrive already in BCD so that the lead-out can pass 0xAA, which is no BCD
// number. Bytes 10 and 11 stay zero until SealQFrame.
QFrame PositionFrame(uint8_t control, uint8_t trackBcd, uint8_t indexBcd, int64_t relative, int64_t lba) {
  QFrame q{};
  q[0] = static_cast<uint8_t>((control << 4) | 0x01);
  q[1] = trackBcd;
  q[2] = indexBcd;
  PutMsfBcd(q, 3, FramesToMsf(relative));
  q[6] = 0;
  PutMsfBcd(q, 7, LbaToMsf(lba));
  return q;
}

QFrame McnFrame(const std::string& mcn, uint8_t control, int64_t lba) {
  QFrame q{};
  q[0] = static_cast<uint8_t>((control << 4) | 0x02);
  // Digits are packed high nibble first: 0123456789012 becomes 01 23 45 67 89 01 20 in bytes 1 to
  // 7. They must be digits, since nothing is checked here.
  for (size_t i = 0; i < 13 && i < mcn.size(); ++i) {
    const auto digit = static_cast<uint8_t>(mcn[i] - '0');
    q[1 + i / 2] |= (i % 2 == 0) ? static_cast<uint8_t>(digit << 4) : digit;
  }
  q[9] = ToBcd(LbaToMsf(lba).frame);
  return q;
}

QFrame IsrcFrame(const std::string& isrc, uint8_t control, int64_t lba) {
  QFrame q{};
  q[0] = static_cast<uint8_t>((control << 4) | 0x03);
  // Five 6-bit characters, two zero bits, seven BCD digits, four zero bits: 72 bits in bytes 1-9,
  // of which byte 9 carries the absolute frame.
  uint64_t bits = 0;
  // Reads 12 characters without checking the length, so the string has to be a full ISRC. The
  // widths add up to 30 + 2 + 28 + 4 = 64 bits, exactly filling the integer.
  for (size_t i = 0; i < 5; ++i) bits = (bits << 6) | IsrcCharCode(isrc[i]);
  bits <<= 2;
  for (size_t i = 5; i < 12; ++i) bits = (bits << 4) | static_cast<uint64_t>(isrc[i] - '0');
  bits <<= 4;  // 64 bits
  for (int i = 0; i < 8; ++i) q[static_cast<size_t>(1 + i)] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  q[9] = ToBcd(LbaToMsf(lba).frame);
  return q;
}

// The lead-in's Q carries the session's TOC: each POINT three times in turn.
QFrame LeadInFrame(const Disc& disc, size_t session, int64_t relative) {
  struct Point {
    uint8_t control, point;
    uint8_t p1, p2, p3;  // already BCD
  };
  // The list is the three entries A0 to A2 followed by one per track. A session of four tracks has
  // 7 points and repeats every 21 frames; relative frame 7 gives 7 / 3 = 2, the A2 entry with the
  // lead-out's start.
  std::vector<Point> points;
  const SessionInfo& info = disc.sessions[session];
  const Track& first = disc.tracks[info.firstTrack];
  const Track& last = disc.tracks[info.lastTrack];
  const Msf out = LbaToMsf(info.leadOut);
  points.push_back({first.Control(), 0xA0, ToBcd(first.number), 0x00, 0x00});
  points.push_back({last.Control(), 0xA1, ToBcd(last.number), 0x00, 0x00});
  points.push_back({last.Control(), 0xA2, ToBcd(out.minute), ToBcd(out.second), ToBcd(out.frame)});
  for (size_t t = info.firstTrack; t <= info.lastTrack; ++t) {
    const Msf m = LbaToMsf(disc.tracks[t].start);
    points.push_back({disc.tracks[t].Control(), ToBcd(disc.tracks[t].number), ToBcd(m.minute),
                      ToBcd(m.second), ToBcd(m.frame)});
  }
  // Locate returns a negative value for LBAs before the first lead-in's nominal start; these are
  // held at the first point.
  const int64_t r = relative < 0 ? 0 : relative;
  const Point& p = points[static_cast<size_t>(r / 3) % points.size()];
  QFrame q{};
  q[0] = static_cast<uint8_t>((p.control << 4) | 0x01);
  q[1] = 0x00;
  q[2] = p.point;
  PutMsfBcd(q, 3, FramesToMsf(r));
  q[6] = 0;
  q[7] = p.p1;
  q[8] = p.p2;
  q[9] = p.p3;
  return q;
}

// The R-W content at lba: the last range holding it, else the disc's own.
RwContent RwContentAt(const Disc& disc, int64_t lba) {
  for (auto it = disc.rwRanges.rbegin(); it != disc.rwRanges.rend(); ++it) {
    if (lba >= it->first && lba <= it->last) return it->content;
  }
  return disc.subchannelRW;
}

// The P flag of a program area sector as the disc's writer put it there.
bool TrackPause(const Disc& disc, const Position& where) {
  switch (disc.pChannel) {
    case PChannel::Pause:
      return where.index == 0;
    case PChannel::None:
      return false;
    case PChannel::All:
      return true;
  }
  // Reached only by a value outside the enumerators, which is treated like Pause.
  return where.index == 0;
}

void FillRw(const Disc& disc, int64_t lba, std::span<uint8_t, 96> out) {
  const RwContent content = RwContentAt(disc, lba);
  if (content == RwContent::None) return;
  // The offset keeps the key positive for LBAs before 0: -150 becomes 999,850.
  const uint64_t key = static_cast<uint64_t>(lba + 1'000'000);
  if (content == RwContent::Noise) {
    uint64_t state = Mix64(key, 0x5257);
    for (size_t i = 0; i < 96; ++i) {
      // One 64-bit state yields ten 6-bit symbols (60 bits), so it is mixed again at every tenth.
      // Symbol 13 takes the bits from 18 up.
      if (i % 10 == 0) state = Mix64(state, i);
      out[i] |= static_cast<uint8_t>((state >> (6 * (i % 10))) & 0x3F);
    }
    return;
  }
  // CD+G: four packs of 24 symbols, command 9 (TV graphics), a tile-block instruction and data.
  // The Reed-Solomon parity symbols are left zero.
  for (size_t pack = 0; pack < 4; ++pack) {
    const uint64_t h = Mix64(key, pack);
    uint8_t* p = out.data() + 24 * pack;
    // ORed in, as P and Q already occupy the top two bits of these bytes.
    p[0] |= 0x09;
    p[1] |= 0x06;
    for (size_t i = 4; i < 20; ++i) p[i] |= static_cast<uint8_t>((Mix64(h, i) >> 17) & 0x3F);
  }
}

}  // namespace

// Letters start at 0x11, so Z is 0x2A and still fits the 6 bits that IsrcFrame gives it. Other
// characters yield 0, the same code as the digit 0.
uint8_t IsrcCharCode(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 0x11);
  return 0;
}

// The CRC covers bytes 0 to 9 and is stored inverted, high byte first. Call it after the last
// change to those bytes, or the frame will fail its check.
void SealQFrame(QFrame& q) {
  const uint16_t crc = static_cast<uint16_t>(~Crc16(std::span<const uint8_t>(q.data(), 10)));
  q[10] = static_cast<uint8_t>(crc >> 8);
  q[11] = static_cast<uint8_t>(crc);
}

QFrame QFrameAt(const Disc& disc, int64_t lba, const Position& where) {
  QFrame q{};
  // Without tracks the frame stays all zero and is not sealed.
  if (disc.tracks.empty()) return q;
  switch (where.region) {
    case Region::LeadIn:
      q = LeadInFrame(disc, where.session, where.relative);
      break;
    case Region::LeadOut:
      q = PositionFrame(disc.tracks[where.track].Control(), 0xAA, 0x01, where.relative, lba);
      break;
    case Region::Track: {
      const Track& track = disc.tracks[where.track];
      const int64_t phase = (lba + kMsfOrigin) % kModeFramePeriod;
      // An MCN may also appear in a pregap, whereas an ISRC is confined to the body of an audio
      // track. Either one replaces the position frame, so that sector's Q tells neither track nor
      // index.
      if (disc.qModeFrames && lba >= 0 && phase == kMcnPhase && !disc.mcn.empty()) {
        q = McnFrame(disc.mcn, track.Control(), lba);
      } else if (disc.qModeFrames && where.index >= 1 && phase == kIsrcPhase && !track.isrc.empty() &&
                 track.IsAudio()) {
        q = IsrcFrame(track.isrc, track.Control(), lba);
      } else {
        q = PositionFrame(track.Control(), ToBcd(track.number), ToBcd(where.index), where.relative, lba);
      }
      break;
    }
  }
  SealQFrame(q);
  return q;
}

void PutQ(const QFrame& q, std::span<uint8_t, 96> raw) {
  for (size_t s = 0; s < 96; ++s) {
    // Bit s of the frame, most significant first, goes to byte s: s = 13 is bit 2 of q[1]. Bit 6
    // is cleared before it is set, so an existing Q can be overwritten without touching P or R-W.
    const bool bit = (q[s / 8] >> (7 - s % 8)) & 1;
    raw[s] = static_cast<uint8_t>((raw[s] & ~0x40) | (bit ? 0x40 : 0));
  }
}

// The inverse of PutQ; it does not verify the CRC.
QFrame GetQ(std::span<const uint8_t, 96> raw) {
  QFrame q{};
  for (size_t s = 0; s < 96; ++s) {
    if (raw[s] & 0x40) q[s / 8] |= static_cast<uint8_t>(1 << (7 - s % 8));
  }
  return q;
}

void SynthesizeSubchannel(const Disc& disc, int64_t lba, const Position& where, std::span<uint8_t, 96> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  bool pause = false;
  switch (where.region) {
    case Region::LeadIn:
      pause = true;
      break;
    case Region::Track:
      pause = TrackPause(disc, where);
      break;
    case Region::LeadOut:
      // P flashes at 2 Hz in the lead-out: set for relative frames 0 to 18, clear for 19 to 37,
      // set again from 38.
      pause = (where.relative * 4 / kFramesPerSecond) % 2 == 0;
      break;
  }
  if (pause) {
    for (auto& b : out) b |= 0x80;
  }
  // Runs on a cleared buffer, and before FillRw, which only ORs into the low six bits.
  PutQ(QFrameAt(disc, lba, where), out);
  FillRw(disc, lba, out);
}

std::array<uint8_t, kFormattedQBytes> FormattedQ(const QFrame& q) {
  std::array<uint8_t, kFormattedQBytes> f{};
  // Leaves out the two CRC bytes; what remains of the result is zero.
  std::copy_n(q.begin(), 10, f.begin());
  return f;
}

}  // namespace kestrune::emu
