#include "identity/fingerprint.hpp"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "disc/lengths.hpp"
#include "drive/bytes.hpp"
#include "identity/accuraterip_client.hpp"
#include "identity/base64.hpp"
#include "identity/ctdb.hpp"
#include "identity/sha1.hpp"
#include "platform/number_text.hpp"
#include "platform/output_file.hpp"
#include "platform/utf8_path.hpp"

namespace kestrune::identity {

using platform::Hex8;

namespace {

using disc::kFnvPrime;
constexpr uint32_t kMsfOffset = 150;  // LBA 0 is 00:02:00

// Mixes in a whole 32-bit word per step, so the results cannot be compared with those of a
// byte-wise FNV-1a. The product wraps modulo 2^32.
uint32_t FnvStep(uint32_t hash, uint32_t word) {
  return (hash ^ word) * kFnvPrime;
}

// The local time with its zone, so that a file read elsewhere says when it was made. The zone is
// worked out from the local and UTC calendars (strftime's %z names the zone on some systems).
std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return "unknown";
  const std::tm* localPtr = std::localtime(&now);
  if (localPtr == nullptr) return "unknown";
  const std::tm local = *localPtr;
  const std::tm* utcPtr = std::gmtime(&now);
  if (utcPtr == nullptr) return "unknown";
  const std::tm utc = *utcPtr;
  // The calendars are at most a day apart; a year's turn shows as a smaller year.
  int days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  const int minutes = days * 24 * 60 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
  return TimeWithZone(local, minutes);
}

}  // namespace

std::string TimeWithZone(const std::tm& local, int minutesEastOfUtc) {
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) return "unknown";
  if (minutesEastOfUtc == 0) return std::string(text) + "Z";
  const int away = minutesEastOfUtc < 0 ? -minutesEastOfUtc : minutesEastOfUtc;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", minutesEastOfUtc < 0 ? '-' : '+', away / 60, away % 60);
  return std::string(text) + zone;
}

namespace {

std::string TocSummary(const disc::DiscToc& toc) {
  std::string summary = "Tracks: " + std::to_string(toc.tracks.size()) + " | ";
  for (const disc::TrackEntry& t : toc.tracks) summary += std::to_string(t.start) + " ";
  summary += "| Lead-out: " + std::to_string(toc.leadOut);
  return summary;
}

}  // namespace

MusicBrainzToc MusicBrainzTocOf(const disc::DiscToc& toc) {
  MusicBrainzToc mb;
  if (toc.tracks.empty()) return mb;
  int32_t firstSession = toc.tracks.front().session;
  for (const disc::TrackEntry& t : toc.tracks) firstSession = std::min(firstSession, t.session);

  bool any = false;
  mb.leadOut = toc.leadOut + kMsfOffset;
  for (const disc::TrackEntry& t : toc.tracks) {
    if (t.session != firstSession) {
      // Enhanced CDs: the first session ends with its own lead-out, 11,400 frames before the
      // data session's first track.
      if (t.start >= disc::kSessionGapFrames && t.start - disc::kSessionGapFrames + kMsfOffset < mb.leadOut) {
        mb.leadOut = t.start - disc::kSessionGapFrames + kMsfOffset;
      }
      continue;
    }
    if (t.number < 1 || t.number > 99) continue;
    if (!any) mb.firstTrack = t.number;
    mb.lastTrack = t.number;
    any = true;
    mb.offsets[t.number - 1] = t.start + kMsfOffset;
    mb.data[t.number - 1] = !t.audio;
  }
  return mb;
}

std::string MusicBrainzTocText(const MusicBrainzToc& mb) {
  char field[16];
  std::string text;
  // 2 + 2 + 8 + 99 × 8 = 804 characters: slots without a track are written as zeros, because the
  // digest covers them too.
  text.reserve(804);
  std::snprintf(field, sizeof field, "%02X", mb.firstTrack & 0xFF);
  text += field;
  std::snprintf(field, sizeof field, "%02X", mb.lastTrack & 0xFF);
  text += field;
  std::snprintf(field, sizeof field, "%08X", mb.leadOut);
  text += field;
  for (uint32_t offset : mb.offsets) {
    std::snprintf(field, sizeof field, "%08X", offset);
    text += field;
  }
  return text;
}

