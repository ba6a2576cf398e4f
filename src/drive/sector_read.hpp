// Reading one sector: the one call every engine, scan and diagnostic uses. It returns one value:
// whether the read worked, the drive's sense, the C2 information in the form the drive supports,
// the audio and, when asked, the raw subchannel. Also: cache defeat, the multi-read, the C2 form
// detection, and the multi-sector READ CD that burst extraction and offset calibration use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "drive/cdb.hpp"
#include "drive/scsi_drive.hpp"
#include "mmc/sense.hpp"

namespace kestrune::drive {

// What one read of a sector asks of the drive.
struct SectorRequest {
  ExpectedType type = ExpectedType::CdDa;  // Any for a data sector (its raw 2,352 bytes)
  bool c2 = false;                         // C2 information, in the form drive.c2Mode names
  bool subchannel = false;                 // the 96 raw P-W bytes
  bool countC2Bytes = false;               // count non-zero pointer bytes (0-294), not set bits
};

inline constexpr uint32_t kSectorReadBytes = kAudioSectorBytes + kC2BlockBytes + kRawSubchannelBytes;

// One read of one sector, as the drive answered it.
struct SectorReadResult {
  bool ok = false;         // the data is valid: GOOD, or RECOVERED ERROR
  bool driveLost = false;  // the command never reached a drive, or the OS call itself failed
  platform::DeviceFailure osFailure = platform::DeviceFailure::None;  // why the OS call failed
  int osError = 0;
  mmc::Sense sense;        // the drive's sense (RECOVERED ERROR on a recovered read)
  bool hasC2 = false;      // the C2 field was read (c2Count and C2() mean something)
  bool hasSubchannel = false;
  int32_t c2Count = 0;  // C2 errors over the 294 pointer bytes (bits, or bytes with countC2Bytes)
  // The audio, then the C2 field as a 296-byte block (a pointer-only answer is zero-padded),
  // then the subchannel.
  std::array<uint8_t, kSectorReadBytes> bytes{};

