/*
 * Feeds hand-made tracks, sectors and rates to the scan statistics and compares the outcome with
 * figures worked out by hand; no drive takes part. The range tests turn a table of contents into
 * the sectors to scan. The tally tests call BeginSector and then Clean, ErrorSector or ReadFailure
 * for a sector, in rising order, and call Finish before they read the ErrorScanResult that the
 * tally fills by reference. The remaining tests call the rules for clusters, ratings, patterns and
 * zones directly, mostly at the values where the answer changes.
 */
#include "scans/scan_stats.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kestrune::scans {
namespace {

// The end is the track's last sector, not the one after it. A pregapStart equal to start means no
// pregap.
disc::TrackEntry Track(uint32_t number, uint32_t pregapStart, uint32_t start, uint32_t end, bool audio = true,
                       int32_t session = 1) {
  disc::TrackEntry t;
  t.number = number;
  t.pregapStart = pregapStart;
  t.start = start;
  t.end = end;
  t.audio = audio;
  t.data = !audio;
  t.session = session;
  return t;
}

TEST(ScanRange, Track1FromLbaZeroAndOthersFromTheirPregap) {
  disc::DiscToc toc;
  // Track 1 starts at 150 but is scanned from 0, so the total is 2,000 sectors (0-1999). Sector
  // 1000 is in track 2's pregap and counts as track 2; sector 2000 lies past the end and gives 0.
  toc.tracks = {Track(1, 150, 150, 999), Track(2, 1000, 1150, 1999)};
  const ScanRange r = ScanRangeOf(toc);
  ASSERT_EQ(r.tracks.size(), 2u);
  EXPECT_EQ(r.tracks[0].first, 0u);
  EXPECT_EQ(r.tracks[1].first, 1000u);
  EXPECT_EQ(r.totalSectors, 2000u);
  EXPECT_EQ(r.TrackOf(1000), 2u);
  EXPECT_EQ(r.TrackOf(2000), 0u);
}

TEST(ScanRange, EnhancedCdStopsBeforeTheSessionGapAndDataFirstScansOnlyAudio) {
  disc::DiscToc enhanced;
  // The table gives track 2 everything up to the data session's first track.
  enhanced.tracks = {Track(1, 0, 0, 8999), Track(2, 9000, 9000, 9000 + 5000 + 11400 - 1),
                     Track(3, 25400, 25400, 40000, false, 2)};
  const ScanRange e = ScanRangeOf(enhanced);
  EXPECT_EQ(e.totalSectors, 14000u);
  EXPECT_EQ(e.edges.end, 13999u);

  disc::DiscToc dataFirst;
  dataFirst.tracks = {Track(1, 0, 0, 4999, false), Track(2, 5000, 5150, 9999)};
  const ScanRange d = ScanRangeOf(dataFirst);
  EXPECT_EQ(d.totalSectors, 5000u);
  EXPECT_EQ(d.FirstSector(), 5000u);
  // With no tracks there is no first sector; 0 would be a valid address, so the answer is an empty
  // optional.
  EXPECT_EQ(ScanRangeOf(disc::DiscToc{}).FirstSector(), std::nullopt);
}

TEST(ScanTally, SeventySixSectorsGiveThreeBucketsAndTheSeventySixthOpensTheSecond) {
  ErrorScanResult r;
  ScanTally tally(r, {0, 75}, 76, 0);
  for (uint32_t lba = 0; lba < 76; ++lba) {
    // The offset of 10 shows that seconds are counted from the sectors fed in, not from the
    // address: the second bucket opens at LBA 85, where address arithmetic would open it at 75.
    // Its 4 errors over 2 seconds give the average of 2.0, and the third bucket stays unused.
    tally.BeginSector(lba + 10);
    if (lba == 75) {
      tally.ErrorSector(lba + 10, 4);
    } else {
      tally.Clean(lba + 10);
    }
  }
  tally.Finish(ScanTally::Variant::C2Scan);
  EXPECT_EQ(r.durationSeconds, 2u);
  ASSERT_EQ(r.perSecond.size(), 3u);
  EXPECT_EQ(r.perSecond[1].firstLba, 85);
  EXPECT_EQ(r.perSecond[1].c2Errors, 4);
  EXPECT_EQ(r.perSecond[2].firstLba, 0);
  EXPECT_EQ(r.maxC2PerSecondLba, 85);
  EXPECT_DOUBLE_EQ(r.avgC2PerSecond, 2.0);
}

TEST(ScanTally, RunsZonesAndMaximaKeepTheEarliest) {
  ErrorScanResult r;
  ScanTally tally(r, {0, 99}, 100, 0);
  // Sectors 1, 2 and 3 form the longest run, as a failed read continues a run and the clean sector
  // 4 ends it. The failure also counts in the inner zone's 4 errors (1, 2, 3, 5) but not in
  // sectorsWithC2 (1, 2, 5, 90).
  const std::vector<int> c2 = {0, 5, 5, -1, 0, 5};  // -1: failed read
  for (uint32_t lba = 0; lba < 100; ++lba) {
    tally.BeginSector(lba);
    const int v = lba < c2.size() ? c2[lba] : (lba == 90 ? 7 : 0);
    if (v < 0) {
      tally.ReadFailure(lba);
    } else if (v > 0) {
      tally.ErrorSector(lba, v);
    } else {
      tally.Clean(lba);
    }
  }
  tally.Finish(ScanTally::Variant::C2Scan);
  EXPECT_EQ(r.longestErrorRun, 3);
  EXPECT_EQ(r.maxC2InSector, 7);
  EXPECT_EQ(r.maxC2SectorLba, 90);
  EXPECT_EQ(r.sectorsWithC2, 4);
  EXPECT_EQ(r.readFailures, 1);
  EXPECT_EQ(r.zoneErrors, (std::array<int32_t, 3>{4, 0, 1}));
  EXPECT_EQ(r.zoneSectors[0] + r.zoneSectors[1] + r.zoneSectors[2], 100);
  EXPECT_EQ(r.qualityRating, "BAD");
  // The clean sector 4 does not split the first cluster: it spans 5 sectors and holds 4 with
  // errors.
  ASSERT_EQ(r.clusters.size(), 2u);  // 1-5, and 90
  EXPECT_EQ(r.clusters[0].errorSectors, 4);
  EXPECT_EQ(r.largestCluster, 5);
}

TEST(ScanTally, ASingleSectorRangeLeavesEveryZoneEmpty) {
  ErrorScanResult r;
  // First and last sector are the same, so there is no length to take a fraction of and the sector
  // belongs to no zone.
  ScanTally tally(r, {500, 500}, 1, 0);
  tally.BeginSector(500);
  tally.ErrorSector(500, 3);
  tally.Finish(ScanTally::Variant::C2Scan);
  EXPECT_EQ(r.zoneSectors, (std::array<int32_t, 3>{}));
  EXPECT_EQ(r.zoneErrors, (std::array<int32_t, 3>{}));
  EXPECT_EQ(r.perSecond.size(), 2u);
  EXPECT_FALSE(r.edgeConcentration);
}

TEST(Clusters, GapDependsOnSpeed) {
  // The distances are 3 and 4. Speed 0 allows a gap of 3, which joins 100 and 103 but leaves 107
  // alone; speed 8 allows 5 and joins all three into a span of 107 - 100 + 1 = 8.
  const std::vector<uint32_t> lbas = {100, 103, 107};
  std::vector<ErrorCluster> out;
  BuildErrorClusters(lbas, 0, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].startLba, 100u);
  EXPECT_EQ(out[0].endLba, 103u);
  EXPECT_EQ(out[0].errorSectors, 2);
  EXPECT_EQ(out[1].Span(), 1u);
  // The same vector is passed again: its old clusters have to be replaced, not added to.
  BuildErrorClusters(lbas, 8, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].errorSectors, 3);
  EXPECT_EQ(LargestClusterSpan(out), 8);
  BuildErrorClusters({}, 8, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(LargestClusterSpan(out), 0);
  const std::vector<std::pair<int, uint32_t>> gaps = {{0, 3},  {3, 3},  {4, 4},  {7, 4},  {8, 5},
                                                      {15, 5}, {16, 6}, {23, 6}, {24, 7}, {40, 8}};
  for (const auto& [speed, gap] : gaps) EXPECT_EQ(ClusterGapForSpeed(speed), gap) << speed;
}

