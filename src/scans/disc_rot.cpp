/*
 * Estimates how far a disc has decayed, in two passes over its audio. The first reads the sectors
 * with C2 reporting and gathers errors by zone and by cluster; the zone rates then set how densely
 * the second samples, where CheckReadConsistency compares repeated reads of one sector.
 * AssessRotRisk turns both findings into a score and a level, and RotRecommendation maps the level
 * to advice. DiscRotResult carries the figures between these steps, so zones, clusters and the
 * inconsistency rate have to be filled in before the assessment, and the report only formats what
 * is there.
 */
#include "scans/disc_rot.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drive/sector_read.hpp"
#include "scans/report_file.hpp"

namespace kestrune::scans {

namespace {

// Percent of the tested sectors, to be exceeded and not just reached: 3 differing sectors of 60
// are exactly 5% and do not count as unstable.
constexpr double kInstabilityPercent = 5.0;

// Only the expected type is set, because the consistency check compares audio bytes and looks at
// no C2 data.
drive::SectorRequest AudioOnly() {
  drive::SectorRequest request;
  request.type = drive::ExpectedType::CdDa;
  return request;
}

// The zone whose sampling interval applies to lba (the inner one when the range has no length).
size_t ZoneIndex(uint32_t lba, ZoneRange range) {
  const std::optional<Zone> zone = ZoneOf(lba, range);
  return zone ? static_cast<size_t>(*zone) : 0;
}

}  // namespace

// Takes a zone's error rate in percent and returns the step between samples in sectors, so a worse
// zone is tested more densely. At 0.6% one sector in 50 is read, about 20 of 1000. A rate exactly
// on a limit gets the wider step: 2.0 gives 50, not 20.
int32_t SamplingInterval(double rate) {
  if (rate > 2.0) return 20;
  if (rate > 0.5) return 50;
  if (rate > 0.1) return 100;
  return 200;
}

// Reads the sector once as the reference and twice more against it, so mismatches runs from 0 to
// 2. The read flag becomes true only when all three reads succeeded; after an early return
// driveLost tells whether the failing read lost the drive, and the other fields are no finding.
ConsistencyCheck CheckReadConsistency(drive::ScsiDrive& drive, uint32_t lba, uint32_t cacheLimit) {
  ConsistencyCheck check;
  const auto at = static_cast<int32_t>(lba);
  const drive::SectorReadResult first = drive::ReadSector(drive, at, AudioOnly());
  check.driveLost = first.LostDrive();
  if (!first.ok) return check;
  check.cacheEmptied = true;
  for (int again = 0; again < 2; ++again) {
    // Without this the re-read would come from the drive's cache and could never differ; when it
    // cannot be done the re-read proves nothing, and the caller must say so.
    if (!drive::DefeatCache(drive, lba, cacheLimit)) check.cacheEmptied = false;
    const drive::SectorReadResult next = drive::ReadSector(drive, at, AudioOnly());
    check.driveLost = next.LostDrive();
    if (!next.ok) return check;
    if (std::memcmp(first.Audio().data(), next.Audio().data(), disc::kSectorBytes) != 0) ++check.mismatches;
  }
  check.read = true;
  return check;
}

// Adds points for each finding. With badSectors at 0 the zone, cluster and unreadable tests are
// skipped and only inconsistency can score. The other inputs are read from r, which also takes the
// flags, score and level. An inconsistency rate of 12% alone gives 20 + 15 = 35, which is
// MODERATE.
void AssessRotRisk(uint32_t badSectors, DiscRotResult& r) {
  r.edgeConcentration = r.progressivePattern = r.pinholePattern = false;
  // Sectors that read differently on every try are a finding of their own, whatever phase 1 saw.
  r.readInstability = r.inconsistencyRate > kInstabilityPercent;
  int32_t score = 0;
  if (badSectors > 0) {
    const auto rates = ZoneRates(r.zoneErrors, r.zoneSectors);
    const PatternTests t = RotScanPatterns(rates, r.zoneSectors[2] > 0);
    r.edgeConcentration = t.edgeConcentration;
    r.progressivePattern = t.progressivePattern;
    const size_t small = PinholeClusters(r.clusters, r.omittedClusters);
    // Needs more than 10 small clusters and a majority: 11 of 20 pass, since 20 / 2 is 10, but 11
    // of 22 do not.
    r.pinholePattern = small > 10 && small > ClusterCount(r.clusters, r.omittedClusters) / 2;
    score += r.edgeConcentration ? 25 : 0;
    score += r.progressivePattern ? 25 : 0;
    score += r.pinholePattern ? 15 : 0;
    // Audio that cannot be read at all is lost already: any of it is at least a low risk, and a
    // larger share of the disc weighs more.
    if (r.unreadableSectors > 0) {
      const double share = Percent(r.unreadableSectors, r.scannedSectors);
      // The steps add up: a share of 1% gives 20 + 15 = 35 and one of 3% gives 50.
      score += 20;
      score += share > 0.5 ? 15 : 0;
      score += share > 2.0 ? 15 : 0;
    }
    // One large patch of damage is a finding too, even where the zones look even.
    const int32_t largest = LargestClusterSpan(r.clusters, r.omittedClusters);
    score += largest > kSevereClusterSpan ? 25 : largest > kMinorClusterSpan ? 10 : 0;
  }
  if (r.inconsistencyRate > kInstabilityPercent) score += 20;
  if (r.inconsistencyRate > 10.0) score += 15;
  // The points on offer add up to 175, hence the cap. Each level begins at its limit, so 30 is
  // MODERATE and 29 is LOW.
  r.riskScore = std::min(score, 100);
  r.riskLevel = r.riskScore >= 75   ? "CRITICAL"
                : r.riskScore >= 50 ? "HIGH"
                : r.riskScore >= 30 ? "MODERATE"
                : r.riskScore >= 10 ? "LOW"
                                    : "NONE";
}

// Matches the exact level names AssessRotRisk assigns; other text gives an empty string, and the
// report then leaves the recommendation line out.
std::string RotRecommendation(const std::string& level) {
  if (level == "NONE") return "Disc appears healthy. Store properly to prevent future damage.";
  if (level == "LOW") return "Minor issues detected. Consider backing up soon.";
  if (level == "MODERATE") return "Disc showing early degradation signs. Back up immediately.";
  if (level == "HIGH") return "Significant degradation detected. Back up NOW - data loss likely.";
  if (level == "CRITICAL") return "CRITICAL damage! Extract whatever data possible immediately.";
  return "";
}

DiscRotResult RunDiscRotScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speed,
                             const ScanHooks& hooks) {
  DiscRotResult result;
  result.speed = speed;
  const ScanRange range = ScanRangeOf(toc);
  if (range.totalSectors == 0) {
    result.ending = EmptyRangeEnding(range);
    return result;
  }
  if (!drive::DetectC2Mode(drive)) {
    result.ending.stop = ScanStop::NoC2;
    return result;
  }

  // Phase 1: where the errors lie.
  ScanSpeed speedSet(drive, speed);
  ErrorScanResult phase1;
  ScanTally tally(phase1, range.edges, range.totalSectors, speed, hooks.clusterListCap);
  // A recovered read with C2 errors still tells of damage here.
  result.ending =
      ReadEverySector(drive, range, ScanRequest(true), ScanPhase::RotErrors, hooks,
                      [&tally](const ScanTrack&, uint32_t lba, const drive::SectorReadResult& read) {
                        tally.BeginSector(lba);
                        if (!read.ok) {
                          tally.ReadFailure(lba);
                        } else if (read.c2Count > 0) {
                          tally.ErrorSector(lba, read.c2Count);
                        } else {
                          tally.Clean(lba);
                        }
                      });
  if (!result.ending.Done()) return result;
  const uint32_t bad = tally.BadSectors();
  tally.TakeClusters(result.clusters, result.omittedClusters);
  result.zoneErrors = phase1.zoneErrors;
  result.zoneSectors = phase1.zoneSectors;
  result.scannedSectors = static_cast<int32_t>(tally.Processed());
  result.unreadableSectors = phase1.readFailures;

  // Phase 2: do sectors read the same every time?
  const auto rates = ZoneRates(result.zoneErrors, result.zoneSectors);
  std::array<int32_t, kZoneCount> interval{};
  for (size_t z = 0; z < kZoneCount; ++z) interval[z] = SamplingInterval(rates[z]);
  auto tested = [&](const ScanTrack& track, uint32_t lba) {
    // Counted from the track's start, so its first sector is a sample: a track from 1000 in a zone
    // with interval 50 gives 1000, 1050, 1100.
    return (lba - track.first) % static_cast<uint32_t>(interval[ZoneIndex(lba, range.edges)]) == 0;
  };
  int32_t planned = 0;
  for (const ScanTrack& track : range.tracks) {
    // Uses the same test as the reading loop, so the planned count and the samples cannot drift
    // apart. The 64-bit counter keeps a track that ends at the highest 32-bit LBA from wrapping
    // into an endless loop.
    for (uint64_t at = track.first; track.Sectors() > 0 && at <= track.last; ++at)
      planned += tested(track, static_cast<uint32_t>(at)) ? 1 : 0;
  }
  const uint32_t cacheLimit = toc.leadOut;
  // Once for the whole phase: a drive that slowed itself down on phase 1's damage reads the
  // samples at the scan's speed again, and nothing in this phase changes it.
  drive::SetReadSpeed(drive, ScanSpeedKBs(speed));
  hooks.Started(ScanPhase::RotConsistency, planned);
  for (const ScanTrack& track : range.tracks) {
    for (uint64_t at = track.first; track.Sectors() > 0 && at <= track.last; ++at) {
      const auto lba = static_cast<uint32_t>(at);
      if (hooks.CancelRequested()) break;  // this track's checks end; the next track's begin
      if (!tested(track, lba)) continue;
      const ConsistencyCheck check = CheckReadConsistency(drive, lba, cacheLimit);
      if (check.read) {
        if (check.mismatches > 0) {
          // Copies that differ were read from the disc, whatever the cache did.
          ++result.testedSectors;
          ++result.inconsistentSectors;
        } else if (check.cacheEmptied) {
          ++result.testedSectors;
        } else {
          // Equal copies that may have come from the cache prove nothing, so they stay out of
          // testedSectors and cannot dilute the inconsistency rate.
          ++result.uncertainSectors;
        }
        hooks.Progress(result.testedSectors + result.uncertainSectors, planned);
      } else if (check.driveLost) {
        hooks.Ended(disc::Outcome::Failed);
        // Returning here skips the assessment, so the risk fields hold no verdict; the ending
        // names the sector at which the drive was lost.
        result.ending = {disc::Outcome::Failed, ScanStop::DriveLost, lba, {}};
        return result;
      }
    }
  }
  hooks.Ended(disc::Outcome::Done);
  result.inconsistencyRate =
      result.testedSectors > 0 ? Percent(result.inconsistentSectors, result.testedSectors) : 0.0;
  speedSet.Restore();
  AssessRotRisk(bad, result);
  result.recommendation = RotRecommendation(result.riskLevel);
  return result;
}

