// Fuzz target of the dBAR parser: the identifiers are taken from the input's first header (so
// that the records are walked) and, as a second run, from fixed values.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "identity/accuraterip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  kestrune::identity::AccurateRipDiscIds ids{3, 0x1234, 0x5678, 0x9abc};
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {
      if (size < 13) break;
      ids.trackCount = data[0];
      ids.id1 =
          uint32_t{data[1]} | uint32_t{data[2]} << 8 | uint32_t{data[3]} << 16 | uint32_t{data[4]} << 24;
      ids.id2 =
          uint32_t{data[5]} | uint32_t{data[6]} << 8 | uint32_t{data[7]} << 16 | uint32_t{data[8]} << 24;
      ids.cddbId =
          uint32_t{data[9]} | uint32_t{data[10]} << 8 | uint32_t{data[11]} << 16 | uint32_t{data[12]} << 24;
    }
    const kestrune::identity::DbarFile file = kestrune::identity::ParseDbar(bytes, ids);
    size_t used = 0;
    for (const auto& record : file.records) {
      if (record.entries.size() != static_cast<size_t>(ids.trackCount)) std::abort();
      used += 13 + file.entrySize * record.entries.size();
    }
    if (file.ok() && used + file.trailingBytes != size) std::abort();
    if (!file.ok() && !file.records.empty()) std::abort();
  }
  (void)kestrune::identity::ParseAccurateRipIdString(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
