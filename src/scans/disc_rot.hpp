// Disc rot detection: phase 1 maps where C2 errors and failed reads lie; phase 2 re-reads a sample
// of sectors, more densely where phase 1 found damage, with the drive's cache emptied before every
// re-read, to find sectors whose data changes. Four indicators give a risk score and level.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"
#include "scans/scan_stats.hpp"

namespace kestrune::scans {

struct DiscRotResult {
  std::array<int32_t, kZoneCount> zoneErrors{};
  std::array<int32_t, kZoneCount> zoneSectors{};
  std::vector<ErrorCluster> clusters;
  int32_t inconsistentSectors = 0;
  int32_t testedSectors = 0;
  double inconsistencyRate = 0.0;
  bool edgeConcentration = false;
  bool progressivePattern = false;
  bool pinholePattern = false;
  bool readInstability = false;
  std::string riskLevel;
  std::string recommendation;
  int32_t riskScore = 0;
};

// Phase 2 tests one sector in every SamplingInterval(zone rate) of a zone.
int32_t SamplingInterval(double zoneRatePercent);

// Reads lba, then twice more with the cache emptied before each, and counts the re-reads whose
// bytes differ from the first read. False when a read failed (mismatches holds the count so far;
// driveLost says whether the drive itself was gone). cacheLimit: the disc's lead-out.
[[nodiscard]] bool CheckReadConsistency(drive::ScsiDrive& drive, uint32_t lba, uint32_t cacheLimit,
                                        int32_t& mismatches, bool& driveLost);

// The indicators, score and risk level from phase 1's bad sectors and phase 2's consistency figures.
void AssessRotRisk(const std::vector<uint32_t>& badSectorLbas, DiscRotResult& result);
std::string RotRecommendation(const std::string& riskLevel);

// True when both phases ran and the report was printed (a cancel in phase 2 ends that track's
// checks only). False without C2 reporting or audio sectors, on a cancel in phase 1, or when the
// drive was lost.
[[nodiscard]] bool RunDiscRotScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, DiscRotResult& result,
                                  int32_t speed, const disc::CancelCheck& cancelled);

void PrintDiscRotReport(const DiscRotResult& result);
std::string FormatDiscRotReport(const DiscRotResult& result);
[[nodiscard]] bool WriteDiscRotReport(const DiscRotResult& result, const std::string& path,
                                      std::string& reason);

}  // namespace kestrune::scans
