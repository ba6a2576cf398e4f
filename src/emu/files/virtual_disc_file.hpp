// The virtual disc file (JSON): reads the members drive, disc (or image), faults and events with
// their defaults into a VirtualDiscModel, refusing a malformed file with a message that names the
// file and the field ("night.json: disc.sessions[0].tracks[1].length: expected frames or
// \"m:ss:ff\"") or, for a syntax error, its line and column.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "emu/files/image_files.hpp"
#include "emu/model/disc_model.hpp"

namespace kestrune::emu {

struct ModelResult {
  bool ok = false;
  VirtualDiscModel model;
  std::string error;
};

// fileName is used in messages; baseDir resolves the path of an image. The disc is laid out.
ModelResult ReadVirtualDiscJson(std::string_view json, const std::string& fileName,
                                const std::string& baseDir, ImageFiles& files);

// A CUE sheet given on its own: the default drive with the sheet's disc.
ModelResult ReadCueImage(std::string_view cueText, const std::string& cuePath, const std::string& baseDir,
                         ImageFiles& files);

// The drive's name for a file: its base name without extension.
std::string DriveNameForFile(const std::string& path);

}  // namespace kestrune::emu
