// Where the pregap of a data track begins. A data track that follows audio in the same session
// starts with a pregap of data sectors (two seconds as a rule) that the TOC counts to the audio
// track before it. Read as audio they fail (READ CD for CD-DA refuses them); read raw they are
// plainly data: the sync pattern and a header with the sector's mode.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "disc/disc_toc.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::disc {

// True when the 2,352 raw bytes begin with the 12-byte sync pattern of a data sector and its
// header names mode 1 or 2.
bool IsRawDataSector(std::span<const uint8_t> raw2352);

// Whether the sector at lba is a data sector; nullopt when it could not be read.
using DataSectorProbe = std::function<std::optional<bool>(uint32_t lba)>;

// The first LBA of the run of data sectors that ends at start - 1, never below `lowest`; `start`
// when start - 1 is no data sector. The run is found by probing ever further back and then
// halving the step, so a pregap of n sectors costs about 2 log2(n) reads. A sector that cannot
// be read counts as no data sector: it stays with the audio before it, as it was.
uint32_t FindDataPregapStart(const DataSectorProbe& isData, uint32_t lowest, uint32_t start);

// For the data track at `index`, when the track before it is audio of the same session: sets its
// pregapStart where its data sectors begin and ends the audio track before them. Returns the
// pregap's length in frames (0: none found, or no audio track before it in its session). Reads
// each probed sector raw, as a data track is read.
uint32_t LocateDataTrackPregap(drive::ScsiDrive& drive, DiscToc& toc, size_t index);

}  // namespace kestrune::disc
