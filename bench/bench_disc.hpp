// What the benchmarks share: a virtual disc opened and its table of contents read, the 74-minute
// disc of 12 tracks, a scratch folder, and a key source that never has a key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "disc/disc_toc.hpp"
#include "disc/toc_reader.hpp"
#include "drive/scsi_drive.hpp"
#include "emu/virtual_drive.hpp"
#include "ui/prompts.hpp"

namespace kestrune::bench {

// A virtual drive loaded from JSON, opened, with the disc's table of contents read.
struct BenchDisc {
  std::shared_ptr<emu::VirtualDrive> virtualDrive;
  drive::ScsiDrive drive;
  disc::DiscToc toc;
  bool tocRead = false;

  BenchDisc(const std::string& json, const std::string& name) {
    virtualDrive = emu::LoadVirtualDriveFromJson(json, name, ".").drive;
    if (!virtualDrive) return;
    drive.handle = virtualDrive->OpenDevice();
    tocRead = disc::ReadToc(drive, toc);
  }
};

// 12 tracks of 6:10:00 make 74:00:00 (333,000 sectors), in a drive that takes no time and is
// missing from the known-drives table.
inline std::string SeventyFourMinuteDisc(int32_t readOffset) {
  std::string tracks;
  for (int i = 0; i < 12; ++i) tracks += std::string(i ? ", " : "") + R"({"length": "6:10:00"})";
  return R"({"drive": {"timing": "instant", "vendor": "NONAME", "product": "CDROM 52X", "readOffset": )" +
         std::to_string(readOffset) + R"(}, "disc": {"sessions": [{"tracks": [)" + tracks + "]}]}}";
}

// A folder under the temporary folder, made at the start and removed with what it holds.
struct ScratchFolder {
  std::filesystem::path path;
  explicit ScratchFolder(const std::string& name) : path(std::filesystem::temp_directory_path() / name) {
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Nobody types during a benchmark, whatever standard input is: cancel polls must not read it.
class NoKeys : public ui::KeySource {
 public:
  bool KeyAvailable() override { return false; }
  int ReadKey() override { return 0; }
  bool ConsumeBufferedNewline() override { return false; }
};

}  // namespace kestrune::bench
