// Access to the files a CUE image refers to (BIN, WAVE, SUB, separate pregap files). Sector data is
// read on demand, so a whole image is never held in memory. Tests substitute files of a chosen size.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "emu/model/image_reader.hpp"

namespace kestrune::emu {

enum class ImageFileType : uint8_t { Binary, Motorola, Wave };

struct ImageFileProbe {
  uint64_t dataOffset = 0;  // where the sample or sector data begins
  uint64_t dataBytes = 0;
};

class ImageFiles : public ImageReader {
 public:
  virtual bool Exists(const std::string& path) = 0;
  // Finds the data of a file; false with a message (without the path) when it is missing or malformed.
  virtual bool Probe(const std::string& path, ImageFileType type, ImageFileProbe& probe,
                     std::string& error) = 0;
};

// The files of the file system.
std::shared_ptr<ImageFiles> MakeRealImageFiles();

// Where an image file named in a sheet or a virtual disc file lies: the name itself when it is
// absolute or dir is empty, else the name under dir in the system's own form (on Windows with '\'
// between all its parts, as messages show it).
std::string ImageFilePath(const std::string& dir, const std::string& name);

}  // namespace kestrune::emu
