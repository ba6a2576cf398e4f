#include "rip/sector_reader.hpp"

#include <algorithm>
#include <array>

#include "disc/disc_toc.hpp"
#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"

namespace kestrune::rip {

namespace {

SectorReadOutcome FromCommand(const drive::CommandResult& result) {
  SectorReadOutcome outcome;
  outcome.ok = result.ReadSucceeded();
  outcome.senseKey = result.sent ? result.senseKey : 2;
  outcome.asc = result.asc;
  outcome.ascq = result.ascq;
  return outcome;
}

SectorReadOutcome ReadDataSector(drive::ScsiDrive& drive, int32_t lba, std::span<uint8_t> buffer) {
  const drive::Cdb12 cdb = drive::ReadCdCdb(lba, 1, drive::ExpectedType::Any, drive::MainChannel::Full,
                                            drive::C2Field::None, drive::SubChannel::None);
  return FromCommand(drive::SendCommandWithSense(drive, cdb, buffer.first(disc::kSectorBytes),
                                                 drive::DataDirection::FromDevice, disc::kSectorBytes));
}

}  // namespace

SectorRead ChooseSectorRead(bool audioTrack, bool withSubchannel, bool withC2) {
  if (!audioTrack) return SectorRead::Data;
  if (withC2) return SectorRead::AudioWithC2;
  return withSubchannel ? SectorRead::AudioWithSubchannel : SectorRead::Audio;
}

uint32_t SectorBufferBytes(bool audioTrack, bool withSubchannel) {
  return audioTrack && withSubchannel ? disc::kSectorWithSubBytes : disc::kSectorBytes;
}

SectorReadOutcome ReadOneSector(drive::ScsiDrive& drive, int32_t lba, std::span<uint8_t> buffer,
                                SectorRead kind, bool countC2Bytes) {
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  if (buffer.size() < disc::kSectorBytes) return SectorReadOutcome{};
  const std::span<uint8_t> audio = buffer.first(disc::kSectorBytes);
  const std::span<uint8_t> sub = buffer.size() >= disc::kSectorWithSubBytes
                                     ? buffer.subspan(disc::kSectorBytes, disc::kSubchannelBytes)
                                     : std::span<uint8_t>();
  switch (kind) {
    case SectorRead::Data:
      return ReadDataSector(drive, lba, buffer);
    case SectorRead::Audio:
      return FromCommand(drive::ReadCdSectors(drive, lba, 1, audio));
    case SectorRead::AudioWithSubchannel: {
      if (sub.empty()) return FromCommand(drive::ReadCdSectors(drive, lba, 1, audio));
      SectorReadOutcome outcome;
      outcome.ok = drive::ReadSectorWithSubchannel(drive, lba, audio, sub);
      return outcome;
    }
    case SectorRead::AudioWithC2: {
      SectorReadOutcome outcome;
      const drive::ReadOptions options{false, 3, false, countC2Bytes};
      const bool plextor = drive.c2Mode == drive::C2Mode::Plextor;
      outcome.ok =
          drive::ReadAudioSector(drive, lba, audio, plextor ? std::span<uint8_t>() : sub, outcome.c2Errors,
                                 {}, options, &outcome.senseKey, &outcome.asc, &outcome.ascq);
      if (outcome.ok && plextor && !sub.empty()) {
        std::array<uint8_t, disc::kSectorBytes> scratch{};
        outcome.ok = drive::ReadSectorWithSubchannel(drive, lba, scratch, sub);
      }
      if (!outcome.ok) outcome.c2Errors = 0;
      return outcome;
    }
  }
  return SectorReadOutcome{};
}

bool ReadAudioBlock(drive::ScsiDrive& drive, int32_t lba, uint32_t count, bool withSubchannel,
                    std::span<uint8_t> blockBuffer) {
  const drive::SubChannel sub = withSubchannel ? drive::SubChannel::Raw : drive::SubChannel::None;
  return drive::ReadCdSectors(drive, lba, count, blockBuffer, sub).ReadSucceeded();
}

}  // namespace kestrune::rip
