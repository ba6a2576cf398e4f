// Multi-pass verification: about a thousand sectors spread over the audio, each read several times
// with the drive's cache emptied between reads, the copies hashed and compared, and each sample
// called a perfect match, a partial match or failed, and a verdict over them all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "drive/scsi_drive.hpp"
#include "scans/scan_common.hpp"

namespace kestrune::scans {

struct SectorConsistency {
  int32_t lba = 0;
  int32_t matchingPasses = 0;  // 0 for a read failure
  int32_t passes = 0;
  bool perfect = false;
  uint32_t hash = 0;  // of the majority copy; 0 for a read failure
};

struct MultiPassRecord {
  ScanEnding ending;
  int32_t speed = 0;                       // asked, in x (0 = maximum)
  int32_t passes = 0;                      // reads of each sample
  std::vector<SectorConsistency> results;  // every sample that was not perfect
  int32_t tested = 0;
  int32_t perfect = 0;
  int32_t partial = 0;
  int32_t failed = 0;
  // Samples whose copies all agreed while the drive's cache could not be emptied before their
  // re-reads: the copies may have come from the cache, so they are not counted as perfect.
  int32_t unverified = 0;
  int32_t planned = 0;
  std::string verdict;  // MultiPassVerdict, set when Done
};

// "CONSISTENT" (every sample perfect, its re-reads from the disc), "INCONSISTENT" (some sample
// partial or failed), or "UNPROVEN" (none inconsistent, but some re-reads may have come from the
// drive's cache).
std::string MultiPassVerdict(const MultiPassRecord& record);

// The majority among the passes' hashes: the most frequent of at most 16 distinct values, the
// earliest listed among equal counts. Returns the index of its first pass and its count.
struct Majority {
  size_t firstPass = 0;
  int32_t count = 0;
  size_t distinct = 0;
};
Majority MajorityOf(std::span<const uint32_t> hashes);

// The sampling step over totalSectors (about a thousand samples).
uint32_t SampleStep(uint32_t totalSectors);

// Runs the verification with passes 2 to 10 at speed (x, 0 = maximum). Failed without audio
// sectors or when the drive was lost; Cancelled when the hooks' check said stop. The results are
// sorted by matching passes, fewest first. Prints nothing.
[[nodiscard]] MultiPassRecord RunMultiPassVerification(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                                       int32_t passes, int32_t speed, const ScanHooks& hooks);

}  // namespace kestrune::scans
