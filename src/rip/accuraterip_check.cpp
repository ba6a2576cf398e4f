/*
 * Checks the audio of a saved image against AccurateRip and then CTDB, and prints what each finds.
 * The image is read through a callback that maps disc LBAs to stored sectors; it keeps a reference
 * to the store, so the store must outlive it. An answer the caller already holds is used as it is,
 * otherwise it is fetched. The AccurateRip result is complete before Printed starts, which prints
 * it, runs the CTDB pass over the same audio and joins both blocks into one list of lines.
 */
#include "rip/accuraterip_check.hpp"

#include <algorithm>
#include <iostream>

namespace kestrune::rip {

identity::DiscAudioReader ImageAudioReader(ImageStore& store) {
  // The spans are worked out once, when the reader is made, so a later change to the plan or the
  // left-out sectors does not reach it.
  return [&store, spans = disc::StoredSpans(store.Plan(), store.LeftOut())](int64_t lba, uint32_t count,
                                                                            std::span<uint8_t> out) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    const int64_t end = lba + count;
    for (const disc::StoredSpan& span : spans) {
      // Clips the span to the request. For lba 100 and count 10, a span with firstLba 105, count
      // 50 and firstIndex 20 gives first 105 and last 110: five sectors from index 20, placed five
      // sectors into out.
      const int64_t first = std::max<int64_t>(lba, span.firstLba);
      const int64_t last = std::min<int64_t>(end, int64_t{span.firstLba} + span.count);
      if (first >= last) continue;
      const size_t index = span.firstIndex + static_cast<size_t>(first - span.firstLba);
      const size_t n = static_cast<size_t>(last - first);
      // A sector that cannot be read back stays silent: it can only make a track fail to verify.
      if (!store.ReadAudio(
              index, n,
              out.subspan(static_cast<size_t>(first - lba) * disc::kSectorBytes, n * disc::kSectorBytes)))
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(first - lba) * disc::kSectorBytes,
                    n * disc::kSectorBytes, uint8_t{0});
    }
  };
}

namespace {

std::vector<uint32_t> RippedAudioTracks(ImageStore& store) {
  std::vector<uint32_t> ripped;
  for (const disc::PlannedTrack& planned : store.Plan()) {
    if (planned.track->audio) ripped.push_back(planned.track->number);
  }
  return ripped;
}

AccurateRipCheck Printed(const disc::DiscToc& toc, ImageStore& store, identity::DiscVerification verification,
                         const identity::CtdbAnswer& ctdbAnswer) {
  AccurateRipCheck check;
  check.verification = std::move(verification);
  check.lines = identity::VerificationLines(check.verification);
  std::cout << "\n";
  for (const std::string& line : check.lines) std::cout << line << "\n";
  check.ctdb =
      identity::VerifyAgainstCtdb(ImageAudioReader(store), toc, RippedAudioTracks(store), ctdbAnswer);
  const std::vector<std::string> ctdbLines = identity::CtdbVerificationLines(check.ctdb);
  std::cout << "\n";
  for (const std::string& line : ctdbLines) std::cout << line << "\n";
  check.lines.push_back("");
  check.lines.insert(check.lines.end(), ctdbLines.begin(), ctdbLines.end());
  return check;
}

}  // namespace

AccurateRipCheck PrintAccurateRipVerification(const disc::DiscToc& toc, ImageStore& store,
                                              const std::optional<identity::DbarAnswer>& answer,
                                              const std::optional<identity::CtdbAnswer>& ctdbAnswer,
                                              const std::vector<TrackChecksum>& known) {
  const identity::DbarAnswer fetched =
      answer ? *answer
             : identity::FetchDbarAnswer(identity::AccurateRipDiscIdsOf(toc),
                                         identity::DefaultAccurateRipSettings());
  // A known sum is reused only when number, start and end all match, because a CRC holds for one
  // exact range of audio.
  auto taken = [&known](const identity::AccurateRipTrack& track) -> std::optional<identity::TrackCrcPair> {
    for (const TrackChecksum& checksum : known) {
      if (checksum.accurateRip.number == track.number && checksum.accurateRip.start == track.start &&
          checksum.accurateRip.end == track.end)
        return identity::TrackCrcPair{checksum.crc, checksum.crcV2};
    }
    return std::nullopt;
  };
  // C++ leaves the order of these arguments open, so the CTDB fetch may run before or after the
  // AccurateRip pass; neither may come to depend on the other.
  return Printed(
      toc, store,
      identity::VerifyWithAccurateRip(ImageAudioReader(store), toc, RippedAudioTracks(store), fetched, taken),
      ctdbAnswer ? *ctdbAnswer
                 : identity::FetchCtdbAnswer(toc, RippedAudioTracks(store), identity::DefaultCtdbSettings()));
}

}  // namespace kestrune::rip
