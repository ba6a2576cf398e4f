// One audio sector put together from several reads byte by byte. The drive's C2 pointers mark each
// byte of a read it could not correct; a byte takes the value that reads marking it clean agree
// on, so a sector whose damage moves from read to read can still be had exactly. A byte any read
// flags never counts for that read, however often the flagged value comes back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"

namespace kestrune::rip {

// When a byte counts as settled.
struct ByteVoteRule {
  uint32_t agreeing = 2;   // clean reads that must agree on the byte's value
  bool unanimous = false;  // every clean read of the byte agrees; otherwise more than half of them
};

// The rule in words, for the secure rip log.
std::string ByteVoteRuleText(const ByteVoteRule& rule);

class ByteVote {
 public:
  static constexpr uint32_t kPointerBytes = disc::kSectorBytes / 8;  // one bit per audio byte

  explicit ByteVote(ByteVoteRule rule) : rule_(rule) {}

  // Forgets every read (a new sector).
  void Reset();
  // One read: its 2,352 audio bytes and its 294 C2 pointer bytes (bit 7 of pointer byte 0 marks
  // audio byte 0). Shorter spans add nothing.
  void Add(std::span<const uint8_t> audio, std::span<const uint8_t> pointers);

  uint32_t Reads() const { return reads_; }
  uint32_t SettledBytes() const { return settled_; }
  bool Settled() const { return reads_ > 0 && settled_ == disc::kSectorBytes; }
  // The fewest clean reads that agree on any byte's value: how strongly the weakest byte is held.
  uint32_t WeakestAgreement() const;
  // The leading clean value of every byte into audio (2,352 bytes); a byte no read marked clean
  // keeps what audio held.
  void Combine(std::span<uint8_t> audio) const;

 private:
  struct Position {
    uint16_t clean = 0;        // reads that marked this byte clean
    uint16_t leaderCount = 0;  // of those, the reads holding the leading value
    uint8_t leader = 0;
  };
  bool IsSettled(const Position& p) const;

  ByteVoteRule rule_;
  // counts_[position * 256 + value]: clean reads of that byte with that value. Taken when the first
  // read comes, so a run that never needs a vote never holds it.
  std::vector<uint16_t> counts_;
  std::vector<Position> positions_;
  uint32_t reads_ = 0;
  uint32_t settled_ = 0;
};

}  // namespace kestrune::rip
