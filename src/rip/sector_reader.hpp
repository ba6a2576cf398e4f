// The one-sector reads of the extraction engines: which command a sector needs (data, audio,
// audio with subchannel, audio with C2 information) and the buffer layout they fill.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drive/scsi_drive.hpp"
#include "drive/sector_read.hpp"

namespace kestrune::rip {

enum class SectorRead { Data, DataWithSubchannel, Audio, AudioWithSubchannel, AudioWithC2 };

struct SectorReadOutcome {
  bool ok = false;
  // The drive is gone for the rest of the copy: nothing reached it, the OS call failed, or it
  // answers NOT READY (no medium). No retry can help, and no later sector will read.
  bool driveLost = false;
  int32_t c2Errors = 0;  // AudioWithC2 only
  // The read carried C2 information. A C2 read without it: the drive refused every C2 form (the
  // read went out without one), so c2Errors says nothing.
  bool c2Reported = false;
  uint8_t senseKey = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  platform::DeviceFailure osFailure = platform::DeviceFailure::None;  // the OS call failed: why
  int osError = 0;
};

// Why the drive of a lost read is gone, in words for the user.
std::string DriveLostReason(const SectorReadOutcome& outcome);

// The read a sector of a rip needs.
SectorRead ChooseSectorRead(bool audioTrack, bool withSubchannel, bool withC2);

// Bytes of the sector's buffer: 2,448 for a sector read with its subchannel (data sectors too, so
// that block n of the SUB is the subchannel of sector n of the BIN), else 2,352.
uint32_t SectorBufferBytes(bool audioTrack, bool withSubchannel);

// Reads one sector into buffer (zero-filled first): the 2,352 bytes of audio or the raw data
// sector, then, in a 2,448-byte buffer, the 96 raw P-W subchannel bytes. C2 reads count errors as
// set bits, or as non-zero pointer bytes with countC2Bytes; c2Pointers, when given (294 bytes),
// gets the read's C2 pointers (all zero when the read carried none). The Plextor vendor read
// delivers no subchannel, so it is then read with a second command.
[[nodiscard]] SectorReadOutcome ReadOneSector(drive::ScsiDrive& drive, int32_t lba, std::span<uint8_t> buffer,
                                              SectorRead kind, bool countC2Bytes = false,
                                              std::span<uint8_t> c2Pointers = {});

// Consecutive sectors of one kind read with one command where the drive's transfer limit allows
// (drive::ReadSectorBatch), each then taken as ReadOneSector gives it.
class SectorBatch {
 public:
  // How many sectors of this kind one command reads on this drive (1 when they go one by one).
  static uint32_t Capacity(const drive::ScsiDrive& drive, SectorRead kind, bool withSubchannel);
  // Reads `count` sectors from lba (at most Capacity); false when the command failed and nothing is
  // known of any of them: the caller reads them one by one.
  [[nodiscard]] bool Read(drive::ScsiDrive& drive, int32_t lba, uint32_t count, SectorRead kind,
                          bool withSubchannel, bool countC2Bytes = false);
  // Sector k of the last Read into buffer (2,352 or 2,448 bytes) and its C2 pointers, as
  // ReadOneSector fills them.
  SectorReadOutcome Take(uint32_t k, std::span<uint8_t> buffer, std::span<uint8_t> c2Pointers = {}) const;
  // The sector a failed Read stopped at with a medium error, when the drive named it (an LBA of
  // that batch): that sector's read failed as a read of it alone would have.
  std::optional<int32_t> FailedAt() const { return failedAt_; }
  // A failed Read ended with a medium error (some sector of it failed, named or not).
  bool FailedOnMedium() const { return failedOnMedium_; }

 private:
  std::vector<drive::SectorReadResult> reads_;
  std::optional<int32_t> failedAt_;
  bool failedOnMedium_ = false;
};

// Reads `count` consecutive CD-DA sectors with one command into blockBuffer, laid out as the
// sector buffers are: 2,352 bytes of audio each, followed by its 96 subchannel bytes when
// withSubchannel.
[[nodiscard]] bool ReadAudioBlock(drive::ScsiDrive& drive, int32_t lba, uint32_t count, bool withSubchannel,
                                  std::span<uint8_t> blockBuffer);

}  // namespace kestrune::rip
