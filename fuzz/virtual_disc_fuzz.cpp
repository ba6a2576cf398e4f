// A virtual disc file on arbitrary bytes: either refused with a message, or a drive that answers a
// few commands of every kind without failing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/virtual_drive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // No base folder: an "image" field names nothing that exists.
  const kestrune::emu::LoadResult r =
      kestrune::emu::LoadVirtualDriveFromJson(text, "fuzz.json", "/nonexistent");
  if (!r.drive) {
    if (r.error.empty()) __builtin_trap();
    return 0;
  }
  auto device = r.drive->OpenDevice();
  std::vector<uint8_t> buffer(2448 * 3);
  const std::vector<std::vector<uint8_t>> cdbs = {
      {0x00, 0, 0, 0, 0, 0},
      {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0},
      {0x43, 0, 2, 0, 0, 0, 0, 0x08, 0x00, 0},
      {0x43, 0, 5, 0, 0, 0, 0, 0x08, 0x00, 0},
      {0xBE, 0, 0, 0, 0, 0, 0, 0, 3, 0xFC, 1, 0},
      {0xBE, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 1, 0x10, 0, 0},
      {0x42, 0x02, 0x40, 0x03, 0, 0, 1, 0, 0x18, 0},
      {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0xFF, 0},
      {0x46, 0x00, 0, 0, 0, 0, 0, 0x10, 0x00, 0},
  };
  for (const auto& cdb : cdbs) {
    (void)device->PassThrough({cdb, buffer, kestrune::platform::DataDirection::FromDevice});
  }
  return 0;
}
