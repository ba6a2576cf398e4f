// The figures every disc quality scan boils its sectors down to: which sectors are scanned, the
// per-second buckets, the three radial zones, clusters of neighbouring bad sectors, averages and
// maxima, the quality rating and the pattern tests. Each scan fills them through these functions;
// none works them out on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"

namespace kestrune::scans {

// One second of scanned audio (75 sectors in scan order).
struct SecondBucket {
  int32_t firstLba = 0;  // LBA of the first sector scanned in this second (0 until set)
  int32_t c2Errors = 0;  // C2 counts of the error sectors of this second
};

// A run of bad sectors that lie close together.
struct ErrorCluster {
  uint32_t startLba = 0;
  uint32_t endLba = 0;
  int32_t errorSectors = 0;

  // Sectors from the first bad one to the last, the clean ones between them included.
  uint32_t Span() const { return endLba - startLba + 1; }
};

// A cluster list keeps its first clusters only: on a badly damaged disc a scan finds one cluster
// every few sectors, and a list without end would grow with the disc. 100,000 clusters (1.2 MB)
// are far more than any report or log can usefully show; the figures over all clusters (count,
// largest, pinholes) are counted as the scan goes, so they stay exact whatever is left out.
inline constexpr size_t kClusterListCap = 100000;

// A cluster of at most this span is a pinhole.
inline constexpr uint32_t kPinholeSpan = 3;

// The clusters a capped list left out, with their own figures.
struct OmittedClusters {
  uint32_t count = 0;
  uint32_t largestSpan = 0;
  uint32_t pinholes = 0;  // of span kPinholeSpan or less
};

enum class Zone : uint8_t { Inner = 0, Middle = 1, Outer = 2 };
inline constexpr size_t kZoneCount = 3;

struct ErrorScanResult {
  uint32_t totalSectors = 0;
  uint32_t durationSeconds = 0;  // (totalSectors + 74) / 75
  int32_t totalC2Errors = 0;
  int32_t sectorsWithC2 = 0;
  int32_t readFailures = 0;
  double avgC2PerSecond = 0.0;
  int32_t maxC2PerSecond = 0;
  int32_t maxC2PerSecondLba = 0;
  int32_t maxC2InSector = 0;
  int32_t maxC2SectorLba = 0;
  int32_t longestErrorRun = 0;
  std::vector<SecondBucket> perSecond;  // durationSeconds + 1 buckets
  std::string qualityRating;
  std::array<int32_t, kZoneCount> zoneErrors{};
  std::array<int32_t, kZoneCount> zoneSectors{};
  std::vector<ErrorCluster> clusters;  // ascending LBA order, the first kClusterListCap
  OmittedClusters omittedClusters;     // the clusters found beyond those
  int32_t largestCluster = 0;          // over every cluster, left out or not
  bool edgeConcentration = false;
  bool progressivePattern = false;
};

// One audio track as a scan reads it.
struct ScanTrack {
  uint32_t number = 0;
  uint32_t first = 0;          // 0 for track 1, else the pregap start (INDEX 00)
  uint32_t last = 0;           // the track's last sector of audio (before a session gap)
  uint32_t start = 0;          // INDEX 01
  uint32_t lengthSectors = 0;  // the track's length (disc::TrackLengthSectors)

  uint32_t Sectors() const { return last >= first ? last - first + 1 : 0; }
};

// The zone reference range: fractions of it place a sector in a zone.
struct ZoneRange {
  uint32_t start = 0;
  uint32_t end = 0;
};

// The audio part of a disc, as every scan walks it.
struct ScanRange {
  std::vector<ScanTrack> tracks;  // the audio tracks in table order, empty ranges included
  uint32_t totalSectors = 0;
  ZoneRange span;   // lowest first to highest last sector (the C2 scan's zones)
  ZoneRange edges;  // first sector of the first audio track to last of the last (BLER and rot zones)
  // Set (and no track taken) when the table of contents names an address no CD holds: such a
  // range would be read for weeks.
  std::string beyondCd;

