// MODE SENSE answers (both header forms) and the speed probe page.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "drive/capabilities.hpp"

// Parses the same bytes under both header forms, then as two other pages; a page that is found
// must be a view inside the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrune::drive;
  const std::span<const uint8_t> bytes(data, size);
  for (bool ten : {true, false}) {
    DriveCapabilities caps;
    (void)ParseModePage2A(bytes, ten, caps);
    // Checked even when the parse fails, so the default value must lie in 0-7 too.
    if (caps.loadingMechanism < 0 || caps.loadingMechanism > 7) std::abort();
    if (const auto page = FindModePage(bytes, ten, 0x2A)) {
      if (page->data() < bytes.data() || page->data() + page->size() > bytes.data() + bytes.size())
        std::abort();
    }
  }
  (void)ParseProbeReadSpeed(bytes);
  (void)ParseSerialNumberPage(bytes);
  return 0;
}
