/*
 * Turns the outcome of each scanned sector into the statistics of a whole scan. A table of
 * contents first becomes the audio ranges to read; a tally then takes the sectors one by one and
 * keeps buckets, zones, error runs and clusters current, and its finish derives averages, maxima,
 * patterns and the rating. For each sector the caller runs BeginSector and then one of Clean,
 * ErrorSector or ReadFailure, because the bucket is picked from the count of sectors done, which
 * the second call advances. The tally writes straight into the caller's result, which must outlive
 * it.
 */
#include "scans/scan_stats.hpp"

#include <algorithm>
#include <cstdint>

#include "disc/cd_capacity.hpp"
#include "disc/lengths.hpp"
#include "disc/rip_plan.hpp"

namespace kestrune::scans {

// First in table order, not the lowest address, as this is where reading begins; tracks with an
// empty range are passed over.
std::optional<uint32_t> ScanRange::FirstSector() const {
  for (const ScanTrack& t : tracks) {
    if (t.Sectors() > 0) return t.first;
  }
  return std::nullopt;
}

uint32_t ScanRange::TrackOf(uint32_t lba) const {
  for (const ScanTrack& t : tracks) {
    if (t.Sectors() > 0 && lba >= t.first && lba <= t.last) return t.number;
  }
  return 0;
}

ScanRange ScanRangeOf(const disc::DiscToc& toc) {
  ScanRange range;
  range.beyondCd = disc::BeyondCdProblem(toc);
  // Leaves before a track is taken, so callers see an empty range with 0 sectors next to the
  // reason.
  if (!range.beyondCd.empty()) return range;
  bool any = false;
  for (size_t i = 0; i < toc.tracks.size(); ++i) {
    const disc::TrackEntry& track = toc.tracks[i];
    if (!track.audio) continue;
    ScanTrack t;
    t.number = track.number;
    t.first = disc::FirstSectorOf(toc, i);
    t.last = disc::LastSectorOf(toc, i);
    t.lengthSectors = disc::TrackLengthSectors(toc, i);
    t.start = track.start;
    range.tracks.push_back(t);
    range.totalSectors += t.Sectors();
    // The first audio track seeds the bounds; otherwise the default start of 0 would win every
    // minimum below.
    if (!any) {
      range.span = {t.first, t.last};
      range.edges.start = t.first;
      any = true;
    }
    range.span.start = std::min(range.span.start, t.first);
    range.span.end = std::max(range.span.end, t.last);
    // Overwritten by each track, so it ends as the last sector of the last audio track in table
    // order, while span.end is the highest one. The two differ when the table is out of order.
    range.edges.end = t.last;
  }
  return range;
}

// Each boundary belongs to the outer side: in a range of 0 to 1000, LBA 329 is Inner, 330 Middle
// and 660 Outer. An LBA past the end gives a fraction above 1 and counts as Outer.
std::optional<Zone> ZoneOf(uint32_t lba, ZoneRange range) {
  if (range.end == range.start) return std::nullopt;
  const double f = static_cast<double>(lba - range.start) / static_cast<double>(range.end - range.start);
  if (f < 0.33) return Zone::Inner;
  if (f < 0.66) return Zone::Middle;
  return Zone::Outer;
}

// Thresholds are tested from the top down, so the first match decides: speed 24 gives 7, 23 gives
// 6, and everything below 4 gives 3.
uint32_t ClusterGapForSpeed(int32_t speed) {
  if (speed >= 40) return 8;
  if (speed >= 24) return 7;
  if (speed >= 16) return 6;
  if (speed >= 8) return 5;
  if (speed >= 4) return 4;
  return 3;
}

void BuildErrorClusters(const std::vector<uint32_t>& sortedLbas, int32_t speed,
                        std::vector<ErrorCluster>& out) {
  // With this cap no cluster is left out, so the omitted figures stay zero and can be dropped.
  ClusterBuilder builder(speed, SIZE_MAX);
  for (const uint32_t lba : sortedLbas) builder.Add(lba);
  OmittedClusters none;
  builder.Finish(out, none);
}

int32_t LargestClusterSpan(const std::vector<ErrorCluster>& clusters) {
  uint32_t largest = 0;
  for (const ErrorCluster& c : clusters) largest = std::max(largest, c.Span());
  return static_cast<int32_t>(largest);
}

int32_t LargestClusterSpan(const std::vector<ErrorCluster>& clusters, const OmittedClusters& omitted) {
  return std::max(LargestClusterSpan(clusters), static_cast<int32_t>(omitted.largestSpan));
}

size_t ClusterCount(const std::vector<ErrorCluster>& clusters, const OmittedClusters& omitted) {
  return clusters.size() + omitted.count;
}

// Kept clusters are measured here, while the omitted ones were already counted when
// ClusterBuilder::Close dropped them; both must use the same limit.
size_t PinholeClusters(const std::vector<ErrorCluster>& clusters, const OmittedClusters& omitted) {
  const auto kept = std::count_if(clusters.begin(), clusters.end(),
                                  [](const ErrorCluster& c) { return c.Span() <= kPinholeSpan; });
  return static_cast<size_t>(kept) + omitted.pinholes;
}

std::string OmittedClustersText(const OmittedClusters& omitted) {
  return "and " + std::to_string(omitted.count) + " more clusters not listed (the largest of them spans " +
         std::to_string(omitted.largestSpan) + " sectors)";
}

ClusterBuilder::ClusterBuilder(int32_t speed, size_t cap) : gap_(ClusterGapForSpeed(speed)), cap_(cap) {}

// Extends the open cluster or closes it and starts another. With a gap of 5 and a cluster of 100
// to 103, LBA 108 joins and makes the span 9, while 109 starts a new cluster.
void ClusterBuilder::Add(uint32_t lba) {
  if (open_) {
    // The sums are made in 64 bits, so an address near the top of the 32-bit range does not wrap.
    // A repeated LBA also passes and is counted again in errorSectors.
    const bool after = lba >= cluster_.endLba && uint64_t{lba} <= uint64_t{cluster_.endLba} + gap_;
    const bool within = lba >= cluster_.startLba && lba < cluster_.endLba;
    const bool before = lba < cluster_.startLba && uint64_t{lba} + gap_ >= cluster_.startLba;
    if (after || within || before) {
      cluster_.startLba = std::min(cluster_.startLba, lba);
      cluster_.endLba = std::max(cluster_.endLba, lba);
      ++cluster_.errorSectors;
      return;
    }
    // A closed cluster is not reopened: an LBA that later falls beside it starts one of its own.
    Close();
  }
  cluster_ = {lba, lba, 1};
  open_ = true;
}

void ClusterBuilder::Close() {
  // Lets Finish run on a builder that saw no bad sector.
  if (!open_) return;
  open_ = false;
  if (kept_.size() < cap_) {
    kept_.push_back(cluster_);
    return;
  }
  // Past the cap only the figures survive, so they must be taken now; the cluster itself is lost
  // with the next Add.
  ++omitted_.count;
  omitted_.largestSpan = std::max(omitted_.largestSpan, cluster_.Span());
  if (cluster_.Span() <= kPinholeSpan) ++omitted_.pinholes;
}

void ClusterBuilder::Finish(std::vector<ErrorCluster>& kept, OmittedClusters& omitted) {
  // The last cluster is still open when the scan ends and would be missing from the list without
  // this.
  Close();
  kept = std::move(kept_);
  // A moved-from vector has no specified content, so it is cleared. The builder is then empty, and
  // a second Finish without new sectors hands over an empty list.
  kept_.clear();
  omitted = omitted_;
  omitted_ = {};
}

double ZoneRate(int32_t errors, int32_t sectors) {
  // The cast comes before the division, which would otherwise be done in integers: 1 bad sector of
  // 200 gives 0.5 and not 0.
  return sectors > 0 ? static_cast<double>(errors) / sectors * 100.0 : 0.0;
}

std::array<double, kZoneCount> ZoneRates(const std::array<int32_t, kZoneCount>& errors,
                                         const std::array<int32_t, kZoneCount>& sectors) {
  std::array<double, kZoneCount> rates{};
  for (size_t z = 0; z < kZoneCount; ++z) rates[z] = ZoneRate(errors[z], sectors[z]);
  return rates;
}

// The order of the tests is the ranking: a single failed read outweighs everything, then the
// average decides, then the longest run. An average of 0.4 is GOOD with a run of 2, ACCEPTABLE
// with 3 and POOR with 10.
std::string RateScanQuality(const ErrorScanResult& r) {
  if (r.readFailures >= 1) return "BAD";
  if (r.sectorsWithC2 == 0) return "EXCELLENT";
  if (r.avgC2PerSecond >= 10.0) return "POOR";
  if (r.avgC2PerSecond >= 1.0) return r.longestErrorRun >= 10 ? "POOR" : "ACCEPTABLE";
  if (r.longestErrorRun < 3) return "GOOD";
  return r.longestErrorRun >= 10 ? "POOR" : "ACCEPTABLE";
}

PatternTests C2ScanPatterns(const std::array<double, kZoneCount>& rates) {
  const double inner = rates[0], middle = rates[1], outer = rates[2];
  PatternTests t;
  // An edge must exceed three times the middle rate; when the middle is clean, any error at an
  // edge is enough.
  t.edgeConcentration = middle > 0 ? (inner > 3 * middle || outer > 3 * middle) : (inner > 0 || outer > 0);
  // Rates of 1, 2 and 4 percent pass, as 4 > 3 and 2 > 1.5; rates of 1, 2 and 3 do not, since 3 is
  // not above 3.
  t.progressivePattern = outer > 1.5 * middle && middle > 1.5 * inner;
  return t;
}

PatternTests BlerScanPatterns(const std::array<double, kZoneCount>& rates) {
  const double inner = rates[0], middle = rates[1], outer = rates[2];
  PatternTests t;
  // Compares the two edges with each other and asks for more than 1 percent, so 0.4 against 0.9 is
  // not taken for a concentration although it more than doubles.
  t.edgeConcentration = (outer > 2 * inner && outer > 1.0) || (inner > 2 * outer && inner > 1.0);
  t.progressivePattern = inner < middle && middle < outer && outer > 0.5;
  return t;
}

PatternTests RotScanPatterns(const std::array<double, kZoneCount>& rates, bool outerHasSectors) {
  const double inner = rates[0], middle = rates[1], outer = rates[2];
  PatternTests t;
  // Looks at the outer edge alone; a zone without scanned sectors has rate 0 and proves nothing.
  t.edgeConcentration = outerHasSectors && outer > 2 * inner && outer > 1.0;
  t.progressivePattern = inner < middle && middle < outer && outerHasSectors && outer > 0.5;
  return t;
}

ScanTally::ScanTally(ErrorScanResult& result, ZoneRange zones, uint32_t totalSectors, int32_t speed,
                     size_t clusterCap)
    : result_(result), zones_(zones), clusters_(speed, clusterCap) {
  result_ = ErrorScanResult{};
  result_.totalSectors = totalSectors;
  // Rounds up to whole seconds: 76 sectors give 150 / 75 = 2.
  result_.durationSeconds = static_cast<uint32_t>((uint64_t{totalSectors} + 74) / 75);
  // The extra bucket keeps the list from being empty even for 0 sectors, which the size() - 1 in
  // BeginSector relies on.
  result_.perSecond.assign(size_t{result_.durationSeconds} + 1, SecondBucket{});
}

void ScanTally::BeginSector(uint32_t lba) {
  // The bucket follows the number of sectors processed, not the address, so gaps between tracks
  // leave no empty seconds. Sectors beyond the announced total go into the last bucket.
  bucket_ = std::min<size_t>(processed_ / disc::kSectorsPerSecond, result_.perSecond.size() - 1);
  if (processed_ % disc::kSectorsPerSecond == 0)
    result_.perSecond[bucket_].firstLba = static_cast<int32_t>(lba);
}

void ScanTally::Clean(uint32_t lba) {
  run_ = 0;
  if (const auto zone = ZoneOf(lba, zones_)) ++result_.zoneSectors[static_cast<size_t>(*zone)];
  ++processed_;
}

// Shared by C2 errors and failed reads, so a run or cluster can mix both; only Clean ends a run.
void ScanTally::Bad(uint32_t lba) {
  ++run_;
  result_.longestErrorRun = std::max(result_.longestErrorRun, run_);
  ++bad_;
  clusters_.Add(lba);
  if (const auto zone = ZoneOf(lba, zones_)) {
    ++result_.zoneSectors[static_cast<size_t>(*zone)];
    ++result_.zoneErrors[static_cast<size_t>(*zone)];
  }
  ++processed_;
}

void ScanTally::ErrorSector(uint32_t lba, int32_t c2Count) {
  result_.totalC2Errors += c2Count;
  result_.perSecond[bucket_].c2Errors += c2Count;
  ++result_.sectorsWithC2;
  // The strict comparison keeps the first sector that reached the maximum.
  if (c2Count > result_.maxC2InSector) {
    result_.maxC2InSector = c2Count;
    result_.maxC2SectorLba = static_cast<int32_t>(lba);
  }
  Bad(lba);
}

// Adds nothing to the C2 sums or to sectorsWithC2, so the average does not show failed reads; the
// rating tests them separately.
void ScanTally::ReadFailure(uint32_t lba) {
  ++result_.readFailures;
  Bad(lba);
}

void ScanTally::TakeClusters(std::vector<ErrorCluster>& kept, OmittedClusters& omitted) {
  clusters_.Finish(kept, omitted);
}

void ScanTally::Finish(Variant variant) {
  ErrorScanResult& r = result_;
  r.avgC2PerSecond = r.durationSeconds > 0 ? static_cast<double>(r.totalC2Errors) / r.durationSeconds : 0.0;
  for (const SecondBucket& b : r.perSecond) {
    if (b.c2Errors > r.maxC2PerSecond) {
      r.maxC2PerSecond = b.c2Errors;
      r.maxC2PerSecondLba = b.firstLba;
    }
  }
  if (variant == Variant::C2Scan || bad_ > 0) {
    // This empties the builder, so a later TakeClusters returns nothing.
    TakeClusters(r.clusters, r.omittedClusters);
    r.largestCluster = LargestClusterSpan(r.clusters, r.omittedClusters);
    const auto rates = ZoneRates(r.zoneErrors, r.zoneSectors);
    const PatternTests t = variant == Variant::C2Scan ? C2ScanPatterns(rates) : BlerScanPatterns(rates);
    r.edgeConcentration = t.edgeConcentration;
    r.progressivePattern = t.progressivePattern;
  }
  // Rated last because the rating reads the average worked out above.
  r.qualityRating = RateScanQuality(r);
}

}  // namespace kestrune::scans
