// FLAC files of CD audio (16-bit stereo at 44.1 kHz) through libFLAC, written into an OutputFile so
// that every write is checked. Builds without libFLAC (the Windows cross build: Debian has no
// libFLAC for mingw-w64) keep this interface; FlacAvailable() is then false and Begin fails.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/output_file.hpp"

namespace kestrune::rip {

// Vorbis comments, name and value ("TITLE", "…"), in the order they are to appear.
using AudioTags = std::vector<std::pair<std::string, std::string>>;

// Compression level 5, libFLAC's and the flac tool's default: level 8 makes files about one per cent
// smaller and takes about twice as long, and a copy's track files are written while the user waits.
inline constexpr unsigned kFlacCompressionLevel = 5;

// A picture for the file's PICTURE block: type 3 (front cover), with its MIME type, size in pixels
// and bits per pixel; the bytes stay the caller's.
struct FlacPicture {
  std::string mimeType;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  std::span<const uint8_t> data;
};

bool FlacAvailable();

class FlacEncoder {
 public:
  FlacEncoder();
  FlacEncoder(const FlacEncoder&) = delete;
  FlacEncoder& operator=(const FlacEncoder&) = delete;
  ~FlacEncoder();

  // Starts the stream of `totalFrames` stereo frames into `file` (open and empty), with the tags.
  // The encoder also decodes what it wrote and compares it with the input (libFLAC's verify
  // mode), and the STREAMINFO block gets the MD5 of the audio once the stream is finished.
  // With a picture, a PICTURE block follows the tags.
  [[nodiscard]] bool Begin(platform::OutputFile& file, uint64_t totalFrames, const AudioTags& tags,
                           const FlacPicture* picture = nullptr);
  // The next whole frames of 16-bit little-endian stereo audio.
  [[nodiscard]] bool Add(std::span<const uint8_t> audio);
  // Completes the stream (STREAMINFO and seek table are written back into the file's start).
  [[nodiscard]] bool Finish();
  // Why the last step failed.
  const std::string& Error() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace kestrune::rip
