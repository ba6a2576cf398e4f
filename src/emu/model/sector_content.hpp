// The true content of every sector of a virtual disc: generated audio, Mode 1 data sectors, or the
// bytes of a CUE image; and its true P-W subchannel (synthesised, or from the image's .sub file).
// Computed on demand for any LBA from -150 through the lead-out; nothing is held for the disc.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "emu/model/disc_model.hpp"
#include "emu/model/image_reader.hpp"

namespace kestrune::emu {

class DiscContent {
 public:
  DiscContent(const Disc& disc, std::shared_ptr<ImageReader> files);

  // 2352 bytes: audio samples, or a raw data sector (sync, header, user data, EDC/ECC).
  void Sector(int64_t lba, std::span<uint8_t, 2352> out) const;
  // 96 raw P-W bytes (bit 7 P, bit 6 Q, bits 5-0 R-W).
  void Subchannel(int64_t lba, std::span<uint8_t, 96> out) const;
  TrackType TypeAt(int64_t lba) const;

 private:
  void ImageSector(const Track& track, int64_t lba, std::span<uint8_t, 2352> out) const;
  const ImageExtent* ExtentAt(const Track& track, int64_t lba) const;

  const Disc& disc_;
  std::shared_ptr<ImageReader> files_;
};

// A Mode 1 sector for an LBA: sync, header (absolute MSF in BCD, mode 1), the user data given (or
// zeros), and the EDC and the P/Q parity of ECMA-130 computed over them.
void BuildMode1Sector(int64_t lba, std::span<const uint8_t> userData, std::span<uint8_t, 2352> out);
// The header of a Mode 2 sector (sync, MSF, mode 2) in front of 2336 bytes given.
void BuildMode2Sector(int64_t lba, std::span<const uint8_t> userData, std::span<uint8_t, 2352> out);

}  // namespace kestrune::emu
