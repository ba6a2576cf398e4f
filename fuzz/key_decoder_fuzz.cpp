// Terminal bytes as a user (or a pasted stream) sends them: the decoder must consume at least one
// byte per key, never more than it was given, and never yield a lone prefix.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/key_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kestrune::platform::DecodedKey;
  std::span<const uint8_t> rest(data, size);
  while (!rest.empty()) {
    const DecodedKey key = kestrune::platform::DecodeKey(rest, false);
    if (key.status != DecodedKey::Status::Key || key.consumed == 0 || key.consumed > rest.size()) std::abort();
    if (key.count < 1 || key.count > 2) std::abort();
    if (key.count == 1 && (key.codes[0] == 0 || key.codes[0] == 224)) std::abort();
    rest = rest.subspan(key.consumed);
  }
  return 0;
}