// Builds the whole text in memory. Lines starting with # carry the prose, and two comma-separated
// tables, zones and clusters, stand between them, each under its own column header.
std::string FormatDiscRotReport(const DiscRotResult& r) {
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\n"; };
  auto yes = [](bool v) { return std::string(v ? "YES" : "NO"); };
  line("# ==============================");
  line("# Disc Rot Analysis Report");
  line("# ==============================");
  line("#");
  line("# Risk Level:            " + r.riskLevel);
  if (!r.recommendation.empty()) line("# Recommendation:        " + r.recommendation);
  line("#");
  line("# --- Zone Error Rates ---");
  static constexpr const char* kLabels[kZoneCount] = {
      "# Inner  (0-33%):        ", "# Middle (33-66%):       ", "# Outer  (66-100%):      "};
  for (size_t z = 0; z < kZoneCount; ++z) {
    line(kLabels[z] + Fixed(ZoneRate(r.zoneErrors[z], r.zoneSectors[z]), 2) + "% (" +
         std::to_string(r.zoneErrors[z]) + "/" + std::to_string(r.zoneSectors[z]) + ")");
  }
  line("#");
  line("# --- Read Consistency ---");
  line("# Inconsistent Sectors:  " + std::to_string(r.inconsistentSectors) + " / " +
       std::to_string(r.testedSectors) + " tested");
  line("# Inconsistency Rate:    " + Fixed(r.inconsistencyRate, 2) + "%");
  if (r.uncertainSectors > 0) {
    line("# Not Tested:            " + std::to_string(r.uncertainSectors) +
         " (re-reads may have come from the drive's cache)");
  }
  line("#");
  line("# --- Disc Rot Indicators ---");
  line("# Edge Concentration:    " + yes(r.edgeConcentration));
  line("# Progressive Pattern:   " + yes(r.progressivePattern));
  line("# Pinhole Pattern:       " + yes(r.pinholePattern));
  line("# Read Instability:      " + yes(r.readInstability));
  line("# Unreadable Sectors:    " + std::to_string(r.unreadableSectors));
  line("# Risk Score:            " + std::to_string(r.riskScore));
  line("#");
  line("# ==============================");
  line("# Zone Summary");
  line("# ==============================");
  line("Zone,ErrorRate,Errors,TotalSectors");
  static constexpr const char* kRows[kZoneCount] = {"Inner (0-33%)", "Middle (33-66%)", "Outer (66-100%)"};
  for (size_t z = 0; z < kZoneCount; ++z) {
    line(std::string(kRows[z]) + "," + Fixed(ZoneRate(r.zoneErrors[z], r.zoneSectors[z]), 2) + "," +
         std::to_string(r.zoneErrors[z]) + "," + std::to_string(r.zoneSectors[z]));
  }
  line("");
  line("# ==============================");
  // The total includes clusters left out of the list, so it can be larger than the number of rows
  // below; a closing line then describes the rest.
  line("# Error Clusters (" + std::to_string(ClusterCount(r.clusters, r.omittedClusters)) + " total)");
  line("# ==============================");
  line("ClusterIndex,StartLBA,EndLBA,SectorCount,ErrorCount");
  for (size_t i = 0; i < r.clusters.size(); ++i) {
    const ErrorCluster& c = r.clusters[i];
    line(std::to_string(i) + "," + std::to_string(c.startLba) + "," + std::to_string(c.endLba) + "," +
         std::to_string(c.Span()) + "," + std::to_string(c.errorSectors));
  }
  if (r.omittedClusters.count > 0) line("# ... " + OmittedClustersText(r.omittedClusters));
  return s;
}

bool WriteDiscRotReport(const DiscRotResult& result, const std::string& path, std::string& reason) {
  return SaveTextFile(path, FormatDiscRotReport(result), reason);
}

}  // namespace kestrune::scans
