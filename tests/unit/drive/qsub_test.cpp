// Q subchannel: CRC, de-interleaving, decoding, the read fallbacks and the vote.
#include "drive/qsub.hpp"

#include <gtest/gtest.h>

#include "drive/bytes.hpp"
#include "scripted_device.hpp"

namespace kestrune::drive {
namespace {

using test::Check;
using test::Good;

// Audio, track 1, index 1, absolute time 00:02:00.
const std::array<uint8_t, 10> kTrack1Index1 = {0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};

// Builds a complete Q frame with a correct CRC, so a test that wants a bad one has to damage it
// afterwards. Track and index are given as BCD bytes, 0x12 being track 12; the time bytes are
// fixed.
std::array<uint8_t, 12> Frame(uint8_t controlAdr, uint8_t track, uint8_t index) {
  std::array<uint8_t, 12> q{controlAdr, track, index, 0, 0, 0x10, 0, 0x02, 0x00, 0x10, 0, 0};
  // The CRC covers the first ten bytes and is stored inverted, high byte first, in bytes 10-11.
  // The cast is needed because ~ widens the value to int.
  PutBe16(q, 10, static_cast<uint16_t>(~QCrc16(std::span<const uint8_t>(q).first(10))));
  return q;
}

uint16_t BitwiseCrc(std::span<const uint8_t> bytes) {
  // The polynomial division written out bit by bit, as a reference independent of the byte loop.
  uint32_t reg = 0;
  // Bits go in from the highest to the lowest, starting from a register of zero.
  for (uint8_t b : bytes)
    for (int bit = 7; bit >= 0; --bit) {
      const bool in = (b >> bit) & 1;
      // The outgoing bit must be read before the shift pushes it out of the 16 bits that the mask
      // keeps.
      const bool top = (reg >> 15) & 1;
      reg = (reg << 1) & 0xFFFF;
      // The divisor is applied when the incoming and the outgoing bit differ. For the single byte
      // 0x01 that happens once, at the last bit, and the result is 0x1021 itself; the x^16 term is
      // the bit already shifted out.
      if (in != top) reg ^= 0x1021;
    }
  return static_cast<uint16_t>(reg);
}

TEST(QCrc16, PublishedVectorAndStoredComplement) {
  EXPECT_EQ(QCrc16(kTrack1Index1), 0xA5D7);
  std::array<uint8_t, 12> q{};
  std::copy(kTrack1Index1.begin(), kTrack1Index1.end(), q.begin());
  // 0x5A28 is the complement of 0xA5D7, the form in which a disc stores the CRC.
  q[10] = 0x5A;
  q[11] = 0x28;
  EXPECT_TRUE(QFrameCrcOk(q));
  EXPECT_TRUE(DecodeRawQ(test::RawSubchannelWithQ(q)).ok);
  q[10] = 0xA5;  // the CRC not inverted, as a sloppy writer would store it
  q[11] = 0xD7;
  EXPECT_FALSE(DecodeRawQ(test::RawSubchannelWithQ(q)).ok);
}

// A CRC that starts from zero is linear, so the CRC of a longer message is the XOR of those of its
// single bytes. Position 9 shows the contribution of a value directly, position 0 the same value
// carried on through nine zero bytes.
TEST(QCrc16, MatchesBitwiseReferenceForEverySingleByte) {
  for (int v = 0; v < 256; ++v) {
    std::array<uint8_t, 10> bytes{};
    for (size_t pos : {size_t{0}, size_t{9}}) {
      bytes.fill(0);
      bytes[pos] = static_cast<uint8_t>(v);
      ASSERT_EQ(QCrc16(bytes), BitwiseCrc(bytes)) << "value " << v << " at " << pos;
    }
  }
}

// What a reading says: a position, a catalogue or ISRC frame, or nothing; and the P flag.
QResult Position(int32_t track, int32_t index, bool pause = false) {
  // The initialisers are, in order: position found, track, index, catalogue or ISRC frame, pause.
  // Index 0 is a real index, so the two results below use -1 for none.
  return {true, track, index, false, pause};
}
QResult ModeFrame(bool pause) {
  return {false, 0, -1, true, pause};
}
QResult Failed(bool pause = false) {
  // The pause flag is kept even when Q is unusable, because P is a separate channel that the Q CRC
  // does not cover.
  return {false, 0, -1, false, pause};
}

TEST(DecodeRawQ, PositionModeFramesAndPause) {
  // How many of the 96 subchannel bytes carry the P bit: none, all, 86 (Mostly) or 10 (Few). A
  // pause must be decided by the bulk of them, not by a single byte.
  enum class P { Clear, Set, Mostly, Few };
  // The low four bits of the first frame byte are the ADR and the high four the control field, so
  // 0x41 is a data track with an ordinary position. The track and index bytes of the ADR 2, 3 and
  // 5 rows must not be reported as a position.
  const struct {
    const char* name;
    std::array<uint8_t, 12> frame;
    bool corrupt;
    P p;
    QResult expected;
  } cases[] = {
      {"track 12 index 0 in a pause", Frame(0x01, 0x12, 0x00), false, P::Set, Position(12, 0, true)},
      {"data track 2 index 1", Frame(0x41, 0x02, 0x01), false, P::Clear, Position(2, 1)},
      {"P with a few misread bits", Frame(0x01, 0x03, 0x00), false, P::Mostly, Position(3, 0, true)},
      {"a few stray P bits", Frame(0x01, 0x03, 0x01), false, P::Few, Position(3, 1)},
      {"catalogue number frame", Frame(0x02, 0x12, 0x00), false, P::Set, ModeFrame(true)},
      {"ISRC frame", Frame(0x03, 0x12, 0x00), false, P::Clear, ModeFrame(false)},
      {"catalogue frame with a bad CRC", Frame(0x02, 0x12, 0x00), true, P::Set, Failed(true)},
      {"ADR 5", Frame(0x05, 0x12, 0x00), false, P::Clear, Failed()},
      {"bad CRC", Frame(0x01, 0x05, 0x01), true, P::Clear, Failed()},
  };
  for (const auto& c : cases) {
    auto frame = c.frame;
    // One bit changes after the CRC was computed, which makes the frame fail its check while its
    // first three bytes still look valid.
    if (c.corrupt) frame[3] ^= 0x01;
    auto raw = test::RawSubchannelWithQ(frame);
    for (size_t i = 0; i < raw.size(); ++i) {
      raw[i] |= 0x15;  // R-W bits set: they must not disturb Q
      const bool p = c.p == P::Set || (c.p == P::Mostly && i % 10 != 0) || (c.p == P::Few && i % 10 == 0);
      // P is the top bit of each byte, just above the Q bit that the helper has set, so OR leaves
      // Q as it was.
      if (p) raw[i] |= 0x80;
    }
    EXPECT_EQ(DecodeRawQ(raw), c.expected) << c.name;
  }
  // 50 bytes cannot hold a frame of 96 bits. The input is refused as a whole: P is set in each
  // byte, yet no pause is reported.
  EXPECT_EQ(DecodeRawQ(std::vector<uint8_t>(50, 0xC0)), Failed());
}

// A formatted answer brings no P flag in these bytes, so pause stays false. Both BCD digits are
// checked: 0xA0 fails on the tens, 0x1A on the units. ADR 3 with a control field of 4 (0x43) is
// still an ISRC frame, and one byte is too short to decode.
TEST(DecodeFormattedQ, RejectsNonBcdAndOtherAdr) {
  const struct {
    std::vector<uint8_t> q;
    QResult expected;
  } cases[] = {
      {{0x01, 0x09, 0x01}, Position(9, 1)},   {{0x01, 0xA0, 0x01}, Failed()},
      {{0x01, 0x1A, 0x01}, Failed()},         {{0x01, 0x01, 0xF0}, Failed()},
      {{0x02, 0x01, 0x01}, ModeFrame(false)}, {{0x43, 0x55, 0x55}, ModeFrame(false)},
      {{0x04, 0x01, 0x01}, Failed()},         {{0x01}, Failed()},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeFormattedQ(c.q), c.expected);
}

TEST(VoteQ, AgreementWinsElseFirst) {
  const QResult fail = Failed();
  // Two equal readings win even when a different one came first: 5/0, 5/1, 5/1 gives 5/1. Without
  // agreement the first position stands, and failures have no vote. In the last row one position
  // beats two agreeing catalogue frames.
  const struct {
    std::vector<QResult> readings;
    QResult expected;
  } cases[] = {
      {{Position(5, 0), Position(5, 1), Position(5, 1)}, Position(5, 1)},
      {{Position(5, 0), Position(5, 1), fail}, Position(5, 0)},
      {{Position(5, 0), Position(6, 0), Position(7, 0)}, Position(5, 0)},
      {{fail, Position(3, 0), Position(3, 0)}, Position(3, 0)},
      {{fail, fail, fail}, fail},
      // A catalogue or ISRC frame stands only when no reading gave a position.
      {{fail, ModeFrame(true), ModeFrame(false)}, ModeFrame(true)},
      {{ModeFrame(true), ModeFrame(true), Position(4, 0)}, Position(4, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(VoteQ(c.readings), c.expected);
}

// A drive whose raw Q fails its CRC falls back to the formatted Q after two raw reads.
TEST(ReadQSubchannel, TwoRawAttemptsThenFormatted) {
  auto log = std::make_shared<std::vector<test::Cdb>>();
  auto badFrame = Frame(0x01, 0x03, 0x00);
  // Spoils the low CRC byte, so the command itself succeeds while its Q data is rejected.
  badFrame[11] ^= 0xFF;
  ScsiDrive d = test::ScriptedDrive(
      [&](const test::Cdb& cdb, size_t) {
        std::vector<uint8_t> data(2352, 0);
        // Byte 10 selects the subchannel form: 1 is the raw one, 96 bytes after the audio, and 2
        // the formatted one, 16 bytes, hence 2,368 in total.
        if (cdb[10] == 0x01) {
          const auto raw = test::RawSubchannelWithQ(badFrame);
          data.insert(data.end(), raw.begin(), raw.end());
        } else {
          data.resize(2368, 0);
          // Control and ADR, track and index start right behind the audio. They repeat the values
          // of the spoilt frame, so the count and order of the commands below show which read gave
          // the answer.
          data[2352] = 0x01;
          data[2353] = 0x03;
          data[2354] = 0x00;
        }
        return Good(data);
      },
      log);
  EXPECT_EQ(ReadQSubchannel(d, 1000), Position(3, 0));
  ASSERT_EQ(log->size(), 3u);
  EXPECT_EQ((*log)[0][10], 0x01);
  EXPECT_EQ((*log)[1][10], 0x01);
  EXPECT_EQ((*log)[2][10], 0x02);
}

// When the drive rejects the raw command itself, asking again would bring the same refusal, so one
// raw and one formatted attempt are made. The second fails as well, and so does the whole read.
TEST(ReadQSubchannel, FailedRawCommandGoesStraightToFormatted) {
  auto log = std::make_shared<std::vector<test::Cdb>>();
  ScsiDrive d = test::ScriptedDrive(
      [](const test::Cdb& cdb, size_t) {
        if (cdb[10] == 0x01) return Check(5, 0x24);
        return Check(3, 0x11, 0x00);
      },
      log);
  EXPECT_FALSE(ReadQSubchannel(d, 10).ok);
  EXPECT_EQ(log->size(), 2u);
}

// A catalogue frame with a sound CRC is an answer, not a failure: nothing is read again.
TEST(ReadQSubchannel, CatalogueFrameIsASoundReading) {
  auto log = std::make_shared<std::vector<test::Cdb>>();
  ScsiDrive d = test::ScriptedDrive(
      [](const test::Cdb&, size_t) {
        std::vector<uint8_t> data(2352, 0);
        auto raw = test::RawSubchannelWithQ(Frame(0x02, 0x01, 0x23));
        // P set in all 96 bytes makes the expected result a catalogue frame with pause.
        for (auto& b : raw) b |= 0x80;
        data.insert(data.end(), raw.begin(), raw.end());
        return Good(data);
      },
      log);
  // The position flag of this result is false, so the retry has to depend on whether the frame was
  // usable, not on that flag alone.
  EXPECT_EQ(ReadQSubchannel(d, 2000), ModeFrame(true));
  EXPECT_EQ(log->size(), 1u);
}

}  // namespace
}  // namespace kestrune::drive
