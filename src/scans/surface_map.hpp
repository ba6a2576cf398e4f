// The surface map: every audio sector read once, one CSV line per sector in the map file (its LBA,
// track, region, C2 count in bits and read status), a short summary with the surface condition,
// and a coarse strip of the disc for the picture.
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

// The picture's strip: the scanned sectors in order, cut into this many cells.
inline constexpr size_t kSurfaceCells = 600;
struct SurfaceCell {
  uint32_t firstLba = 0;
  int32_t sectors = 0;
  int32_t maxC2 = 0;  // the largest C2 count (bits) of a sector of the cell
  int32_t failures = 0;
};

struct SurfaceMapRecord {
  int32_t scanned = 0;
  int32_t c2Sectors = 0;
  int64_t totalC2 = 0;
  int32_t failures = 0;
  ScanRange range;
  std::vector<SurfaceCell> cells;
  double reachedKBs = 0.0;  // the read rate the scan reached, in kB/s
};

// The surface condition line's text for the counts.
std::string SurfaceCondition(int32_t failures, int32_t c2Sectors, int32_t scanned);

// True when every sector was read and the summary printed. mapPath "" writes no file.
bool RunSurfaceMap(drive::ScsiDrive& drive, const disc::DiscToc& toc, const std::string& mapPath,
                   int32_t speed, const disc::CancelCheck& cancelled, SurfaceMapRecord& record);

}  // namespace kestrune::scans
