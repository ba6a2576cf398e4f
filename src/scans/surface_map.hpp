// The surface map: every audio sector read once, each sector's LBA, track, region, C2 count in bits
// and read status kept for the map file, the counts and the surface condition (the verdict), and a
// coarse strip of the disc for the picture, all in one record.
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

// The picture's strip: the scanned sectors in order, cut into this many cells.
inline constexpr size_t kSurfaceCells = 600;
struct SurfaceCell {
  uint32_t firstLba = 0;
  int32_t sectors = 0;
  int32_t maxC2 = 0;  // the largest C2 count (bits) of a sector of the cell
  int32_t failures = 0;
};

// One row of the map file.
struct SurfaceSector {
  uint32_t lba = 0;
  uint32_t track = 0;
  int32_t c2 = 0;  // set bits of the C2 pointers (0 to 2,352); 0 for a failed read
  bool ok = false;
  bool pregap = false;  // before the track's INDEX 01
};

struct SurfaceMapRecord {
  ScanEnding ending;  // after a cancel the sectors read so far are kept
  int32_t speed = 0;  // asked, in x (0 = maximum)
  int32_t scanned = 0;
  int32_t c2Sectors = 0;
  int64_t totalC2 = 0;  // in bits
  int32_t failures = 0;
  std::string condition;  // SurfaceCondition of the counts, set when Done
  std::vector<SurfaceSector> sectors;
  std::vector<uint32_t> invalidTracks;  // tracks whose start lies after their end
  ScanRange range;
  std::vector<SurfaceCell> cells;
  double reachedKBs = 0.0;  // the read rate the scan reached, in kB/s
};

// The surface condition line's text for the counts.
std::string SurfaceCondition(int32_t failures, int32_t c2Sectors, int32_t scanned);

// Runs the map at speed (x, 0 = maximum); Failed or Cancelled as the C2 scan. Prints nothing.
[[nodiscard]] SurfaceMapRecord RunSurfaceMap(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speed,
                                             const ScanHooks& hooks);

// The map file: "LBA,Track,Region,C2_Errors,Status" and one line per sector read, CR LF each.
// False (and no file) when it could not be written in full; reason then says why.
[[nodiscard]] bool WriteSurfaceMap(const SurfaceMapRecord& record, const std::string& path,
                                   std::string& reason);

}  // namespace kestrune::scans
