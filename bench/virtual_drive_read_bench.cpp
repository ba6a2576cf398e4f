// The virtual drive's own cost per sector: READ CD of 26 sectors at a time (what the rip engines
// send), walking through a 74-minute generated disc and through a CUE/BIN image, with and without
// the 96 raw subchannel bytes. items_per_second is sectors per CPU-second of the drive alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "emu/virtual_drive.hpp"
#include "platform/device.hpp"

namespace {

using namespace kestrune;

constexpr uint32_t kSectorsPerRead = 26;
constexpr int64_t kImageFrames = 10 * 60 * 75;  // 10 minutes of image, read over and over

// 74 minutes in ten tracks of tone (cheap to make, so the drive's own work shows).
std::string GeneratedDisc() {
  std::string tracks;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) tracks += ", ";
    tracks += R"({"length": "7:24:00", "audio": {"kind": "tone", "frequency": 440}})";
  }
  return R"({"drive": {"timing": "instant"}, "disc": {"sessions": [{"tracks": [)" + tracks + "]}]}}";
}

// A CUE sheet with one BIN of two tracks in a folder of its own under the temporary folder; made once.
std::string ImageCue() {
  static const std::string cue = [] {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestrune-emu-bench";
    std::filesystem::create_directories(dir);
    const std::filesystem::path bin = dir / "image.bin";
    const uint64_t bytes = static_cast<uint64_t>(kImageFrames) * 2352;
    std::error_code ec;
    if (!std::filesystem::exists(bin, ec) || std::filesystem::file_size(bin, ec) != bytes) {
      std::ofstream out(bin, std::ios::binary | std::ios::trunc);
      std::vector<char> sector(2352);
      for (int64_t lba = 0; lba < kImageFrames; ++lba) {
        for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<char>((lba * 7 + i) & 0xFF);
        out.write(sector.data(), static_cast<std::streamsize>(sector.size()));
      }
    }
    const std::filesystem::path sheet = dir / "image.cue";
    std::ofstream(sheet) << "FILE \"image.bin\" BINARY\n"
                            "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    INDEX 00 05:00:00\n    INDEX 01 05:02:00\n";
    return sheet.string();
  }();
  return cue;
}

void ReadThrough(benchmark::State& state, const std::shared_ptr<emu::VirtualDrive>& drive, int64_t sectors,
                 bool subchannel) {
  if (!drive) {
    state.SkipWithError("the virtual drive did not load");
    return;
  }
  auto device = drive->OpenDevice();
  const size_t perSector = 2352 + (subchannel ? 96 : 0);
  std::vector<uint8_t> buffer(perSector * kSectorsPerRead);
  int64_t lba = 0;
  for (auto _ : state) {
    if (lba + kSectorsPerRead > sectors) lba = 0;
    const auto l = static_cast<uint32_t>(lba);
    const uint8_t cdb[12] = {0xBE,
                             0x04,
                             static_cast<uint8_t>(l >> 24),
                             static_cast<uint8_t>(l >> 16),
                             static_cast<uint8_t>(l >> 8),
                             static_cast<uint8_t>(l),
                             0,
                             0,
                             kSectorsPerRead,
                             0x10,
                             static_cast<uint8_t>(subchannel ? 1 : 0),
                             0};
    const platform::PassThroughResult r =
        device->PassThrough({cdb, buffer, platform::DataDirection::FromDevice});
    if (!r.osOk || r.scsiStatus != 0 || r.transferred != buffer.size()) {
      state.SkipWithError("READ CD failed");
      return;
    }
    benchmark::DoNotOptimize(buffer.data());
    lba += kSectorsPerRead;
  }
  state.SetItemsProcessed(state.iterations() * kSectorsPerRead);
}

void BM_ReadCdGeneratedDisc(benchmark::State& state) {
  static const std::shared_ptr<emu::VirtualDrive> drive =
      emu::LoadVirtualDriveFromJson(GeneratedDisc(), "bench.json", "").drive;
  ReadThrough(state, drive, 74 * 60 * 75, state.range(0) != 0);
}
BENCHMARK(BM_ReadCdGeneratedDisc)->ArgName("subchannel")->Arg(0)->Arg(1);

void BM_ReadCdCueBinImage(benchmark::State& state) {
  static const std::shared_ptr<emu::VirtualDrive> drive = emu::LoadVirtualDrive(ImageCue()).drive;
  ReadThrough(state, drive, kImageFrames, state.range(0) != 0);
}
BENCHMARK(BM_ReadCdCueBinImage)->ArgName("subchannel")->Arg(0)->Arg(1);

}  // namespace
