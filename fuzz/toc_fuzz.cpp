// READ TOC format 0 answers: a parse either fails or yields an ordered, consistent track list.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "disc/toc_reader.hpp"
#include "drive/audio_probe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrune::disc;
  const std::span<const uint8_t> bytes(data, size);
  if (kestrune::drive::AudioProbeSectorsOfToc(bytes).size() > kestrune::drive::kAudioProbeSectors)
    std::abort();
  // Only a toc that parsed is held to the checks below; a refused one ends the run as a normal
  // result.
  const ParsedToc toc = ParseToc(bytes, DefaultSessionMap());
  if (!toc.ok()) return 0;
  if (toc.tracks.empty() || toc.tracks.size() > 99) std::abort();
  for (size_t i = 0; i < toc.tracks.size(); ++i) {
    const TrackEntry& t = toc.tracks[i];
    // Equal start and end is a valid track of one sector, because end is inclusive.
    if (t.start > t.end || t.pregapStart != t.start) std::abort();
    // A track ending at 99 must be followed by one starting at 100, with neither gap nor overlap.
    if (i + 1 < toc.tracks.size() && t.end + 1 != toc.tracks[i + 1].start) std::abort();
  }
  if (toc.tracks.back().end + 1 != toc.leadOut) std::abort();
  (void)ParseSessionCount(bytes);
  return 0;
}
