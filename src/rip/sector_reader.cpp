/*
 * Turns the kind of sector wanted into a drive request, sends it for one sector or a batch, and
 * lays the answer out in the engines' buffers. Single and batched reads end in the same step, so
 * an engine can fall back from a failed batch to single reads without treating the results
 * differently. That step expects zero-filled buffers, which is why both callers clear them first:
 * whatever a read did not deliver stays zero. For that step the size of the buffer, not a flag,
 * decides whether subchannel bytes are wanted.
 */
#include "rip/sector_reader.hpp"

#include <algorithm>

#include "disc/disc_toc.hpp"
#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"

namespace kestrune::rip {

namespace {

// withSubchannel has no effect on the plain Data and Audio kinds. AudioWithC2 has no separate
// subchannel kind, so for it the flag alone decides.
drive::SectorRequest RequestFor(SectorRead kind, bool withSubchannel, bool countC2Bytes) {
  drive::SectorRequest request;
  request.countC2Bytes = countC2Bytes;
  switch (kind) {
    case SectorRead::Data:
      request.type = drive::ExpectedType::Any;
      break;
    case SectorRead::DataWithSubchannel:
      request.type = drive::ExpectedType::Any;
      request.subchannel = withSubchannel;
      break;
    case SectorRead::Audio:
      break;
    case SectorRead::AudioWithSubchannel:
      request.subchannel = withSubchannel;
      break;
    case SectorRead::AudioWithC2:
      request.c2 = true;
      request.subchannel = withSubchannel;
      break;
  }
  return request;
}

}  // namespace

std::string DriveLostReason(const SectorReadOutcome& outcome) {
  // The system's own answer says more than the sense of a command that never reached the drive.
  if (outcome.osFailure != platform::DeviceFailure::None)
    return platform::DeviceFailureText(outcome.osFailure, outcome.osError);
  if (outcome.senseKey == static_cast<uint8_t>(mmc::SenseKey::NotReady)) {
    return "the drive is not ready (" + mmc::DescribeAscAscq(mmc::AscAscq{outcome.asc, outcome.ascq}) + ")";
  }
  return "the drive does not answer any more";
}

SectorRead ChooseSectorRead(bool audioTrack, bool withSubchannel, bool withC2) {
  if (!audioTrack) return withSubchannel ? SectorRead::DataWithSubchannel : SectorRead::Data;
  // C2 wins over the subchannel in the kind returned, so a caller that wants both must also ask
  // for the subchannel through the buffer size or the batch's flag.
  if (withC2) return SectorRead::AudioWithC2;
  return withSubchannel ? SectorRead::AudioWithSubchannel : SectorRead::Audio;
}

uint32_t SectorBufferBytes(bool audioTrack, bool withSubchannel) {
  (void)audioTrack;
  return withSubchannel ? disc::kSectorWithSubBytes : disc::kSectorBytes;
}

namespace {

// One read as the engines keep it: the audio (then the subchannel) in buffer, the C2 pointers
// apart. buffer and c2Pointers are zero-filled already.
SectorReadOutcome TakeRead(const drive::SectorReadResult& read, std::span<uint8_t> buffer,
                           std::span<uint8_t> c2Pointers) {
  const bool withSubchannel = buffer.size() >= disc::kSectorWithSubBytes;
  SectorReadOutcome outcome;
  // The sense and system error are copied before the success check, so that a failed outcome still
  // carries what DriveLostReason needs.
  outcome.ok = read.ok;
  outcome.driveLost = read.LostDrive();
  outcome.senseKey = static_cast<uint8_t>(read.sense.key);
  outcome.asc = read.sense.code.asc;
  outcome.ascq = read.sense.code.ascq;
  outcome.osFailure = read.osFailure;
  outcome.osError = read.osError;
  // The buffer stays all zero on failure. ExtractSecure stores it as it is, which puts silence in
  // the image until a later read replaces it.
  if (!read.ok) return outcome;
  // A count of 0 means no errors only together with c2Reported; without C2 information it is just
  // a filler.
  outcome.c2Errors = read.hasC2 ? read.c2Count : 0;
  outcome.c2Reported = read.hasC2;
  if (read.hasC2) {
    // An empty span makes this 0, so callers that do not want the pointers get none copied.
    const size_t pointers = std::min(c2Pointers.size(), size_t{drive::kC2PointerBytes});
    std::copy_n(read.C2().begin(), pointers, c2Pointers.begin());
  }
  std::copy_n(read.Audio().begin(), disc::kSectorBytes, buffer.begin());
  // When the drive sent no subchannel, its 96 bytes stay zero and the sector keeps its full
  // length.
  if (withSubchannel && read.hasSubchannel)
    std::copy_n(read.Subchannel().begin(), disc::kSubchannelBytes, buffer.begin() + disc::kSectorBytes);
  return outcome;
}

}  // namespace

SectorReadOutcome ReadOneSector(drive::ScsiDrive& drive, int32_t lba, std::span<uint8_t> buffer,
                                SectorRead kind, bool countC2Bytes, std::span<uint8_t> c2Pointers) {
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  std::fill(c2Pointers.begin(), c2Pointers.end(), uint8_t{0});
  // Too small a buffer fails before any command is sent, with neither ok nor driveLost set.
  if (buffer.size() < disc::kSectorBytes) return SectorReadOutcome{};
  const bool withSubchannel = buffer.size() >= disc::kSectorWithSubBytes;
  return TakeRead(drive::ReadSector(drive, lba, RequestFor(kind, withSubchannel, countC2Bytes)), buffer,
                  c2Pointers);
}

uint32_t SectorBatch::Capacity(const drive::ScsiDrive& drive, SectorRead kind, bool withSubchannel) {
  const drive::SectorRequest request = RequestFor(kind, withSubchannel, false);
  // A capacity of 1 makes ExtractSecure read each sector through ReadOneSector instead of a batch.
  if (request.c2 && drive.c2Mode == drive::C2Mode::Plextor) return 1;
  return drive::BatchSectors(drive, request);
}

bool SectorBatch::Read(drive::ScsiDrive& drive, int32_t lba, uint32_t count, SectorRead kind,
                       bool withSubchannel, bool countC2Bytes) {
  // The vector grows but never shrinks, so its storage is reused. After a smaller batch, entries
  // of an older one remain behind it: k in Take must stay below the count of the last Read.
  if (reads_.size() < count) reads_.resize(count);
  // Cleared before the command, so that a failure of an earlier batch is not reported for this
  // one.
  failedAt_.reset();
  failedOnMedium_ = false;
  drive::CommandResult command;
  if (drive::ReadSectorBatch(drive, lba, count, RequestFor(kind, withSubchannel, countC2Bytes), reads_,
                             &command))
    return true;
  // The sense key counts only when the command went out, the system call worked and sense data
  // came back.
  failedOnMedium_ = command.sent && command.osOk && command.senseValid &&
                    command.senseKey == static_cast<uint8_t>(mmc::SenseKey::MediumError);
  const int64_t at = command.information;
  // The address is believed only inside this batch: for 16 sectors from LBA 1000, 1000 to 1015
  // pass and 1016 does not. The sum is made in 64 bits so that it cannot overflow.
  if (failedOnMedium_ && command.informationValid && at >= lba && at < int64_t{lba} + count)
    failedAt_ = static_cast<int32_t>(at);
  return false;
}

// Changes nothing in the batch, so a sector may be taken again. A 2,448-byte buffer after a Read
// without subchannel gets zeros in its last 96 bytes.
SectorReadOutcome SectorBatch::Take(uint32_t k, std::span<uint8_t> buffer,
                                    std::span<uint8_t> c2Pointers) const {
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  std::fill(c2Pointers.begin(), c2Pointers.end(), uint8_t{0});
  if (buffer.size() < disc::kSectorBytes || k >= reads_.size()) return SectorReadOutcome{};
  return TakeRead(reads_[k], buffer, c2Pointers);
}

// One answer for the whole block: no sense data, C2 count or failing sector comes back.
// blockBuffer must hold count whole sectors, 24,480 bytes for 10 with subchannel, and is not
// zero-filled here.
bool ReadAudioBlock(drive::ScsiDrive& drive, int32_t lba, uint32_t count, bool withSubchannel,
                    std::span<uint8_t> blockBuffer) {
  const drive::SubChannel sub = withSubchannel ? drive::SubChannel::Raw : drive::SubChannel::None;
  return drive::ReadCdSectors(drive, lba, count, blockBuffer, sub).ReadSucceeded();
}

}  // namespace kestrune::rip
