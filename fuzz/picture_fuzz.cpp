// Fuzz target of the cover image's header reader (JPEG frame, PNG IHDR): any bytes, no read past
// their end, and a size only for a type it knows.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "identity/cover_art.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kestrune::identity::PictureFacts facts =
      kestrune::identity::ExamineImage(std::span<const uint8_t>(data, size));
  if (facts.mimeType.empty() && (facts.width != 0 || facts.height != 0)) std::abort();
  return 0;
}
