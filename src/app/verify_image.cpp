#include "app/verify_image.hpp"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/save_recovery_report.hpp"
#include "disc/toc_reader.hpp"
#include "drive/sector_read.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/accuraterip_verify.hpp"
#include "platform/file_lock.hpp"
#include "platform/printable_text.hpp"
#include "rip/interrupted_save.hpp"
#include "rip/output_path.hpp"

namespace kestrune::app {

namespace {

// The image's sectors as the drive serving it returns them; what it cannot read stays silent.
identity::DiscAudioReader DriveAudioReader(drive::ScsiDrive& drive, uint32_t leadOut) {
  // The drive is captured by reference, so it must outlive the returned reader. The lead-out is
  // copied.
  return [&drive, leadOut](int64_t lba, uint32_t count, std::span<uint8_t> out) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    // Clips the request to the disc and keeps the clipped part at its place in the buffer. For lba
    // -2 and count 5, first is 0, end is 3 and n is 3, and the data starts two sectors into the
    // buffer, after two silent ones.
    const int64_t first = std::max<int64_t>(lba, 0);
    const int64_t end = std::min<int64_t>(lba + count, leadOut);
    if (first >= end) return;
    const uint32_t n = static_cast<uint32_t>(end - first);
    const std::span<uint8_t> bytes =
        out.subspan(static_cast<size_t>(first - lba) * disc::kSectorBytes, size_t{n} * disc::kSectorBytes);
    if (drive::ReadCdSectors(drive, static_cast<int32_t>(first), n, bytes).Succeeded()) return;
    // A failed block read may have left part of its data behind, so the block is cleared and read
    // again sector by sector. One bad sector then costs its own audio and not that of its
    // neighbours.
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    for (uint32_t i = 0; i < n; ++i) {
      const std::span<uint8_t> one = bytes.subspan(size_t{i} * disc::kSectorBytes, disc::kSectorBytes);
      if (!drive::ReadCdSectors(drive, static_cast<int32_t>(first + i), 1, one).Succeeded())
        std::fill(one.begin(), one.end(), uint8_t{0});
    }
  };
}

// A save of this image that was cut off while it renamed its files is finished or undone first,
// so that what is verified is one whole copy; the pieces of a save without a record are only named
// here (a new copy to the same place offers to remove them).
void SettleEarlierSave(const std::string& cuePath, std::ostream& out, std::ostream& errors) {
  constexpr std::string_view kCue = ".cue";
  if (!cuePath.ends_with(kCue)) return;
  const std::string base = cuePath.substr(0, cuePath.size() - kCue.size());
  // Only while no copy is writing under this base: its own commit is not for undoing. The lock
  // goes with its file when this is done, a stale one of a crashed copy too.
  platform::FileLock lock;
  const platform::FileLock::Result locked = lock.Acquire(rip::BaseLockPath(base));
  if (locked == platform::FileLock::Result::Busy) {
    out << platform::PrintableText(base) << " is being written by another copy.\n";
    return;
  }
  if (locked != platform::FileLock::Result::Locked) return;
  (void)ReportSaveRecovery(rip::RecoverInterruptedSave(base), out, errors);
}

}  // namespace

int VerifyImage(const std::string& cuePath, std::ostream& out, std::ostream& errors, std::string* json) {
  SettleEarlierSave(cuePath, out, errors);
  const emu::LoadResult loaded = emu::LoadVirtualDrive(cuePath);
  if (!loaded.drive) {
    errors << "Error: " << (loaded.error.empty() ? cuePath + ": cannot be loaded" : loaded.error) << "\n";
    return 2;
  }
  drive::ScsiDrive drive;
  drive.handle = loaded.drive->OpenDevice();
  disc::DiscToc toc;
  if (!drive.handle || !disc::ReadToc(drive, toc)) {
    errors << "Error: " << cuePath << ": the image's table of contents cannot be read\n";
    return 2;
  }
  std::vector<uint32_t> audio;
  for (const disc::TrackEntry& track : toc.tracks) {
    if (track.audio) audio.push_back(track.number);
  }
  if (audio.empty()) {
    errors << "Error: " << cuePath << ": the image holds no audio track\n";
    return 2;
  }

  const identity::AccurateRipDiscIds ids = identity::AccurateRipDiscIdsOf(toc);
  out << "Verifying " << cuePath << "\n";
  out << "AccurateRip disc ID: " << identity::AccurateRipIdString(ids) << "\n";
  const identity::DiscAudioReader reader = DriveAudioReader(drive, toc.leadOut);
  const identity::DiscVerification verification = identity::VerifyWithAccurateRip(reader, toc, audio);
  out << "\n=== Track Checksums ===\n";
  for (const identity::TrackVerification& track : verification.tracks) {
    char line[64];
    std::snprintf(line, sizeof line, "Track %2u: AccurateRip v1 %08x, v2 %08x\n", track.trackNumber,
                  track.crcs.v1, track.crcs.v2);
    out << line;
  }
  out << "\n";
  const std::vector<std::string> lines = identity::VerificationLines(verification);
  for (const std::string& line : lines) out << line << "\n";
  const bool allAccurate = verification.verdict == identity::DiscVerdict::Known &&
                           verification.Accurate() == verification.tracks.size();
  if (json != nullptr) {
    nlohmann::ordered_json j;
    j["program"] = "Kestrune";
    j["command"] = "verify";
    j["image"] = cuePath;
    j["accurateRipId"] = identity::AccurateRipIdString(ids);
    nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
    for (const identity::TrackVerification& track : verification.tracks) {
      char v1[16], v2[16];
      std::snprintf(v1, sizeof v1, "%08x", track.crcs.v1);
      std::snprintf(v2, sizeof v2, "%08x", track.crcs.v2);
      tracks.push_back({{"track", track.trackNumber}, {"v1", v1}, {"v2", v2}});
    }
    j["tracks"] = tracks;
    j["lines"] = lines;
    j["accurate"] = verification.Accurate();
    j["allAccurate"] = allAccurate;
    *json = j.dump(2) + "\n";
  }
  return allAccurate ? 0 : 1;
}

}  // namespace kestrune::app
