// Raw P-W and formatted Q subchannel bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "drive/qsub.hpp"

// Decodes the same bytes as raw and as formatted Q, and bounds the numbers of successful results.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrune::drive;
  const std::span<const uint8_t> bytes(data, size);
  const QResult raw = DecodeRawQ(bytes);
  // 165 is the byte 0xFF read as two decimal digits: 15 * 10 + 15.
  if (raw.ok && (raw.track < 0 || raw.track > 165 || raw.index < 0 || raw.index > 165)) std::abort();
  const QResult formatted = DecodeFormattedQ(bytes);
  if (formatted.ok && (formatted.track > 99 || formatted.index > 99)) std::abort();
  return 0;
}
