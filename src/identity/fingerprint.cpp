#include "identity/fingerprint.hpp"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "disc/rip_plan.hpp"
#include "drive/bytes.hpp"
#include "identity/accuraterip_client.hpp"
#include "identity/base64.hpp"
#include "identity/sha1.hpp"

namespace kestrune::identity {

namespace {

constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr uint32_t kMsfOffset = 150;  // LBA 0 is 00:02:00

uint32_t FnvStep(uint32_t hash, uint32_t word) {
  return (hash ^ word) * kFnvPrime;
}

std::string Format(const char* format, uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}
std::string Hex8(uint32_t value) {
  return Format("%08x", value);
}
std::string Hex(uint32_t value) {
  return Format("%x", value);
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return "unknown";
  const std::tm* local = std::localtime(&now);
  if (local == nullptr) return "unknown";
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", local) == 0) return "unknown";
  return text;
}

std::string TocSummary(const disc::DiscToc& toc) {
  std::string summary = "Tracks: " + std::to_string(toc.tracks.size()) + " | ";
  for (const disc::TrackEntry& t : toc.tracks) summary += std::to_string(t.start) + " ";
  summary += "| Lead-out: " + std::to_string(toc.leadOut);
  return summary;
}

const std::string kRule(50, '=');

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
  }
  return mb;
}

std::string MusicBrainzTocText(const MusicBrainzToc& mb) {
  char field[16];
  std::string text;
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
  std::string id = Base64Encode(digest);
  for (char& c : id) {
    if (c == '+') c = '.';
    if (c == '/') c = '_';
    if (c == '=') c = '-';
  }
  return id;
}

AudioHashes HashRippedAudio(const disc::DiscToc& toc) {
  AudioHashes h;
  const auto& sectors = toc.ripImage.sectors;
  if (sectors.empty()) return h;
  // The tracks as the copy stored them: the same walk the copy and its image writer make.
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc);
  const std::vector<disc::StoredTrack> layout = disc::LayOutStoredTracks(plan, toc.ripImage.skippedLbas);
  for (size_t p = 0; p < plan.size(); ++p) {
    if (!plan[p].track->audio) continue;
    const size_t n = layout[p].sectors;
    const size_t stride = n / 100 >= 2 ? n / 100 : 1;
    for (size_t k = 0, g = layout[p].firstIndex; k < n && g < sectors.size(); ++k, ++g) {
      const std::vector<uint8_t>& sector = sectors[g];
      if (k % stride != 0 || sector.size() < disc::kSectorBytes) continue;
      for (size_t at = 0; at + 4 <= disc::kSectorBytes; at += 16) {
        const uint32_t word = drive::GetLe32(sector, at);
        h.audioHash = FnvStep(h.audioHash, word);
        if (word == 0) h.silenceProfile = FnvStep(h.silenceProfile, static_cast<uint32_t>(g));
      }
      ++h.sectorsSampled;
    }
  }
  return h;
}

bool GenerateDiscFingerprint(const disc::DiscToc& toc, DiscFingerprint& fp) {
  if (toc.tracks.empty()) {
    std::cerr << "Error: No tracks to fingerprint\n";
    return false;
  }
  fp = DiscFingerprint{};
  std::cout << "\n=== Generating Disc Fingerprint ===\n";

  fp.cddbId = CddbDiscId(toc);
  fp.cddbIdText = Hex8(fp.cddbId);
  fp.trackCount = static_cast<int32_t>(toc.tracks.size());
  const uint32_t first = toc.tracks.front().start;
  fp.totalSeconds =
      toc.leadOut > first ? static_cast<int32_t>((toc.leadOut - first) / disc::kSectorsPerSecond) : 0;
  std::cout << "  CDDB ID: " << fp.cddbIdText << "\n";

  const MusicBrainzToc mb = MusicBrainzTocOf(toc);
  fp.musicBrainzId = MusicBrainzDiscId(mb);
  fp.mbFirstTrack = mb.firstTrack;
  fp.mbLastTrack = mb.lastTrack;
  fp.mbLeadOut = mb.leadOut;
  fp.mbOffsets.assign(mb.offsets.begin(), mb.offsets.begin() + std::min<uint32_t>(mb.lastTrack, 99));
  std::cout << "  MusicBrainz ID: " << fp.musicBrainzId << "\n";

  fp.accurateRip = AccurateRipDiscIdsOf(toc);
  std::cout << "  AccurateRip ID1: " << Hex8(fp.accurateRip.id1) << "\n";
  std::cout << "  AccurateRip ID2: " << Hex8(fp.accurateRip.id2) << "\n";

  if (!toc.ripImage.sectors.empty()) {
    const AudioHashes hashes = HashRippedAudio(toc);
    fp.audioHash = hashes.audioHash;
    fp.silenceProfile = hashes.silenceProfile;
    fp.sectorsSampled = hashes.sectorsSampled;
    std::cout << "  Audio Hash: " << Hex8(fp.audioHash) << "\n";
    std::cout << "  Samples analyzed: " << fp.sectorsSampled << "\n";
  }

  fp.tocSummary = TocSummary(toc);
  fp.generated = LocalTimeText();
  return true;
}

