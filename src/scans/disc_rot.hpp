// Disc rot detection: phase 1 maps where C2 errors and failed reads lie; phase 2 re-reads a sample
// of sectors, more densely where phase 1 found damage, with the drive's cache emptied before every
// re-read, to find sectors whose data changes. The indicators, unreadable sectors and large
// clusters give a risk score, a level and a recommendation (the verdict), all in one record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "drive/scsi_drive.hpp"
#include "scans/scan_common.hpp"
#include "scans/scan_stats.hpp"

namespace kestrune::scans {

struct DiscRotResult {
  ScanEnding ending;           // Done also after a cancel in phase 2 (its figures then cover what was tested)
  int32_t speed = 0;           // asked, in x (0 = maximum)
  int32_t scannedSectors = 0;  // phase 1
  int32_t unreadableSectors = 0;  // phase 1: reads that failed
  std::array<int32_t, kZoneCount> zoneErrors{};
  std::array<int32_t, kZoneCount> zoneSectors{};
  std::vector<ErrorCluster> clusters;  // phase 1, ascending, the first kClusterListCap
  OmittedClusters omittedClusters;     // phase 1's clusters beyond those
  int32_t inconsistentSectors = 0;
  int32_t testedSectors = 0;  // re-read from the disc, as far as the drive lets anyone know
  // Re-read sectors whose copies all agreed while the drive's cache could not be emptied before
  // their re-reads: those may have come from the cache, so they prove nothing and are not tested.
  int32_t uncertainSectors = 0;
  double inconsistencyRate = 0.0;
  bool edgeConcentration = false;
  bool progressivePattern = false;
  bool pinholePattern = false;
  bool readInstability = false;
  std::string riskLevel;
  std::string recommendation;
  int32_t riskScore = 0;
};

// A largest cluster above this span is severe damage; one up to kMinorClusterSpan is minor.
inline constexpr int32_t kSevereClusterSpan = 100;
inline constexpr int32_t kMinorClusterSpan = 20;

// Phase 2 tests one sector in every SamplingInterval(zone rate) of a zone.
int32_t SamplingInterval(double zoneRatePercent);

// One sector read three times.
struct ConsistencyCheck {
  bool read = false;          // all three reads worked
  bool driveLost = false;     // a read found the drive gone
  int32_t mismatches = 0;     // re-reads whose bytes differ from the first read (so far)
  bool cacheEmptied = false;  // the cache was emptied before every re-read
};

// Reads lba, then twice more with the cache emptied before each, and counts the re-reads whose
// bytes differ from the first read. cacheLimit: the disc's lead-out.
[[nodiscard]] ConsistencyCheck CheckReadConsistency(drive::ScsiDrive& drive, uint32_t lba,
                                                    uint32_t cacheLimit);

// The indicators, score and risk level from phase 1's bad sectors (with its unreadable sectors and
// clusters) and phase 2's consistency figures.
void AssessRotRisk(uint32_t badSectors, DiscRotResult& result);
std::string RotRecommendation(const std::string& riskLevel);

// Runs both phases at speed (x, 0 = maximum). Failed without C2 reporting or audio sectors or when
// the drive was lost; Cancelled by a cancel in phase 1 (one in phase 2 ends that track's checks
// only). Prints nothing.
[[nodiscard]] DiscRotResult RunDiscRotScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speed,
                                           const ScanHooks& hooks);

std::string FormatDiscRotReport(const DiscRotResult& result);
[[nodiscard]] bool WriteDiscRotReport(const DiscRotResult& result, const std::string& path,
                                      std::string& reason);

}  // namespace kestrune::scans
