// Multi-pass verification: about a thousand sectors spread over the audio, each read several times
// with the drive's cache emptied between reads, the copies hashed and compared, and each sample
// called a perfect match, a partial match or failed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::scans {

struct SectorConsistency {
  int32_t lba = 0;
  int32_t matchingPasses = 0;  // 0 for a read failure
  int32_t passes = 0;
  bool perfect = false;
  uint32_t hash = 0;  // of the majority copy; 0 for a read failure
};

struct MultiPassRecord {
  std::vector<SectorConsistency> results;  // every sample that was not perfect
  int32_t tested = 0;
  int32_t perfect = 0;
  int32_t partial = 0;
  int32_t failed = 0;
  int32_t planned = 0;
};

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

// True when the run completed and the report was printed. passes 2 to 10.
[[nodiscard]] bool RunMultiPassVerification(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                            MultiPassRecord& record, int32_t passes, int32_t speed,
                                            const disc::CancelCheck& cancelled);

void PrintMultiPassReport(MultiPassRecord& record);

}  // namespace kestrune::scans