void PrintFingerprintReport(const DiscFingerprint& fp) {
  std::ostream& out = std::cout;
  char length[32];
  std::snprintf(length, sizeof length, "%d:%02d", fp.totalSeconds / 60, fp.totalSeconds % 60);

  out << "\n"
      << kRule << "\n"
      << "         DISC FINGERPRINT REPORT\n"
      << kRule << "\n\n";
  out << "=== CDDB/FreeDB ===\n";
  out << "  Disc ID:      " << fp.cddbIdText << "\n";
  out << "  Track Count:  " << fp.trackCount << "\n";
  out << "  Total Length: " << length << "\n";
  out << "  Lookup URL:   " << kGnudbBaseUrl << "/cd/" << fp.cddbIdText << "\n";
  out << "\n=== MusicBrainz ===\n";
  out << "  Disc ID:      " << fp.musicBrainzId << "\n";
  out << "  Tracks:       " << fp.mbFirstTrack << "-" << fp.mbLastTrack << "\n";
  out << "  Lead-out:     " << fp.mbLeadOut << " frames\n";
  out << "  Lookup URL:   " << kMusicBrainzBaseUrl << "/cdtoc/" << fp.musicBrainzId << "\n";
  out << "\n=== AccurateRip ===\n";
  out << "  Disc ID 1:    " << Hex8(fp.accurateRip.id1) << "\n";
  out << "  Disc ID 2:    " << Hex8(fp.accurateRip.id2) << "\n";
  out << "  Database URL: " << AccurateRipLookupUrl(fp.accurateRip) << "\n";
  if (fp.sectorsSampled > 0) {
    out << "\n=== Audio Content ===\n";
    out << "  Audio Hash:   " << Hex8(fp.audioHash) << "\n";
    out << "  Samples:      " << fp.sectorsSampled << "\n";
  }
  out << "\n=== TOC Summary ===\n";
  out << "  " << fp.tocSummary << "\n";
  out << "  Generated:    " << fp.generated << "\n";
  out << kRule << "\n";
}

bool WriteFingerprintFile(const DiscFingerprint& fp, const std::string& path) {
  // Written beside the target and moved over it only when complete, so that a full disk never
  // leaves a cut file in place of a good one.
  const std::string partial = path + ".part";
  {
    std::ofstream file(partial, std::ios::out | std::ios::trunc);
    if (!file) return false;
    file << "# Disc Fingerprint\n# Generated: " << fp.generated << "\n\n";
    file << "[CDDB]\nDiscID=" << fp.cddbIdText << "\nTrackCount=" << fp.trackCount
         << "\nTotalSeconds=" << fp.totalSeconds << "\n\n";
    file << "[MusicBrainz]\nDiscID=" << fp.musicBrainzId << "\n\n";
    file << "[AccurateRip]\nDiscID1=" << Hex(fp.accurateRip.id1) << "\nDiscID2=" << Hex(fp.accurateRip.id2)
         << "\n\n";
    if (fp.sectorsSampled > 0) {
      file << "[Audio]\nAudioHash=" << Hex(fp.audioHash) << "\nSilenceProfile=" << Hex(fp.silenceProfile)
           << "\nSamples=" << fp.sectorsSampled << "\n";
    }
    file.close();
    if (file.fail()) {
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return false;
  }
  return true;
}

}  // namespace kestrune::identity
