/*
 * Picks the sectors at which the drive's abilities are tried: AudioProbeSectors fetches the TOC,
 * AudioProbeSectorsOfToc walks its descriptors and takes the start and middle of audio tracks
 * until the limit is reached, and LBA 0 steps in when that yields nothing.
 */
#include "drive/audio_probe.hpp"

#include "drive/bytes.hpp"
#include "drive/cdb.hpp"

namespace kestrune::drive {

namespace {

constexpr size_t kDescriptorBytes = 8;
constexpr uint16_t kTocBytes = 4 + kDescriptorBytes * 100;  // 99 tracks and the lead-out
constexpr uint8_t kControlData = 0x04;

}  // namespace

std::vector<uint32_t> AudioProbeSectorsOfToc(std::span<const uint8_t> answer) {
  std::vector<uint32_t> sectors;
  if (answer.size() < 4) return sectors;
  const size_t end = std::min<size_t>(size_t{GetBe16(answer, 0)} + 2, answer.size());
  for (size_t at = 4; at + kDescriptorBytes <= end && sectors.size() < kAudioProbeSectors;
       at += kDescriptorBytes) {
    const uint8_t track = answer[at + 2];
    const uint32_t start = GetBe32(answer, at + 4);
    // Skips the lead-out, whose number is 0xAA (170), data tracks, and addresses that would not
    // fit a signed LBA.
    if (track < 1 || track > 99 || (answer[at + 1] & kControlData) != 0 || start > INT32_MAX) continue;
    sectors.push_back(start);
    // The middle lies before the next descriptor's start (a track or the lead-out).
    if (at + 2 * kDescriptorBytes > end || sectors.size() == kAudioProbeSectors) continue;
    const uint32_t next = GetBe32(answer, at + kDescriptorBytes + 4);
    // A start of 0 and a next start of 20000 give 10000. A one-sector track adds no middle, as
    // that would be its start again.
    if (next > start + 1 && next <= INT32_MAX) sectors.push_back(start + (next - start) / 2);
  }
  return sectors;
}

std::vector<uint32_t> AudioProbeSectors(ScsiDrive& drive) {
  std::vector<uint8_t> buffer(kTocBytes, 0);
  const Cdb10 cdb = ReadTocCdb(toc_format::kToc, 0, kTocBytes);
  const CommandResult r = SendCommandWithSense(drive, cdb, buffer, DataDirection::FromDevice);
  std::vector<uint32_t> sectors;
  if (r.Succeeded()) sectors = AudioProbeSectorsOfToc(ReceivedBytes(buffer, r));
  if (sectors.empty()) sectors.push_back(0);
  return sectors;
}

}  // namespace kestrune::drive
