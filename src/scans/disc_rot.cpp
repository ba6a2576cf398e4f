#include "scans/disc_rot.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "drive/sector_read.hpp"
#include "scans/report_file.hpp"
#include "scans/scan_common.hpp"
#include "ui/progress.hpp"

namespace kestrune::scans {

namespace {

constexpr double kInstabilityPercent = 5.0;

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

int32_t SamplingInterval(double rate) {
  if (rate > 2.0) return 20;
  if (rate > 0.5) return 50;
  if (rate > 0.1) return 100;
  return 200;
}

bool CheckReadConsistency(drive::ScsiDrive& drive, uint32_t lba, uint32_t cacheLimit, int32_t& mismatches,
                          bool& driveLost) {
  mismatches = 0;
  const auto at = static_cast<int32_t>(lba);
  const drive::SectorReadResult first = drive::ReadSector(drive, at, AudioOnly());
  driveLost = first.LostDrive();
  if (!first.ok) return false;
  for (int again = 0; again < 2; ++again) {
    // Without this the re-read would come from the drive's cache and could never differ.
    (void)drive::DefeatCache(drive, lba, cacheLimit);
    const drive::SectorReadResult next = drive::ReadSector(drive, at, AudioOnly());
    driveLost = next.LostDrive();
    if (!next.ok) return false;
    if (std::memcmp(first.Audio().data(), next.Audio().data(), disc::kSectorBytes) != 0) ++mismatches;
  }
  return true;
}

void AssessRotRisk(const std::vector<uint32_t>& badSectorLbas, DiscRotResult& r) {
  r.edgeConcentration = r.progressivePattern = r.pinholePattern = false;
  // Sectors that read differently on every try are a finding of their own, whatever phase 1 saw.
  r.readInstability = r.inconsistencyRate > kInstabilityPercent;
  int32_t score = 0;
  if (!badSectorLbas.empty()) {
    const auto rates = ZoneRates(r.zoneErrors, r.zoneSectors);
    const PatternTests t = RotScanPatterns(rates, r.zoneSectors[2] > 0);
    r.edgeConcentration = t.edgeConcentration;
    r.progressivePattern = t.progressivePattern;
    const auto small = static_cast<size_t>(std::count_if(
        r.clusters.begin(), r.clusters.end(), [](const ErrorCluster& c) { return c.Span() <= 3; }));
    r.pinholePattern = small > 10 && small > r.clusters.size() / 2;
    score += r.edgeConcentration ? 25 : 0;
    score += r.progressivePattern ? 25 : 0;
    score += r.pinholePattern ? 15 : 0;
  }
  if (r.inconsistencyRate > kInstabilityPercent) score += 20;
  if (r.inconsistencyRate > 10.0) score += 15;
  r.riskScore = std::min(score, 100);
  r.riskLevel = r.riskScore >= 75   ? "CRITICAL"
                : r.riskScore >= 50 ? "HIGH"
                : r.riskScore >= 30 ? "MODERATE"
                : r.riskScore >= 10 ? "LOW"
                                    : "NONE";
}

std::string RotRecommendation(const std::string& level) {
  if (level == "NONE") return "Disc appears healthy. Store properly to prevent future damage.";
  if (level == "LOW") return "Minor issues detected. Consider backing up soon.";
  if (level == "MODERATE") return "Disc showing early degradation signs. Back up immediately.";
  if (level == "HIGH") return "Significant degradation detected. Back up NOW - data loss likely.";
  if (level == "CRITICAL") return "CRITICAL damage! Extract whatever data possible immediately.";
  return "";
}

bool RunDiscRotScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, DiscRotResult& result, int32_t speed,
                    const disc::CancelCheck& cancelled) {
  std::cout << "\n=== Disc Rot Detection Scan ===\n"
            << "This scan checks for physical disc degradation patterns.\n\n";
  const ScanRange range = ScanRangeOf(toc);
  if (range.totalSectors == 0) {
    std::cout << "No audio tracks to scan.\n";
    return false;
  }
  if (!drive::DetectC2Mode(drive)) {
    std::cout << "ERROR: C2 error detection required but not supported.\n";
    return false;
  }
  result = DiscRotResult{};

  // Phase 1: where the errors lie.
  std::cout << "Phase 1: C2 error distribution scan...\n";
  ScanSpeed speedSet(drive, speed);
  ErrorScanResult phase1;
  ScanTally tally(phase1, range.edges, range.totalSectors);
  {
    ui::ProgressIndicator progress("  C2 Scan", 40);
    // A recovered read with C2 errors still tells of damage here.
    const SectorWalk walk = ReadEverySector(
        drive, range, ScanRequest(true), progress, cancelled,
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
    if (walk == SectorWalk::Stopped) return false;
    if (walk == SectorWalk::Cancelled) {
      progress.Finish(false);  // ends the progress line; the speed goes back to maximum on the way out
      return false;
    }
    progress.Finish(true);
  }
  std::vector<uint32_t> bad = tally.BadLbas();
  std::sort(bad.begin(), bad.end());
  BuildErrorClusters(bad, speed, result.clusters);
  result.zoneErrors = phase1.zoneErrors;
  result.zoneSectors = phase1.zoneSectors;

  // Phase 2: do sectors read the same every time?
  std::cout << "\nPhase 2: Adaptive read consistency check...\n";
  const auto rates = ZoneRates(result.zoneErrors, result.zoneSectors);
  std::array<int32_t, kZoneCount> interval{};
  for (size_t z = 0; z < kZoneCount; ++z) interval[z] = SamplingInterval(rates[z]);
  auto tested = [&](const ScanTrack& track, uint32_t lba) {
    return (lba - track.first) % static_cast<uint32_t>(interval[ZoneIndex(lba, range.edges)]) == 0;
  };
  int32_t planned = 0;
  for (const ScanTrack& track : range.tracks) {
    for (uint64_t at = track.first; track.Sectors() > 0 && at <= track.last; ++at)
      planned += tested(track, static_cast<uint32_t>(at)) ? 1 : 0;
  }
  const uint32_t cacheLimit = toc.leadOut;
  ui::ProgressIndicator progress("  Adaptive Check", 40);
  for (const ScanTrack& track : range.tracks) {
    for (uint64_t at = track.first; track.Sectors() > 0 && at <= track.last; ++at) {
      const auto lba = static_cast<uint32_t>(at);
      if (disc::CancelRequested(cancelled)) break;  // this track's checks end; the next track's begin
      if (!tested(track, lba)) continue;
      drive::SetReadSpeed(drive, ScanSpeedKBs(speed));
      int32_t mismatches = 0;
      bool lost = false;
      if (CheckReadConsistency(drive, lba, cacheLimit, mismatches, lost)) {
        ++result.testedSectors;
        if (mismatches > 0) ++result.inconsistentSectors;
        progress.Update(result.testedSectors, planned);
      } else if (lost) {
        progress.Finish(false);
        PrintDriveLost(lba);
        return false;
      }
    }
  }
  progress.Finish(true);
  result.inconsistencyRate =
      result.testedSectors > 0 ? Percent(result.inconsistentSectors, result.testedSectors) : 0.0;
  speedSet.Restore();
  AssessRotRisk(bad, result);
  result.recommendation = RotRecommendation(result.riskLevel);
  PrintDiscRotReport(result);
  return true;
}

void PrintDiscRotReport(const DiscRotResult& r) {
  const std::string equals(60, '=');
  std::cout << "\n"
            << equals << "\n"
            << "              DISC ROT ANALYSIS REPORT\n"
            << equals << "\n"
            << "\n--- Zone Error Rates ---\n"
            << "  (Disc surface divided into three radial zones)\n\n";
  static constexpr const char* kLabels[kZoneCount] = {
      "Inner  (0-33%):   ", "Middle (33-66%):  ", "Outer  (66-100%): "};
  for (size_t z = 0; z < kZoneCount; ++z) {
    const double rate = ZoneRate(r.zoneErrors[z], r.zoneSectors[z]);
    const auto marks =
        static_cast<size_t>(std::clamp(static_cast<int64_t>(rate * 2), int64_t{0}, int64_t{20}));
    std::cout << "  " << kLabels[z] << Fixed(rate, 2) << "% (" << r.zoneErrors[z] << "/" << r.zoneSectors[z]
              << ")  [" << std::string(marks, '#') << std::string(20 - marks, ' ') << "]\n";
  }
  std::cout << "\n--- Error Clusters ---\n"
            << "  Total clusters:  " << r.clusters.size() << "\n";
  if (!r.clusters.empty()) {
    const int32_t largest = LargestClusterSpan(r.clusters);
    std::cout << "  Largest cluster: " << largest << " sectors"
              << (largest > 100   ? "  (severe - large contiguous damage)"
                  : largest <= 20 ? "  (minor - small scratch or defect)"
                                  : "  (moderate - localized damage)")
              << "\n";
  }
  std::cout << "\n--- Disc Rot Indicators ---\n"
            << "  Edge concentration:  "
            << (r.edgeConcentration ? "YES  - Errors concentrated at disc edges (classic rot pattern)"
                                    : "NO   - Errors not edge-concentrated")
            << "\n  Progressive pattern: "
            << (r.progressivePattern ? "YES  - Error rate increases toward outer edge (spreading damage)"
                                     : "NO   - No progressive error increase")
            << "\n  Pinhole pattern:     "
            << (r.pinholePattern ? "YES  - Small scattered error spots (early-stage pitting)"
                                 : "NO   - No pinhole defects detected")
            << "\n  Read instability:    ";
  if (r.readInstability) {
    std::cout << "YES  - Same sectors return different data on re-read ("
              << static_cast<int64_t>(r.inconsistencyRate) << "% unstable)\n";
  } else if (r.inconsistentSectors > 0) {
    // Say what was seen: some re-reads differed, too few to call the disc unstable.
    std::cout << "NO   - " << r.inconsistentSectors << " of " << r.testedSectors
              << " tested sectors differed on re-read (" << Fixed(r.inconsistencyRate, 2)
              << "%, below the 5% threshold)\n";
  } else {
    std::cout << "NO   - Reads are consistent across re-reads\n";
  }
  std::cout << "\n--- Risk Assessment ---\n"
            << "  Disc Rot Risk: " << r.riskLevel << "\n";
  if (!r.recommendation.empty()) std::cout << "\n  >> " << r.recommendation << "\n";
  std::cout << equals << "\n";
}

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
      "# Inner  (0-33%%):       ", "# Middle (33-66%%):      ", "# Outer  (66-100%%):     "};
  for (size_t z = 0; z < kZoneCount; ++z) {
    line(kLabels[z] + Fixed(ZoneRate(r.zoneErrors[z], r.zoneSectors[z]), 2) + "% (" +
         std::to_string(r.zoneErrors[z]) + "/" + std::to_string(r.zoneSectors[z]) + ")");
  }
  line("#");
  line("# --- Read Consistency ---");
  line("# Inconsistent Sectors:  " + std::to_string(r.inconsistentSectors) + " / " +
       std::to_string(r.testedSectors) + " tested");
  line("# Inconsistency Rate:    " + Fixed(r.inconsistencyRate, 2) + "%");
  line("#");
  line("# --- Disc Rot Indicators ---");
  line("# Edge Concentration:    " + yes(r.edgeConcentration));
  line("# Progressive Pattern:   " + yes(r.progressivePattern));
  line("# Pinhole Pattern:       " + yes(r.pinholePattern));
  line("# Read Instability:      " + yes(r.readInstability));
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
  line("# Error Clusters (" + std::to_string(r.clusters.size()) + " total)");
  line("# ==============================");
  line("ClusterIndex,StartLBA,EndLBA,SectorCount,ErrorCount");
  for (size_t i = 0; i < r.clusters.size(); ++i) {
    const ErrorCluster& c = r.clusters[i];
    line(std::to_string(i) + "," + std::to_string(c.startLba) + "," + std::to_string(c.endLba) + "," +
         std::to_string(c.Span()) + "," + std::to_string(c.errorSectors));
  }
  return s;
}

bool WriteDiscRotReport(const DiscRotResult& result, const std::string& path, std::string& reason) {
  return SaveTextFile(path, FormatDiscRotReport(result), reason);
}

}  // namespace kestrune::scans