TEST(Rating, BoundsOfEachRating) {
  struct Case {
    int32_t failures, withC2;
    double avg;
    int32_t run;
    const char* rating;
  };
  // A failed read is BAD even without C2 errors. With an average of 0.5, a run of 2 is GOOD, 3
  // ACCEPTABLE and 10 POOR; an average of 10.0 is POOR whatever the run.
  const Case cases[] = {
      {1, 0, 0.0, 0, "BAD"},        {0, 0, 0.0, 0, "EXCELLENT"}, {0, 5, 0.5, 2, "GOOD"},
      {0, 5, 0.5, 3, "ACCEPTABLE"}, {0, 5, 0.5, 10, "POOR"},     {0, 5, 9.9, 9, "ACCEPTABLE"},
      {0, 5, 1.0, 10, "POOR"},      {0, 5, 10.0, 0, "POOR"},
  };
  for (const Case& c : cases) {
    ErrorScanResult r;
    r.readFailures = c.failures;
    r.sectorsWithC2 = c.withC2;
    r.avgC2PerSecond = c.avg;
    r.longestErrorRun = c.run;
    EXPECT_EQ(RateScanQuality(r), c.rating) << c.avg << " run " << c.run;
  }
}

TEST(Patterns, EachScanKeepsItsOwnRules) {
  EXPECT_TRUE(C2ScanPatterns({0.1, 0.0, 0.0}).edgeConcentration);
  EXPECT_FALSE(C2ScanPatterns({0.0, 0.0, 0.0}).edgeConcentration);
  EXPECT_TRUE(C2ScanPatterns({1.0, 2.0, 4.0}).progressivePattern);
  EXPECT_FALSE(C2ScanPatterns({1.0, 1.5, 4.0}).progressivePattern);
  EXPECT_TRUE(BlerScanPatterns({0.4, 0.0, 1.1}).edgeConcentration);
  EXPECT_FALSE(BlerScanPatterns({0.4, 0.0, 1.0}).edgeConcentration);
  EXPECT_TRUE(BlerScanPatterns({0.1, 0.2, 0.6}).progressivePattern);
  EXPECT_FALSE(BlerScanPatterns({0.1, 0.2, 0.5}).progressivePattern);
  // The same rates give opposite answers here, decided by the flag alone; the last check shows
  // that the flag is not enough when the first rate is 2.0.
  EXPECT_FALSE(RotScanPatterns({0.0, 0.0, 3.0}, false).edgeConcentration);
  EXPECT_TRUE(RotScanPatterns({0.0, 0.0, 3.0}, true).edgeConcentration);
  EXPECT_FALSE(RotScanPatterns({2.0, 0.0, 3.0}, true).edgeConcentration);
}

TEST(Zones, FractionsOfTheReferenceRange) {
  EXPECT_EQ(ZoneOf(32, {0, 100}), Zone::Inner);
  // A bound belongs to the zone that starts there: 33 of 100 is already Middle and 66 already
  // Outer.
  EXPECT_EQ(ZoneOf(33, {0, 100}), Zone::Middle);
  EXPECT_EQ(ZoneOf(66, {0, 100}), Zone::Outer);
  EXPECT_EQ(ZoneOf(5, {5, 5}), std::nullopt);
  EXPECT_DOUBLE_EQ(ZoneRate(1, 3), 100.0 / 3);
  // Zero sectors give a rate of 0 instead of a division by zero.
  EXPECT_DOUBLE_EQ(ZoneRate(0, 0), 0.0);
}

}  // namespace
}  // namespace kestrune::scans
