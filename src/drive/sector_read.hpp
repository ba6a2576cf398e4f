// Audio sector reads: C2 error information in the form the drive supports, optional raw
// subchannel, the sense of the command; the plain sector-with-subchannel read; cache defeat; and
// the multi-sector READ CD that burst extraction and offset calibration use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "drive/cdb.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::drive {

struct ReadOptions {
  bool multiRead = false;    // read several times and combine (with passes > 1)
  int32_t passes = 1;        // number of reads when multiRead is set
  bool cacheDefeat = false;  // before each repeated read, read a sector far away (MultiReadAwayTargets)
  bool countBytes = false;   // count non-zero pointer bytes (0-294) instead of set bits (0-2352)
};

// Sector that a repeated read visits first so the drive's read cache no longer holds the sector.
inline constexpr int32_t kMultiReadCacheDistance = 10000;

// The shortest cache-defeating seek, ten seconds (enough for drives with a small buffer).
inline constexpr uint32_t kMinCacheDefeatDistance = 750;
// The distance used when the drive does not report its buffer size.
inline constexpr uint32_t kUnknownBufferCacheDefeatDistance = 10000;

// Finds how the drive reports C2 (vendor read on Plextor drives, error block, error pointers),
// stores it in drive.c2Mode and returns true when some form works. Reads LBA 0.
[[nodiscard]] bool DetectC2Mode(ScsiDrive& drive);

// Reads one CD-DA sector with its C2 information.
//   audio:    at least 2352 bytes.
//   sub96:    empty, or at least 96 bytes for the raw P-W subchannel (not delivered by the
//             Plextor vendor read; then left unchanged).
//   c2Count:  C2 errors over the 294 pointer bytes (bits, or bytes with countBytes).
//   c2Block:  empty, or at least 296 bytes for the C2 field as returned (zero-padded).
//   senseKey/asc/ascq: optional; filled on success (0, or 1 for a recovered read) and on failure.
// A buffer that is too small fails the call before anything is sent (ILLEGAL REQUEST, invalid
// field); a closed drive reports NOT READY.
[[nodiscard]] bool ReadAudioSector(ScsiDrive& drive, int32_t lba, std::span<uint8_t> audio,
                                   std::span<uint8_t> sub96, int32_t& c2Count, std::span<uint8_t> c2Block,
                                   const ReadOptions& options, uint8_t* senseKey = nullptr,
                                   uint8_t* asc = nullptr, uint8_t* ascq = nullptr);

// READ CD of one sector with the raw P-W subchannel; audio >= 2352 bytes, sub96 >= 96 bytes.
[[nodiscard]] bool ReadSectorWithSubchannel(ScsiDrive& drive, int32_t lba, std::span<uint8_t> audio,
                                            std::span<uint8_t> sub96);

// Moves the drive's head away from lba so the next read of it is physical: SEEK(10) to
// CacheDefeatTarget(lba, limit, CacheDefeatDistance(drive)), or a one-sector read there when the
// drive rejects the seek. limit: the disc's lead-out, or 0 for none.
[[nodiscard]] bool DefeatCache(ScsiDrive& drive, uint32_t lba, uint32_t limit);

// Where a cache-defeating seek from lba goes: lba - distance when lba > distance; otherwise
// lba + distance, or, when a limit is given and that reaches it, limit - distance (0 when the
// limit is not above the distance).
uint32_t CacheDefeatTarget(uint32_t lba, uint32_t limit, uint32_t distance);

// The cache-defeat distance for a drive buffer of bufferKB (page 2Ah bytes 12-13): three times the
// buffer in sectors, at least kMinCacheDefeatDistance; kUnknownBufferCacheDefeatDistance for 0.
uint32_t CacheDefeatDistanceForBuffer(uint32_t bufferKB);

// The drive's cache-defeat distance: asked once per open drive with MODE SENSE(10) page 2Ah
// (MODE SENSE(6) when that is rejected) and kept in drive.cacheDefeatDistance.
uint32_t CacheDefeatDistance(ScsiDrive& drive);

// The sectors a multi-read pass visits before re-reading lba, in order until one reads: the
// multi-read's far sector (kMultiReadCacheDistance away, or the drive's distance when larger),
// the drive's own cache-defeat target (a disc shorter than the far distance ends before the far
// sector), and LBA 0. Repeats are left out.
std::vector<int32_t> MultiReadAwayTargets(int32_t lba, uint32_t driveDistance);

// Empties the drive's read cache before lba is read again, so the next read of it is a new read
// of the disc: reads one sector of the MultiReadAwayTargets, the first that can be read.
void ReadAwayFrom(ScsiDrive& drive, int32_t lba);

// C2 errors in a pointer field: set bits (one per audio byte), or non-zero bytes with countBytes.
int32_t CountC2Errors(std::span<const uint8_t> pointers, bool countBytes);

// The combination of the passes of a multi-read: the audio of the pass with the fewest C2 errors
// (ties keep the earlier pass), the OR of all pointer sets, and the highest sense key seen.
struct MultiReadMerge {
  std::array<uint8_t, kC2BlockBytes> c2{};
  std::array<uint8_t, kAudioSectorBytes> bestAudio{};
  int32_t bestCount = INT32_MAX;
  uint8_t senseKey = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;

  void AddPass(std::span<const uint8_t> audio, std::span<const uint8_t> c2Block, int32_t count,
               uint8_t passSenseKey, uint8_t passAsc, uint8_t passAscq);
  // The C2 count of the merged pointer set.
  int32_t MergedCount(bool countBytes) const;
};

// Multi-sector READ CD of CD-DA sectors: count × ReadCdStride(c2, sub) bytes into out (zero-filled
// first; out must hold them all, else nothing is sent and the result is not `sent`).
// Each sector is the 2352 audio bytes, then the C2 field, then the subchannel.
[[nodiscard]] CommandResult ReadCdSectors(ScsiDrive& drive, int32_t lba, uint32_t count,
                                          std::span<uint8_t> out, SubChannel sub = SubChannel::None,
                                          C2Field c2 = C2Field::None);

}  // namespace kestrune::drive
