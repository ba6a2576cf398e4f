// GET CONFIGURATION, GET PERFORMANCE and sense answers.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "drive/capabilities.hpp"

// Runs three drive-answer parsers over the same bytes and aborts if feature data reaches outside
// the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrune::drive;
  const std::span<const uint8_t> bytes(data, size);
  // Takes the code from where the first descriptor starts, after the 8-byte header, so the lookup
  // can match; bytes 00 1E ask for 0x001E.
  const uint16_t code = size >= 10 ? static_cast<uint16_t>((data[8] << 8) | data[9]) : 0x001E;
  const FeatureAnswer f = ParseFeature(bytes, code);
  if (!f.data.empty() &&
      (f.data.data() < bytes.data() || f.data.data() + f.data.size() > bytes.data() + size))
    std::abort();
  if (ParseWriteSpeedPerformance(bytes).descriptors.size() > 32) std::abort();
  (void)ParseSense(bytes);
  return 0;
}
