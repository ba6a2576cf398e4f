// Where the bytes of an image-based disc come from: the disc's sector content reads its BIN, WAVE
// and SUB files through this, without knowing how they were found or opened (emu/files/ does).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrune::emu {

class ImageReader {
 public:
  virtual ~ImageReader() = default;
  // Reads bytes at an offset; what lies beyond the end reads as zero. False when the file cannot be read.
  virtual bool Read(const std::string& path, uint64_t offset, std::span<uint8_t> out) = 0;
};

}  // namespace kestrune::emu
