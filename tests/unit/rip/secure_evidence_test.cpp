// The per-sector evidence of the secure engine: its verdict depends only on which reads were made,
// never on their order, and content that the drive flagged or that disagrees is never verified.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "rip/secure_extraction.hpp"

namespace kestrune::rip {
namespace {

using Read = SectorEvidence::Read;

struct ReadOf {
  Read read;
  uint32_t hash;
  uint32_t c2;
};

// A sector's content told by a number: the number in the first four bytes, the rest zero.
std::vector<uint8_t> ContentOf(uint32_t tag) {
  std::vector<uint8_t> bytes(disc::kSectorBytes, 0);
  std::memcpy(bytes.data(), &tag, sizeof tag);
  return bytes;
}

// Weighs the reads as the engine does, with a slot that holds what the evidence says it should.
// Each read's hash is given as its tag, so the order of contents is that of their tags.
struct Sector {
  SectorEvidence evidence;
  std::vector<uint8_t> slot;
  bool Add(Read read, uint32_t tag, uint32_t c2) {
    const std::vector<uint8_t> bytes = ContentOf(tag);
    const bool rewrite =
        evidence.Add(read, ReadContent(bytes, tag), c2,
                     evidence.NeedsSlot(read) ? std::span<const uint8_t>(slot) : std::span<const uint8_t>());
    if (rewrite) slot = bytes;
    return rewrite;
  }
};

SectorEvidence Replay(const std::vector<ReadOf>& reads) {
  Sector sector;
  for (const ReadOf& r : reads) (void)sector.Add(r.read, r.hash, r.c2);
  return std::move(sector.evidence);
}

TEST(SectorEvidence, VerdictAndLeaderDoNotDependOnTheOrderOfReads) {
  const SecureRipSettings settings{2, 2, 16, 2, true, false};
  const std::vector<std::vector<ReadOf>> histories = {
      {{Read::Clean, 5, 0}, {Read::Clean, 5, 0}, {Read::Clean, 9, 0}},
      {{Read::Clean, 5, 0}, {Read::Clean, 9, 0}},
      {{Read::Clean, 9, 0}, {Read::Clean, 5, 0}, {Read::Clean, 9, 0}, {Read::Clean, 5, 0}},
      {{Read::Failed, 0, 0}, {Read::C2Flagged, 3, 7}, {Read::Clean, 8, 0}, {Read::Clean, 8, 0}},
      {{Read::C2Flagged, 3, 7}, {Read::C2Flagged, 4, 2}, {Read::Failed, 0, 0}},
      {{Read::Clean, 1, 0},
       {Read::Clean, 2, 0},
       {Read::Clean, 2, 0},
       {Read::Clean, 3, 0},
       {Read::Clean, 1, 0},
       {Read::Clean, 2, 0}},
  };
  for (const auto& history : histories) {
    std::vector<size_t> order(history.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const SectorEvidence reference = Replay(history);
    do {
      std::vector<ReadOf> permuted;
      for (const size_t i : order) permuted.push_back(history[i]);
      const SectorEvidence evidence = Replay(permuted);
      EXPECT_EQ(evidence.State(settings), reference.State(settings));
      EXPECT_EQ(evidence.LeaderHash(), reference.LeaderHash());
      EXPECT_EQ(evidence.LeaderCount(), reference.LeaderCount());
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST(SectorEvidence, StatesRankTheAgreementOfReads) {
  const SecureRipSettings twoOfTwo{2, 2, 16, 2, true, false};
  const SecureRipSettings threeOfThree{3, 3, 32, 3, true, false};
  struct Case {
    std::string name;
    std::vector<ReadOf> reads;
    SecureRipSettings settings;
    SectorState state;
    uint32_t leader;
  };
  const std::vector<Case> cases = {
      {"nothing read", {{Read::Failed, 0, 0}, {Read::Failed, 0, 0}}, twoOfTwo, SectorState::NotRead, 0},
      {"only flagged reads: the least damaged stands in",
       {{Read::C2Flagged, 7, 9}, {Read::C2Flagged, 4, 2}, {Read::C2Flagged, 4, 2}},
       twoOfTwo,
       SectorState::C2Flagged,
       4},
      {"one clean read", {{Read::Clean, 5, 0}}, twoOfTwo, SectorState::Unconfirmed, 5},
      {"two contents tied: no verdict, the lower hash kept",
       {{Read::Clean, 9, 0}, {Read::Clean, 5, 0}, {Read::Clean, 9, 0}, {Read::Clean, 5, 0}},
       twoOfTwo,
       SectorState::Unconfirmed,
       5},
      {"two of three",
       {{Read::Clean, 5, 0}, {Read::Clean, 9, 0}, {Read::Clean, 5, 0}},
       twoOfTwo,
       SectorState::Verified,
       5},
      {"matched, but fewer reads than the minimum",
       {{Read::Clean, 5, 0}, {Read::Clean, 5, 0}},
       threeOfThree,
       SectorState::Matched,
       5},
      {"a clean content outranks flagged ones",
       {{Read::C2Flagged, 1, 1}, {Read::Clean, 6, 0}, {Read::C2Flagged, 1, 1}, {Read::Clean, 6, 0}},
       twoOfTwo,
       SectorState::Verified,
       6},
  };
  for (const Case& c : cases) {
    const SectorEvidence evidence = Replay(c.reads);
    EXPECT_EQ(evidence.State(c.settings), c.state) << c.name;
    EXPECT_EQ(evidence.LeaderHash(), c.leader) << c.name;
  }
  EXPECT_LT(SectorState::NotRead, SectorState::C2Flagged);
  EXPECT_LT(SectorState::C2Flagged, SectorState::Unconfirmed);
  EXPECT_LT(SectorState::Unconfirmed, SectorState::Matched);
  EXPECT_LT(SectorState::Matched, SectorState::Verified);
}

TEST(SectorEvidence, SlotIsRewrittenOnlyWhenTheLeadingContentChanges) {
  Sector sector;
  EXPECT_FALSE(sector.Add(Read::Failed, 0, 0));
  EXPECT_TRUE(sector.Add(Read::C2Flagged, 40, 5));   // something to stand in
  EXPECT_FALSE(sector.Add(Read::C2Flagged, 41, 9));  // more damaged
  EXPECT_TRUE(sector.Add(Read::Clean, 30, 0));       // the first clean content
  EXPECT_FALSE(sector.Add(Read::Clean, 30, 0));      // same content again
  EXPECT_FALSE(sector.Add(Read::Clean, 10, 0));      // behind
  EXPECT_FALSE(sector.Add(Read::C2Flagged, 1, 1));
  EXPECT_TRUE(sector.Add(Read::Clean, 10, 0));  // level, lower hash
  EXPECT_TRUE(sector.slot == ContentOf(10));
  // Content 30 was put aside when 10 took the lead; a third read of it takes the lead back.
  EXPECT_TRUE(sector.Add(Read::Clean, 30, 0));
  EXPECT_TRUE(sector.slot == ContentOf(30));
  EXPECT_EQ(sector.evidence.LeaderCount(), 3u);
}

TEST(SectorEvidence, ReadsWhoseHashesCollideAreStillTwoContents) {
  // Two reads that differ in one byte but carry the same hash: they never count as a match.
  const SecureRipSettings twoOfTwo{2, 2, 16, 2, true, false};
  const std::vector<uint8_t> a(disc::kSectorWithSubBytes, 0x5A);
  std::vector<uint8_t> b = a;
  b[1000] ^= 0x01;
  constexpr uint32_t kSameHash = 0x12345678;
  SectorEvidence evidence;
  EXPECT_TRUE(evidence.Add(Read::Clean, ReadContent(a, kSameHash), 0));
  EXPECT_FALSE(evidence.Add(Read::Clean, ReadContent(b, kSameHash), 0, a));
  EXPECT_EQ(evidence.LeaderCount(), 1u);
  EXPECT_EQ(evidence.State(twoOfTwo), SectorState::Unconfirmed);
  // The same bytes again (with a subchannel that differs) are a match.
  std::vector<uint8_t> again = a;
  again[2400] ^= 0xFF;
  EXPECT_FALSE(evidence.Add(Read::Clean, ReadContent(again, kSameHash), 0, a));
  EXPECT_EQ(evidence.LeaderCount(), 2u);
  EXPECT_EQ(evidence.State(twoOfTwo), SectorState::Verified);
}

TEST(SecureRip, HashQualityAndPresets) {
  // FNV-1a of 2,352 zero bytes, and of a sector whose first byte is 1.
  const std::vector<uint8_t> zero(disc::kSectorWithSubBytes, 0);
  uint32_t expected = 0x811C9DC5u;
  for (int i = 0; i < 2352; ++i) expected *= 0x01000193u;
  EXPECT_EQ(SectorHash(zero), expected);
  std::vector<uint8_t> one = zero;
  one[2400] = 1;  // subchannel bytes do not count
  EXPECT_EQ(SectorHash(one), expected);

  // Only a copy verified in full is called good: 45,203 of 45,210 sectors is not.
  struct Quality {
    uint32_t verified, total;
    std::string name;
  };
  for (const Quality& q : {Quality{1000, 1000, "Excellent"}, Quality{45203, 45210, "Not verified"},
                           Quality{998, 1000, "Not verified"}, Quality{0, 1000, "Not verified"},
                           Quality{0, 0, "Not verified"}}) {
    EXPECT_EQ(QualityFor(q.verified, q.total), q.name) << q.verified << "/" << q.total;
  }

  struct Preset {
    SecureMode mode;
    int32_t minPasses, maxPasses, matches;
    bool fastPath;
    std::string name;
  };
  for (const Preset& p : {Preset{SecureMode::Fast, 1, 8, 2, true, "Fast"},
                          Preset{SecureMode::Standard, 2, 16, 2, false, "Standard"},
                          Preset{SecureMode::Paranoid, 3, 32, 3, false, "Paranoid"}}) {
    const SecureRipSettings s = SecurePreset(p.mode);
    EXPECT_EQ(s.minPasses, p.minPasses);
    EXPECT_EQ(s.maxPasses, p.maxPasses);
    EXPECT_EQ(s.requiredMatches, p.matches);
    EXPECT_TRUE(s.c2Guided);
    EXPECT_EQ(s.fastPath, p.fastPath);
    EXPECT_EQ(SecureModeName(s.mode), p.name);
  }
  EXPECT_EQ(SecureModeName(4), "Custom");
  EXPECT_EQ(SecureModeName(77), "Custom");
}

// The log's rows come back as they were added, forwards and backwards, whichever field ends a run
// of rows kept together, and a hash named later lands on its own row.
TEST(SecureSectorRows, GiveBackEveryRowAsAdded) {
  const std::vector<SecureSectorRecord> added = {
      {100, 1, 1, 1, 1, 0, 0.5, true, 0x10},   {101, 1, 1, 1, 1, 0, 0.5, true, 0x11},  // one run
      {102, 1, 1, 1, 1, 0, 0.5, true, 0x12},   {104, 1, 1, 1, 1, 0, 0.5, true, 0x14},  // an LBA left out
      {105, 2, 1, 1, 1, 0, 0.5, true, 0x15},                                           // another track
      {106, 2, 2, 1, 1, 0, 0.5, true, 0x16},                                           // another phase
      {107, 2, 2, 2, 1, 0, 0.5, true, 0x17},                                           // passes
      {108, 2, 2, 2, 2, 0, 0.5, true, 0x18},                                           // matches
      {109, 2, 2, 2, 2, 7, 0.5, true, 0x19},                                           // C2 errors
      {110, 2, 2, 2, 2, 7, 0.75, true, 0x1a},                                          // read time
      {111, 2, 2, 2, 2, 7, 0.75, false, 0x1b},                                         // verified
      {111, 2, 3, 9, 2, 7, 40.0, false, 0x1c},                                         // the same LBA again
      {112, 2, 3, 9, 2, 7, 40.0, false, 0x1d}};
  SecureSectorRows rows;
  EXPECT_TRUE(rows.empty());
  for (const SecureSectorRecord& r : added) rows.push_back(r);
  rows.SetHash(3, 0xabcd);
  std::vector<SecureSectorRecord> expected = added;
  expected[3].hash = 0xabcd;
  auto same = [](const SecureSectorRecord& a, const SecureSectorRecord& b) {
    return a.lba == b.lba && a.track == b.track && a.phase == b.phase && a.passes == b.passes &&
           a.matches == b.matches && a.c2Errors == b.c2Errors && a.readMs == b.readMs &&
           a.verified == b.verified && a.hash == b.hash;
  };
  ASSERT_EQ(rows.size(), expected.size());
  const std::vector<SecureSectorRecord> forwards(rows.begin(), rows.end());
  const std::vector<SecureSectorRecord> backwards(rows.rbegin(), rows.rend());
  ASSERT_EQ(forwards.size(), expected.size());
  ASSERT_EQ(backwards.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(same(forwards[i], expected[i])) << "row " << i;
    EXPECT_TRUE(same(backwards[expected.size() - 1 - i], expected[i])) << "row " << i << " from the end";
  }
}

}  // namespace
}  // namespace kestrune::rip
