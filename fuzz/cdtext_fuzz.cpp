// READ TOC format 5 (CD-TEXT) answers: texts land only in the fields of existing tracks.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "disc/cdtext.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrune::disc;
  const size_t trackCount = size > 0 ? data[0] % 100 : 0;
  DiscToc toc;
  const bool album = ParseCdTextPacks(std::span<const uint8_t>(data, size), trackCount, toc);
  if (album != (!toc.albumTitle.empty() || !toc.albumPerformer.empty())) std::abort();
  if (!toc.trackTitles.empty() && toc.trackTitles.size() != trackCount) std::abort();
  (void)ParseIsrcAnswer(std::span<const uint8_t>(data, size));
  return 0;
}
