// READ TOC format 2 (full TOC) answers: the session map stays within its 100 entries.
#include <cstdint>
#include <span>

#include "disc/toc_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kestrune::disc::SessionMap map =
      kestrune::disc::ParseFullTocSessions(std::span<const uint8_t>(data, size));
  volatile int32_t sink = map[0] + map[99];
  (void)sink;
  return 0;
}
