// READ TOC format 5 (CD-TEXT) answers: texts land only in the fields of existing tracks. Also the
// ISRC and catalogue number answers of READ SUB-CHANNEL, and raw sectors taken for data.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "disc/cdtext.hpp"
#include "disc/data_pregap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrune::disc;
  const size_t trackCount = size > 0 ? data[0] % 100 : 0;
  DiscToc toc;
  const bool album = ParseCdTextPacks(std::span<const uint8_t>(data, size), trackCount, toc);
  if (album != (!toc.albumTitle.empty() || !toc.albumPerformer.empty())) std::abort();
  if (!toc.trackTitles.empty() && toc.trackTitles.size() != trackCount) std::abort();
  (void)ParseIsrcAnswer(std::span<const uint8_t>(data, size));
  const auto mcn = ParseMcnAnswer(std::span<const uint8_t>(data, size));
  if (mcn && !IsValidMcn(*mcn)) std::abort();
  (void)IsRawDataSector(std::span<const uint8_t>(data, size));
  return 0;
}
