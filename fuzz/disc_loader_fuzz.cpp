// The virtual disc loader on real files: a virtual disc file or a CUE sheet with arbitrary text,
// and the files it may name (a.bin, b.bin, a.sub, inner.cue) with arbitrary bytes. A load either
// fails with a message or gives a drive that answers its TOC and reads across the disc.
//
// Input: one byte of kind (bit 0: the sheet is a virtual disc file, else a CUE sheet), then the
// sheet and the files' contents, separated by "#####".
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "emu/virtual_drive.hpp"
#include "platform/clock.hpp"
#include "platform/device.hpp"

namespace {

using namespace kestrune;
namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() / ("kestrune-loader-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

void Write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadCd(int32_t lba, uint8_t count, uint8_t subchannel) {
  const auto u = static_cast<uint32_t>(lba);
  return {0xBE,
          0,
          static_cast<uint8_t>(u >> 24),
          static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 8),
          static_cast<uint8_t>(u),
          0,
          0,
          count,
          0xF8,
          subchannel,
          0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::SimulatedClock clock;
  platform::InstallClock(&clock);
  if (size == 0) return 0;
  const bool json = data[0] & 1;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> parts;
  for (size_t from = 0;;) {
    const size_t cut = rest.find("#####", from);
    parts.push_back(rest.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from));
    if (cut == std::string_view::npos || parts.size() == 5) break;
    from = cut + 5;
  }
  const char* const names[] = {json ? "disc.json" : "disc.cue", "a.bin", "b.bin", "a.sub", "inner.cue"};
  for (const char* name : names) fs::remove(Folder() / name);
  for (size_t i = 0; i < parts.size(); ++i) Write(Folder() / names[i], parts[i]);

  const emu::LoadResult r = emu::LoadVirtualDrive((Folder() / names[0]).string());
  if (!r.drive) {
    if (r.error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  r.drive->UseClock(&clock);
  const auto device = r.drive->OpenDevice();
  std::vector<uint8_t> buffer(2448 * 3);
  const std::vector<uint8_t> toc = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};
  platform::PassThroughResult answer =
      device->PassThrough({toc, buffer, platform::DataDirection::FromDevice});
  if (!answer.osOk || answer.transferred > buffer.size()) std::abort();
  if (answer.scsiStatus != 0) return 0;  // no disc
  // Read at every track start, at the lead-out and just before it, with each subchannel form.
  std::vector<int32_t> lbas = {-1, 0};
  const size_t tocBytes = std::min<size_t>(answer.transferred, buffer.size());
  for (size_t at = 4; at + 8 <= tocBytes; at += 8) {
    const int32_t start =
        static_cast<int32_t>(uint32_t{buffer[at + 4]} << 24 | uint32_t{buffer[at + 5]} << 16 |
                             uint32_t{buffer[at + 6]} << 8 | buffer[at + 7]);
    lbas.push_back(start);
    lbas.push_back(start - 1);
  }
  uint8_t subchannel = 0;
  for (const int32_t lba : lbas) {
    const std::vector<uint8_t> cdb = ReadCd(lba, 2, subchannel);
    subchannel = static_cast<uint8_t>((subchannel + 1) % 3);
    answer = device->PassThrough({cdb, buffer, platform::DataDirection::FromDevice});
    if (!answer.osOk || answer.transferred > buffer.size()) std::abort();
    if (answer.scsiStatus == 2 && answer.senseLength == 0) std::abort();
    (void)r.drive->TrueSector(lba);
  }
  return 0;
}
