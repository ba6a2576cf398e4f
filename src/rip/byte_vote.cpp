/*
 * Votes on one sector: each read adds its unflagged bytes to a tally per position and value, and
 * the leader and the count of settled positions are updated at once, so asking whether the sector
 * is settled needs no scan. Reset must come between sectors, or their tallies would mix.
 */
#include "rip/byte_vote.hpp"

#include <algorithm>

namespace kestrune::rip {

std::string ByteVoteRuleText(const ByteVoteRule& rule) {
  std::string text = "each byte takes a value that at least " + std::to_string(rule.agreeing) +
                     " reads marked clean by the C2 pointers agree on, ";
  text +=
      rule.unanimous ? "with no clean read of it disagreeing" : "held by more than half of its clean reads";
  return text + "; a byte flagged by C2 is never taken, and the sector counts as verified only when all " +
         std::to_string(disc::kSectorBytes) + " bytes are settled so";
}

void ByteVote::Reset() {
  if (reads_ == 0) return;
  std::fill(counts_.begin(), counts_.end(), uint16_t{0});
  std::fill(positions_.begin(), positions_.end(), Position{});
  reads_ = 0;
  settled_ = 0;
}

bool ByteVote::IsSettled(const Position& p) const {
  // A rule of 0 is raised to 1. Otherwise an unread byte would pass the unanimous test as 0 == 0,
  // and settled_, which counts only changes, would miss it.
  if (p.leaderCount < std::max<uint32_t>(rule_.agreeing, 1)) return false;
  return rule_.unanimous ? p.leaderCount == p.clean : uint32_t{p.leaderCount} * 2 > p.clean;
}

void ByteVote::Add(std::span<const uint8_t> audio, std::span<const uint8_t> pointers) {
  if (audio.size() < disc::kSectorBytes || pointers.size() < kPointerBytes) return;
  if (counts_.empty()) {
    counts_.assign(size_t{disc::kSectorBytes} * 256, 0);
    positions_.assign(disc::kSectorBytes, Position{});
  }
  if (reads_ == UINT16_MAX) return;  // the counts would overflow; no rule needs that many reads
  ++reads_;
  for (uint32_t i = 0; i < disc::kSectorBytes; ++i) {
    if ((pointers[i / 8] & (0x80u >> (i % 8))) != 0) continue;  // the drive could not correct it
    Position& p = positions_[i];
    const bool was = IsSettled(p);
    const uint8_t value = audio[i];
    const uint16_t count = ++counts_[size_t{i} * 256 + value];
    ++p.clean;
    // A tie keeps the earlier leader: after 5 and 9 the leader is 5, and a second 9 takes over
    // with 2 against 1.
    if (value == p.leader || count > p.leaderCount) {
      p.leader = value;
      p.leaderCount = count;
    }
    const bool is = IsSettled(p);
    if (is && !was) ++settled_;
    // A later read can undo a settled byte: with unanimous and agreeing 2, reads 7, 7 settle it,
    // then a clean 8 leaves 2 of 3.
    if (was && !is) --settled_;
  }
}

uint32_t ByteVote::WeakestAgreement() const {
  if (positions_.empty()) return 0;
  uint32_t weakest = UINT32_MAX;
  for (const Position& p : positions_) weakest = std::min<uint32_t>(weakest, p.leaderCount);
  return weakest;
}

void ByteVote::Combine(std::span<uint8_t> audio) const {
  if (audio.size() < disc::kSectorBytes || positions_.empty()) return;
  for (uint32_t i = 0; i < disc::kSectorBytes; ++i) {
    if (positions_[i].clean > 0) audio[i] = positions_[i].leader;
  }
}

}  // namespace kestrune::rip
