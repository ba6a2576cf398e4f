#include "rip/offset_correction.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "disc/rip_plan.hpp"
#include "rip/console_out.hpp"

namespace kestrune::rip {

namespace {

constexpr int64_t kSector = disc::kSectorBytes;
constexpr int64_t kWindowSectors = 64;

// Audio sectors that lie next to each other on the disc and in the image.
struct AudioRun {
  size_t firstIndex = 0;  // in the image
  size_t sectorCount = 0;
  uint32_t firstLba = 0;
  uint32_t lastLba = 0;
};

std::vector<AudioRun> FindAudioRuns(const ImageStore& store) {
  std::vector<AudioRun> runs;
  const size_t stored = store.Stored();
  const std::vector<disc::PlannedTrack>& plan = store.Plan();
  bool extendable = false;
  // A sector left out of the image breaks a run: the samples on either side of it are not
  // neighbours in the image, so the shift must not carry across it.
  for (const disc::StoredSpan& span : disc::StoredSpans(plan, store.LeftOut())) {
    if (span.firstIndex >= stored) break;
    const size_t count = std::min<size_t>(span.count, stored - span.firstIndex);
    if (plan[span.planIndex].track->audio) {
      if (extendable && runs.back().lastLba + 1 == span.firstLba) {
        runs.back().sectorCount += count;
      } else {
        runs.push_back(AudioRun{span.firstIndex, count, span.firstLba, 0});
      }
      runs.back().lastLba = span.firstLba + static_cast<uint32_t>(count) - 1;
      extendable = count == span.count;
    } else {
      extendable = false;
    }
  }
  return runs;
}

// `sectors` consecutive sectors of audio from firstLba, read from the drive; silence where a
// sector cannot be read. Of these the shift uses the bytes [usedFrom, usedTo); each sector that
// could not be read and holds some of them is noted in `filled`.
std::vector<uint8_t> ReadEdge(const EdgeSectorReader& readEdge, int64_t firstLba, size_t sectors,
                              int64_t usedFrom, int64_t usedTo, bool atStart, std::vector<EdgeFill>& filled) {
  std::vector<uint8_t> edge(sectors * disc::kSectorBytes, 0);
  for (size_t k = 0; k < sectors; ++k) {
    const int64_t lba = firstLba + static_cast<int64_t>(k);
    if (lba < INT32_MIN || lba > INT32_MAX) continue;
    std::span<uint8_t> audio(edge.data() + k * disc::kSectorBytes, disc::kSectorBytes);
    if (readEdge && readEdge(static_cast<int32_t>(lba), audio)) continue;
    std::fill(audio.begin(), audio.end(), uint8_t{0});
    const int64_t from = std::max(usedFrom, static_cast<int64_t>(k) * kSector);
    const int64_t to = std::min(usedTo, static_cast<int64_t>(k + 1) * kSector);
    if (to > from)
      filled.push_back(EdgeFill{static_cast<int32_t>(lba), static_cast<uint32_t>((to - from) / 4), atStart});
  }
  return edge;
}

// One run's audio as a stream of bytes, with what lies before and after it on the disc.
class RunStream {
 public:
  RunStream(ImageStore& store, const AudioRun& run, const std::vector<uint8_t>& before,
            const std::vector<uint8_t>& after)
      : store_(store),
        run_(run),
        before_(before),
        after_(after),
        length_(static_cast<int64_t>(run.sectorCount) * kSector) {}

  int64_t Length() const { return length_; }

  // Bytes [from, from + out.size()) of the stream; below 0 they come from `before` (its last bytes
  // are the ones just before the run), from Length() on from `after`.
  bool Read(int64_t from, std::span<uint8_t> out) {
    int64_t at = from;
    size_t done = 0;
    while (done < out.size()) {
      const int64_t left = static_cast<int64_t>(out.size() - done);
      if (at < 0) {
        const int64_t piece = std::min(left, -at);
        std::memcpy(out.data() + done, before_.data() + (static_cast<int64_t>(before_.size()) + at),
                    static_cast<size_t>(piece));
        at += piece;
        done += static_cast<size_t>(piece);
      } else if (at >= length_) {
        std::memcpy(out.data() + done, after_.data() + (at - length_), static_cast<size_t>(left));
        done = out.size();
      } else {
        const int64_t piece = std::min(left, length_ - at);
        const int64_t firstSector = at / kSector;
        const int64_t lastSector = (at + piece - 1) / kSector;
        const auto count = static_cast<size_t>(lastSector - firstSector + 1);
        scratch_.resize(count * disc::kSectorBytes);
        if (!store_.ReadAudio(run_.firstIndex + static_cast<size_t>(firstSector), count, scratch_))
          return false;
        std::memcpy(out.data() + done, scratch_.data() + (at - firstSector * kSector),
                    static_cast<size_t>(piece));
        at += piece;
        done += static_cast<size_t>(piece);
      }
    }
    return true;
  }

