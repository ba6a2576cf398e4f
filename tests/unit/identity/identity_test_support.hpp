// Small builders shared by the identity tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"

namespace kestrune::test {

struct TocTrack {
  uint32_t start;
  bool audio = true;
  int32_t session = 1;
};

// A DiscToc with tracks numbered from `firstNumber`, each ending where the next begins.
inline disc::DiscToc MakeToc(const std::vector<TocTrack>& tracks, uint32_t leadOut,
                             uint32_t firstNumber = 1) {
  disc::DiscToc toc;
  for (size_t i = 0; i < tracks.size(); ++i) {
    disc::TrackEntry t;
    t.number = firstNumber + static_cast<uint32_t>(i);
    t.start = tracks[i].start;
    t.pregapStart = t.start;
    t.end = (i + 1 < tracks.size() ? tracks[i + 1].start : leadOut) - 1;
    t.audio = tracks[i].audio;
    t.data = !tracks[i].audio;
    t.session = tracks[i].session;
    toc.tracks.push_back(t);
  }
  toc.leadOut = leadOut;
  toc.sessionCount = tracks.empty() ? 1 : tracks.back().session;
  return toc;
}

inline disc::DiscToc MakeAudioToc(const std::vector<uint32_t>& starts, uint32_t leadOut) {
  std::vector<TocTrack> tracks;
  for (uint32_t s : starts) tracks.push_back({s});
  return MakeToc(tracks, leadOut);
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Enhanced CD of the published example: ten audio tracks, the data track in session 2.
inline disc::DiscToc EnhancedCdExample() {
  std::vector<TocTrack> tracks;
  for (uint32_t s : {0u, 12617u, 40337u, 63075u, 93260u, 117965u, 151715u, 184190u, 215110u, 247305u}) {
    tracks.push_back({s});
  }
  tracks.push_back({281585, false, 2});
  return MakeToc(tracks, 333651);
}

}  // namespace kestrune::test