std::string MusicBrainzDiscId(const MusicBrainzToc& mb) {
  const Sha1Digest digest = Sha1Of(MusicBrainzTocText(mb));
  // The 20-byte digest becomes 27 Base64 characters and one "=", so the finished ID ends in "-".
  std::string id = Base64Encode(digest);
  for (char& c : id) {
    if (c == '+') c = '.';
    if (c == '/') c = '_';
    if (c == '=') c = '-';
  }
  return id;
}

void AudioHasher::BeginTrack(size_t storedSectors) {
  // Aims at 100 samples or somewhat more per track: 4500 sectors give a stride of 45 and 100
  // samples, 250 give 2 and 125. Below 200 sectors the stride is 1 and each sector is taken.
  stride_ = storedSectors / 100 >= 2 ? storedSectors / 100 : 1;
  position_ = 0;
}

void AudioHasher::AddSector(std::span<const uint8_t> audio, size_t imageIndex) {
  // Counted before the tests, so that skipped and short sectors still move the sampling grid on.
  const size_t k = position_++;
  if (k % stride_ != 0 || audio.size() < disc::kSectorBytes) return;
  for (size_t at = 0; at + 4 <= disc::kSectorBytes; at += 16) {
    const uint32_t word = drive::GetLe32(audio, at);
    hashes_.audioHash = FnvStep(hashes_.audioHash, word);
    // Mixing in the position ties the profile to where digital silence lies: the same zero frames
    // elsewhere in the image give another value.
    if (word == 0)
      hashes_.silenceProfile = FnvStep(hashes_.silenceProfile, static_cast<uint32_t>(imageIndex));
  }
  ++hashes_.sectorsSampled;
}

bool GenerateDiscFingerprint(const disc::DiscToc& toc, const std::optional<AudioHashes>& audio,
                             DiscFingerprint& fp) {
  if (toc.tracks.empty()) return false;
  fp = DiscFingerprint{};
  fp.cddbId = CddbDiscId(toc);
  fp.cddbIdText = Hex8(fp.cddbId);
  fp.trackCount = static_cast<int32_t>(toc.tracks.size());
  // The disc's length as every screen and report gives it: its audio, not the lead-out's position
  // (which on an Enhanced CD counts the gap between sessions and the data track).
  fp.totalSeconds = static_cast<int32_t>(disc::LengthSeconds(disc::DiscLengthSectors(toc)));

  const MusicBrainzToc mb = MusicBrainzTocOf(toc);
  fp.musicBrainzId = MusicBrainzDiscId(mb);
  fp.mbFirstTrack = mb.firstTrack;
  fp.mbLastTrack = mb.lastTrack;
  fp.mbLeadOut = mb.leadOut;
  fp.mbOffsets.assign(mb.offsets.begin(), mb.offsets.begin() + std::min<uint32_t>(mb.lastTrack, 99));

  fp.accurateRip = AccurateRipDiscIdsOf(toc);
  fp.ctdbTocId = CtdbTocId(CtdbTocOf(toc));
  if (audio) {
    fp.audioHeld = true;
    fp.audioHash = audio->audioHash;
    fp.silenceProfile = audio->silenceProfile;
    fp.sectorsSampled = audio->sectorsSampled;
  }
  fp.tocSummary = TocSummary(toc);
  fp.generated = LocalTimeText();
  return true;
}

bool WriteFingerprintFile(const DiscFingerprint& fp, const std::string& path) {
  // Written beside the target and moved over it only when complete, so that a full disk never
  // leaves a cut file in place of a good one.
  std::ostringstream file;
  file << "# Disc Fingerprint\n# Generated: " << fp.generated << "\n\n";
  file << "[CDDB]\nDiscID=" << fp.cddbIdText << "\nTrackCount=" << fp.trackCount
       << "\nTotalSeconds=" << fp.totalSeconds << "\n\n";
  file << "[MusicBrainz]\nDiscID=" << fp.musicBrainzId << "\n\n";
  file << "[AccurateRip]\nDiscID1=" << Hex8(fp.accurateRip.id1) << "\nDiscID2=" << Hex8(fp.accurateRip.id2)
       << "\n\n";
  if (!fp.ctdbTocId.empty()) file << "[CTDB]\nTOCID=" << fp.ctdbTocId << "\n\n";
  if (fp.sectorsSampled > 0) {
    file << "[Audio]\nAudioHash=" << Hex8(fp.audioHash) << "\nSilenceProfile=" << Hex8(fp.silenceProfile)
         << "\nSamples=" << fp.sectorsSampled << "\n";
  }
  std::string reason;
  return platform::SaveWholeFile(path, platform::TextModeLines(file.str()), reason);
}

}  // namespace kestrune::identity
