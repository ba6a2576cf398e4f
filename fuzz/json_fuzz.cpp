// The JSON reader of virtual disc files on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "emu/files/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kestrune::emu::JsonParseResult r = kestrune::emu::ParseJson(text);
  if (!r.ok && r.error.empty()) __builtin_trap();  // a refusal always says why
  return 0;
}