  // The first sector a scan reads, for the probe of the drive's C2 reporting; nullopt when none.
  std::optional<uint32_t> FirstSector() const;
  // The track whose range holds lba (0 when none does).
  uint32_t TrackOf(uint32_t lba) const;
};

// Every audio track of the disc: from LBA 0 for track 1 (so sectors before it are read too), else
// from its pregap, to its last sector of audio. A track's range stops before the gap between
// sessions, so an Enhanced CD's data session is never read as audio. Empty, with beyondCd said,
// for a table of contents beyond what a CD can hold.
ScanRange ScanRangeOf(const disc::DiscToc& toc);

// The zone of lba; none when the range has no length.
std::optional<Zone> ZoneOf(uint32_t lba, ZoneRange range);

// Bad sectors may lie this far apart and still form one cluster (speed in x, 0 = maximum).
uint32_t ClusterGapForSpeed(int32_t speed);

// Groups sorted bad-sector LBAs into clusters (clears out first).
void BuildErrorClusters(const std::vector<uint32_t>& sortedLbas, int32_t speed,
                        std::vector<ErrorCluster>& out);

// The largest cluster span; 0 without clusters. With `omitted`, over those too.
int32_t LargestClusterSpan(const std::vector<ErrorCluster>& clusters);
int32_t LargestClusterSpan(const std::vector<ErrorCluster>& clusters, const OmittedClusters& omitted);
// Every cluster found: those kept and those left out.
size_t ClusterCount(const std::vector<ErrorCluster>& clusters, const OmittedClusters& omitted);
// Clusters of span kPinholeSpan or less, kept or left out.
size_t PinholeClusters(const std::vector<ErrorCluster>& clusters, const OmittedClusters& omitted);

// "and 12 more clusters not listed (the largest of them spans 9 sectors)".
std::string OmittedClustersText(const OmittedClusters& omitted);

// Groups bad-sector LBAs into clusters as a scan finds them, in ascending order (the order a scan
// reads a disc's tracks in): the first `cap` clusters are kept, the rest only counted with their
// figures, so no list grows with the damage. An LBA below the open cluster (a track table out of
// order) joins it when within the gap, else opens a cluster of its own.
class ClusterBuilder {
 public:
  ClusterBuilder(int32_t speed, size_t cap);
  void Add(uint32_t lba);
  // Closes the open cluster and hands the list over (clears kept first).
  void Finish(std::vector<ErrorCluster>& kept, OmittedClusters& omitted);

 private:
  void Close();

  uint32_t gap_;
  size_t cap_;
  bool open_ = false;
  ErrorCluster cluster_;
  std::vector<ErrorCluster> kept_;
  OmittedClusters omitted_;
};

// A zone's error rate in percent; 0 for a zone without sectors.
double ZoneRate(int32_t errors, int32_t sectors);
std::array<double, kZoneCount> ZoneRates(const std::array<int32_t, kZoneCount>& errors,
                                         const std::array<int32_t, kZoneCount>& sectors);

// "EXCELLENT", "GOOD", "ACCEPTABLE", "POOR" or "BAD" from a filled result.
std::string RateScanQuality(const ErrorScanResult& result);

// The pattern tests differ per scan; each takes the zone rates in percent (inner, middle, outer).
struct PatternTests {
  bool edgeConcentration = false;
  bool progressivePattern = false;
};
PatternTests C2ScanPatterns(const std::array<double, kZoneCount>& rates);
PatternTests BlerScanPatterns(const std::array<double, kZoneCount>& rates);
PatternTests RotScanPatterns(const std::array<double, kZoneCount>& rates, bool outerHasSectors);

// A scan loop's running figures: buckets, zones, error runs and the bad-sector LBAs.
class ScanTally {
 public:
  // Resets the result and sizes its buckets for the range; clusters as at speed (x, 0 = maximum),
  // at most clusterCap of them kept.
  ScanTally(ErrorScanResult& result, ZoneRange zones, uint32_t totalSectors, int32_t speed,
            size_t clusterCap = kClusterListCap);

  // Before reading lba: the bucket it falls in (and its first LBA at each whole second).
  void BeginSector(uint32_t lba);
  // A sector that counts as clean for zones and runs.
  void Clean(uint32_t lba);
  // A read that succeeded with C2 errors.
  void ErrorSector(uint32_t lba, int32_t c2Count);
  // A read that failed.
  void ReadFailure(uint32_t lba);

  uint32_t Processed() const { return processed_; }
  // Error sectors and failed reads so far.
  uint32_t BadSectors() const { return bad_; }

  enum class Variant : uint8_t { C2Scan, Bler };
  // Averages and maxima, clusters, zone rates, pattern tests and rating, in that order. The BLER
  // variant leaves clusters and patterns out when no sector was bad.
  void Finish(Variant variant);
  // The clusters alone (for a scan with statistics of its own).
  void TakeClusters(std::vector<ErrorCluster>& kept, OmittedClusters& omitted);

 private:
  void Bad(uint32_t lba);

  ErrorScanResult& result_;
  ZoneRange zones_;
  uint32_t processed_ = 0;
  size_t bucket_ = 0;
  int32_t run_ = 0;
  uint32_t bad_ = 0;
  ClusterBuilder clusters_;
};

}  // namespace kestrune::scans