  std::span<const uint8_t> Audio() const { return std::span<const uint8_t>(bytes).first(kAudioSectorBytes); }
  std::span<const uint8_t> C2() const {
    return std::span<const uint8_t>(bytes).subspan(kAudioSectorBytes, kC2BlockBytes);
  }
  std::span<const uint8_t> Subchannel() const {
    return std::span<const uint8_t>(bytes).subspan(kAudioSectorBytes + kC2BlockBytes, kRawSubchannelBytes);
  }
  // A drive that is gone for this read's purposes: nothing answered, or NOT READY (no medium).
  bool LostDrive() const { return driveLost || sense.key == mmc::SenseKey::NotReady; }
};

// Reads one sector, once. With request.c2 the form of drive.c2Mode is used; a form the drive
// rejects (ILLEGAL REQUEST, invalid field in CDB) is abandoned for the next one (block, then
// pointers, then none) and the working form is kept in drive.c2Mode, so the fallback costs one
// command once per open drive. Any other failure, a MEDIUM ERROR above all, is one command and
// comes back with its sense. On the Plextor vendor read the subchannel comes from a second command.
[[nodiscard]] SectorReadResult ReadSector(ScsiDrive& drive, int32_t lba, const SectorRequest& request);

// Several reads of one sector combined: the audio of the read with the fewest C2 errors (ties keep
// the earlier read), the OR of the pointer sets, and the most severe sense seen. The cache is
// emptied before every read after the first when cacheDefeat is set. A read that fails ends it.
[[nodiscard]] SectorReadResult MultiReadSector(ScsiDrive& drive, int32_t lba, const SectorRequest& request,
                                               int32_t passes, bool cacheDefeat);

// Finds how the drive reports C2 (vendor read on Plextor drives, error block, error pointers),
// stores it in drive.c2Mode and returns true when some form works. Asks at the audio sectors
// AudioProbeSectors picks, in turn: a sector that cannot be read says nothing about the drive, so
// the next one is tried; a drive that refuses every form of the command is answered at once.
[[nodiscard]] bool DetectC2Mode(ScsiDrive& drive);
// The same at the sectors given (audio sectors, best first).
[[nodiscard]] bool DetectC2Mode(ScsiDrive& drive, std::span<const uint32_t> sectors);

// The shortest cache-defeating distance, ten seconds (enough for drives with a small buffer).
inline constexpr uint32_t kMinCacheDefeatDistance = 750;
// The distance used when the drive does not report its buffer size.
inline constexpr uint32_t kUnknownBufferCacheDefeatDistance = 10000;

// Empties the drive's read cache before lba is read again, so the next read of it is a new read
// of the disc: reads one sector (any sector type; the far sector may lie in a data track) at
// CacheDefeatTarget(lba, limit, CacheDefeatDistance(drive)), or, when that cannot be read or lies
// too near on a short disc, at the disc's last sector (limit - 1) or LBA 0. False when no such
// read worked or the disc is too short for any sector to be far enough from lba (the farthest one
// is still read): the next read may then come from the cache. limit: the disc's lead-out, or 0 for none. The
// one cache-defeat method of every engine, scan and test.
[[nodiscard]] bool DefeatCache(ScsiDrive& drive, uint32_t lba, uint32_t limit);

// Where a cache-defeating read from lba goes: lba - distance when lba > distance; otherwise
// lba + distance, or, when a limit is given and that reaches it, limit - distance (0 when the
// limit is not above the distance).
uint32_t CacheDefeatTarget(uint32_t lba, uint32_t limit, uint32_t distance);

// The cache-defeat distance for a drive buffer of bufferKB (page 2Ah bytes 12-13): three times the
// buffer in sectors, at least kMinCacheDefeatDistance; kUnknownBufferCacheDefeatDistance for 0.
uint32_t CacheDefeatDistanceForBuffer(uint32_t bufferKB);

// The drive's cache-defeat distance: asked once per open drive with MODE SENSE(10) page 2Ah
// (MODE SENSE(6) when that is rejected) and kept in drive.cacheDefeatDistance.
uint32_t CacheDefeatDistance(ScsiDrive& drive);

// C2 errors in a pointer field: set bits (one per audio byte), or non-zero bytes with countBytes.
int32_t CountC2Errors(std::span<const uint8_t> pointers, bool countBytes);

// The most sectors a batch read asks for with one command: 26 audio sectors (61,152 bytes) fit
// the smallest common adapter limit of 64 KiB, and more gain nothing on a drive that reads ahead.
inline constexpr uint32_t kBatchSectors = 26;

// The most bytes one command to this drive may move (platform::Device::MaxTransferBytes); 0: any.
uint32_t TransferLimit(const ScsiDrive& drive);
// How many sectors of stride bytes one command may carry within the drive's transfer limit: at
// most wanted, at least 1.
uint32_t SectorsPerTransfer(const ScsiDrive& drive, uint32_t stride, uint32_t wanted);

// Reads `count` consecutive sectors (at most kBatchSectors, and within the transfer limit, see
// BatchSectors) with one READ CD, each laid out in its result as ReadSector lays out one read. True
// when the command worked and every result is filled (each with the command's sense); false when
// it failed, the C2 form of the drive needs the Plextor vendor read (one sector a command), or
// count is out of range: nothing is then known of any of the sectors, which the caller reads one
// by one (ReadSector also settles a C2 form the drive refuses). `command` (when given) receives the
// READ CD's outcome, whose sense may name the sector a medium error stopped at.
[[nodiscard]] bool ReadSectorBatch(ScsiDrive& drive, int32_t lba, uint32_t count,
                                   const SectorRequest& request, std::span<SectorReadResult> out,
                                   CommandResult* command = nullptr);
// How many sectors of this request ReadSectorBatch reads with one command on this drive.
uint32_t BatchSectors(const ScsiDrive& drive, const SectorRequest& request);

// Multi-sector READ CD of CD-DA sectors: count × ReadCdStride(c2, sub) bytes into out (zero-filled
// first; out must hold them all, else nothing is sent and the result is not `sent`).
// Each sector is the 2352 audio bytes, then the C2 field, then the subchannel. A transfer above the
// drive's limit goes out as several commands, each within it; the result is the first failing
// one's (its `transferred` counting what the earlier ones moved), else the last one's with the
// bytes of all.
[[nodiscard]] CommandResult ReadCdSectors(ScsiDrive& drive, int32_t lba, uint32_t count,
                                          std::span<uint8_t> out, SubChannel sub = SubChannel::None,
                                          C2Field c2 = C2Field::None);

// The sense of a command's outcome; NOT READY (medium not present) for one that reached no drive.
mmc::Sense SenseOf(const CommandResult& result);

}  // namespace kestrune::drive
