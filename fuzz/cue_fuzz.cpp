// CUE sheets on arbitrary bytes, with every file they name holding a few sectors of silence.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/files/image_files.hpp"
#include "emu/virtual_drive.hpp"

namespace {
// Loads the input as CUE text while SmallFiles derives existence and size from the length of the
// path and fills reads with zeros, so an input gets the same file answers on every run. A refused
// sheet must carry a message; an accepted one goes on to a TOC read and two sector reads, whose
// answers are ignored.
class SmallFiles final : public kestrune::emu::ImageFiles {
 public:
  bool Exists(const std::string& path) override { return path.size() % 3 == 0; }
  bool Probe(const std::string& path, kestrune::emu::ImageFileType, kestrune::emu::ImageFileProbe& probe,
             std::string&) override {
    probe.dataOffset = 0;
    // One to seven sectors plus up to four stray bytes, so uneven sizes occur too: a 5-character
    // path gives 6 * 2352 + 0 = 14112, an 8-character one 2 * 2352 + 3 = 4707.
    probe.dataBytes = 2352 * (path.size() % 7 + 1) + path.size() % 5;
    return true;
  }
  bool Read(const std::string&, uint64_t, std::span<uint8_t> out) override {
    std::fill(out.begin(), out.end(), uint8_t{0});
    return true;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const kestrune::emu::LoadResult r =
      kestrune::emu::LoadVirtualDriveFromCue(text, "fuzz.cue", "", std::make_shared<SmallFiles>());
  if (!r.drive) {
    if (r.error.empty()) __builtin_trap();
    return 0;
  }
  auto device = r.drive->OpenDevice();
  std::vector<uint8_t> buffer(2448 * 2);
  const std::vector<std::vector<uint8_t>> cdbs = {
      {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0},
      {0xBE, 0, 0, 0, 0, 0, 0, 0, 2, 0xF8, 1, 0},
      {0xBE, 0, 0, 0, 0, 5, 0, 0, 2, 0xF8, 2, 0},
  };
  for (const auto& cdb : cdbs)
    (void)device->PassThrough({cdb, buffer, kestrune::platform::DataDirection::FromDevice});
  return 0;
}