  // Writes whole sectors [firstSector, firstSector + count) of the run.
  bool Write(int64_t firstSector, size_t count, std::span<const uint8_t> audio) {
    return store_.WriteAudio(run_.firstIndex + static_cast<size_t>(firstSector), count, audio);
  }

 private:
  ImageStore& store_;
  const AudioRun& run_;
  const std::vector<uint8_t>& before_;
  const std::vector<uint8_t>& after_;
  int64_t length_;
  std::vector<uint8_t> scratch_;
};

// The corrected run holds at d the byte the drive delivered at d + shift. The windows are taken
// in the order that reads every delivered byte before its place is written: from the start for a
// positive shift, from the end for a negative one.
bool ShiftRun(RunStream& stream, int64_t shift) {
  const int64_t sectors = stream.Length() / kSector;
  std::vector<uint8_t> window(static_cast<size_t>(kWindowSectors * kSector));
  const int64_t windows = (sectors + kWindowSectors - 1) / kWindowSectors;
  for (int64_t w = 0; w < windows; ++w) {
    const int64_t first = (shift > 0 ? w : windows - 1 - w) * kWindowSectors;
    const auto count = static_cast<size_t>(std::min(kWindowSectors, sectors - first));
    const std::span<uint8_t> bytes = std::span<uint8_t>(window).first(count * disc::kSectorBytes);
    if (!stream.Read(first * kSector + shift, bytes) || !stream.Write(first, count, bytes)) return false;
  }
  return true;
}

}  // namespace

uint64_t FilledSamples(const std::vector<EdgeFill>& filled) {
  uint64_t samples = 0;
  for (const EdgeFill& fill : filled) samples += fill.samples;
  return samples;
}

std::string EdgeFillWords(const std::vector<EdgeFill>& filled, int32_t offset, uint32_t leadOut) {
  const uint64_t samples = FilledSamples(filled);
  if (samples == 0) return {};
  bool start = false;
  bool end = false;
  bool leadIn = false;
  bool leadOutArea = false;
  bool inside = false;
  std::string lbas;
  for (const EdgeFill& fill : filled) {
    (fill.atStart ? start : end) = true;
    if (fill.lba < 0) {
      leadIn = true;
    } else if (static_cast<uint32_t>(fill.lba) >= leadOut) {
      leadOutArea = true;
    } else {
      inside = true;
    }
    lbas += (lbas.empty() ? "" : ", ") + std::to_string(fill.lba);
  }
  std::string text = std::to_string(samples) + (samples == 1 ? " sample" : " samples");
  text += start && end ? " at the start and the end" : start ? " at the start" : " at the end";
  text += " filled with silence: with the read offset of " + std::string(offset > 0 ? "+" : "") +
          std::to_string(offset) + " they come from LBA " + lbas;
  if (inside) return text + ", which the drive could not read";
  text += leadIn && leadOutArea ? ", in the lead-in and the lead-out"
          : leadIn              ? ", in the lead-in"
                                : ", in the lead-out";
  return text + ", which this drive cannot read";
}

bool ApplyReadOffset(ImageStore& store, int32_t offset, const EdgeSectorReader& readEdge,
                     std::vector<EdgeFill>* filled) {
  std::vector<EdgeFill> fills;
  if (filled != nullptr) filled->clear();
  if (offset == 0 || store.Stored() == 0) return true;
  std::cout << "\nApplying offset correction: " << offset << " samples\n";

  const std::vector<AudioRun> runs = FindAudioRuns(store);
  int64_t audioBytes = 0;
  for (const AudioRun& run : runs) audioBytes += static_cast<int64_t>(run.sectorCount) * kSector;
  const int64_t shift = int64_t{offset} * 4;
  if (std::llabs(shift) >= audioBytes) {
    ErrorStream() << "Warning: Offset too large, skipping correction\n";
    return true;
  }

  const size_t edgeSectors = static_cast<size_t>((std::llabs(shift) + kSector - 1) / kSector);
  const int64_t edgeBytes = static_cast<int64_t>(edgeSectors) * kSector;
  const std::vector<uint8_t> none;
  for (const AudioRun& run : runs) {
    // After the run the shift takes the first `shift` bytes; before it, the last |shift| bytes.
    if (shift > 0) {
      const std::vector<uint8_t> tail =
          ReadEdge(readEdge, int64_t{run.lastLba} + 1, edgeSectors, 0, shift, false, fills);
      RunStream stream(store, run, none, tail);
      if (!ShiftRun(stream, shift)) return false;
    } else {
      const std::vector<uint8_t> head =
          ReadEdge(readEdge, int64_t{run.firstLba} - static_cast<int64_t>(edgeSectors), edgeSectors,
                   edgeBytes + shift, edgeBytes, true, fills);
      RunStream stream(store, run, head, none);
      if (!ShiftRun(stream, shift)) return false;
    }
  }
  if (filled != nullptr) *filled = std::move(fills);
  return true;
}

}  // namespace kestrune::rip
