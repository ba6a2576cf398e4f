// CUE sheets: the parser (FILE, TRACK, INDEX, PREGAP, POSTGAP, ISRC, CATALOG, TITLE, PERFORMER,
// FLAGS, REM ...) and the disc it describes, with the sectors taken from its BIN or WAVE files, a
// raw .sub file beside a BIN, and separate "<base>_track<N>_pregap.bin" files when present.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emu/files/image_files.hpp"
#include "emu/model/disc_model.hpp"

namespace kestrune::emu {

struct CueFile {
  std::string name;
  ImageFileType type = ImageFileType::Binary;
  int line = 0;
};

struct CueIndex {
  int number = 1;
  size_t file = 0;    // index into CueSheet::files
  int64_t frame = 0;  // position within that file, in sectors
  int line = 0;
};

struct CueTrack {
  int number = 1;
  TrackType type = TrackType::Audio;
  int bytesPerSector = 2352;
  size_t file = 0;  // the FILE in force at the TRACK line
  std::string isrc;
  std::string title;
  std::string performer;
  bool copyPermitted = false;
  bool preEmphasis = false;
  int64_t pregapFrames = 0;   // PREGAP: silence not in the file
  int64_t postgapFrames = 0;  // POSTGAP
  std::vector<CueIndex> indexes;
  int line = 0;
};

struct CueSheet {
  std::string catalog;
  std::string title;
  std::string performer;
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;
};

// Parses the text of a sheet. On failure returns false with "<fileName>:<line>: <message>".
bool ParseCueSheet(std::string_view text, const std::string& fileName, CueSheet& sheet, std::string& error);

// Builds the disc of a parsed sheet: tracks with their image extents, laid out from LBA 0 (a first
// INDEX 01 at 00:00:00 is LBA 0; INDEX 00 or PREGAP before it make track 1's pregap). cuePath
// is the sheet's path (for messages and as the base of separate pregap files); FILE names
// resolve against baseDir.
bool BuildDiscFromCue(const CueSheet& sheet, const std::string& cuePath, const std::string& baseDir,
                      ImageFiles& files, Disc& disc, std::string& error);

}  // namespace kestrune::emu
