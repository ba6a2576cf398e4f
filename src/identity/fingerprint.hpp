// The disc's fingerprint: its identifiers in the CDDB/freedb, MusicBrainz and AccurateRip
// databases, and, when this run holds a rip of the disc, a hash of its audio. Computed here, printed
// by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/sector_hash.hpp"
#include "identity/accuraterip.hpp"

namespace kestrune::identity {

inline constexpr std::string_view kGnudbBaseUrl = "https://gnudb.org";
inline constexpr std::string_view kMusicBrainzBaseUrl = "https://musicbrainz.org";
inline constexpr std::string_view kFingerprintFileName = "disc_fingerprint.txt";

// What MusicBrainz hashes: first and last track number, the lead-out and one offset per track
// number, all in frames from 00:00:00 (LBA + 150).
struct MusicBrainzToc {
  uint32_t firstTrack = 0;
  uint32_t lastTrack = 0;
  uint32_t leadOut = 0;
  std::array<uint32_t, 99> offsets{};  // offsets[k - 1] is track k's; 0 for numbers not on the disc
  std::array<bool, 99> data{};         // data[k - 1]: track k is a data track (not hashed)
};

// MusicBrainz takes the audio tracks of the first session (a data track inside that session is
// kept); when a later session follows, its lead-out lies 11,400 frames before that session's
// first track.
MusicBrainzToc MusicBrainzTocOf(const disc::DiscToc& toc);
// The 804 upper-case hexadecimal digits that are hashed.
std::string MusicBrainzTocText(const MusicBrainzToc& mb);
// SHA-1 of that text in Base64 with "." for "+", "_" for "/" and "-" for "=": 28 characters.
std::string MusicBrainzDiscId(const MusicBrainzToc& mb);

struct DiscFingerprint {
  // CDDB / freedb
  uint32_t cddbId = 0;
  std::string cddbIdText;
  int32_t trackCount = 0;
  int32_t totalSeconds = 0;
  // MusicBrainz
  std::string musicBrainzId;
  uint32_t mbFirstTrack = 0;
  uint32_t mbLastTrack = 0;
  uint32_t mbLeadOut = 0;
  std::vector<uint32_t> mbOffsets;  // the slots 1 .. last track
  // AccurateRip
  AccurateRipDiscIds accurateRip;
  // CUETools database: its TOC ID (empty for a disc without audio)
  std::string ctdbTocId;
  // Audio of the rip held in this run
  bool audioHeld = false;  // a copy of this run handed over its audio hashes
  uint32_t audioHash = 0;
  uint32_t silenceProfile = 0;
  int32_t sectorsSampled = 0;
  // Summary
  std::string tocSummary;
  std::string generated;
};

// The hashes of the ripped audio (FNV-1a over every fourth stereo frame of sampled sectors).
struct AudioHashes {
  uint32_t audioHash = disc::kFnvOffsetBasis;
  uint32_t silenceProfile = disc::kFnvOffsetBasis;
  int32_t sectorsSampled = 0;
};

// Takes the audio hashes as a copy hands over its sectors: each audio track of the image in turn,
// with the number of sectors the image holds of it, then those sectors in order with their
// position in the image (data tracks are never handed over, but count in the positions).
class AudioHasher {
 public:
  void BeginTrack(size_t storedSectors);
  void AddSector(std::span<const uint8_t> audio, size_t imageIndex);
  const AudioHashes& Hashes() const { return hashes_; }

 private:
  AudioHashes hashes_;
  size_t stride_ = 1;
  size_t position_ = 0;  // in the current track
};

// Fills fp; false for an empty track list. audio: the hashes of the last copy of this run, if any.
bool GenerateDiscFingerprint(const disc::DiscToc& toc, const std::optional<AudioHashes>& audio,
                             DiscFingerprint& fp);
// Writes the fingerprint file; false when it could not be written completely (an earlier file of
// that name is then left as it was).
// A moment as ISO 8601 with its time zone: the local time and its distance from UTC in minutes
// ("2027-01-04T09:49:40Z" at UTC, "2027-01-04T10:49:40+01:00", "...-03:30").
std::string TimeWithZone(const std::tm& local, int minutesEastOfUtc);

bool WriteFingerprintFile(const DiscFingerprint& fp, const std::string& path);

}  // namespace kestrune::identity
