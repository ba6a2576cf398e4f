// Verifying ripped audio against the AccurateRip database: both checksum versions of every track
// compared with every record of the disc's dBAR file, and, for a track no record holds as it is,
// a search for the same audio shifted (another pressing of the disc, found from the records'
// frame-450 checksums and confirmed on the whole track).
//
// The audio comes from a reader of disc sectors by LBA (the saved image, or an image on disk
// served as a disc), offset-corrected: the frames as the TOC places them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "identity/accuraterip.hpp"
#include "identity/accuraterip_client.hpp"

namespace kestrune::identity {

// Reads `count` sectors from `lba` into out (2,352 bytes each); sectors it does not hold (before
// the disc, past the lead-out, left out of an image) must be zero.
using DiscAudioReader = std::function<void(int64_t lba, uint32_t count, std::span<uint8_t> out)>;

// ---- The frame-450 checksum ----

// The sector of a track whose checksum every record carries besides the track's, for finding
// offsets from a few sectors.
inline constexpr uint32_t kFrame450Sector = 450;

// The frame-450 checksum of 588 stereo frames: each frame's 32-bit value times its position
// 1 … 588, summed modulo 2^32. 0 unless `frames` holds 588 whole frames.
uint32_t Frame450Crc(std::span<const uint8_t> frames);

// The frame-450 checksum of the window starting `shift` frames after the start of sector 450, for
// every shift in [-maxShift, maxShift] (result[shift + maxShift]); `audio` holds whole frames and
// its first frame lies `audioStart` frames from the start of sector 450. Windows not wholly inside
// `audio` give 0.
std::vector<uint32_t> Frame450CrcsAtShifts(std::span<const uint8_t> audio, int64_t audioStart,
                                           int32_t maxShift);

// ---- Both checksum versions, sector by sector ----

// Taken piece by piece, so no track has to be held in one buffer: the same values as
// AccurateRipTrackCrc (v1) and AccurateRipTrackCrcV2 over the whole track.
class AccurateRipAccumulator {
 public:
  AccurateRipAccumulator(uint64_t trackFrames, bool firstTrack, bool lastTrack);
  void Add(std::span<const uint8_t> audio) { AddAt(position_, audio); }  // whole frames, in track order
  // Frames starting at frame `position` of the track; frames between the previous piece and this
  // one count as silence (they add nothing). Pieces go forward: the frames of a piece that lie
  // before the end of the previous one are not counted again.
  void AddAt(uint64_t position, std::span<const uint8_t> audio);
  uint32_t V1() const { return v1_; }
  uint32_t V2() const { return v2_; }

 private:
  CountedFrames counted_;
  uint64_t position_ = 0;
  uint32_t v1_ = 0;
  uint32_t v2_ = 0;
};

struct TrackCrcPair {
  uint32_t v1 = 0;
  uint32_t v2 = 0;
};

// Both checksums of `track` (one of `tracks`) over the frames that lie `shift` frames after the
// track's own, read through `reader`.
TrackCrcPair TrackCrcsAtShift(const DiscAudioReader& reader, const std::vector<AccurateRipTrack>& tracks,
                              const AccurateRipTrack& track, int32_t shift);

// ---- The verdicts ----

// Another pressing's audio is searched this far either way (five sectors, as far as the ends of a
// track that checksums leave out).
inline constexpr int32_t kPressingSearchFrames = 5 * 588;

enum class TrackVerdict {
  Accurate,          // a record holds the checksum
  AccurateAtOffset,  // a record holds the checksum of the audio shifted by `offset`
  NotAccurate,       // the records hold other checksums
  NotInDatabase,     // no record has an entry for the track
};

struct TrackVerification {
  uint32_t trackNumber = 0;
  uint32_t position = 0;  // among the disc's audio tracks
  TrackCrcPair crcs;
  TrackVerdict verdict = TrackVerdict::NotInDatabase;
  int32_t version = 0;      // 1 or 2 for Accurate
  uint32_t confidence = 0;  // of the matching records; for NotAccurate, of all records (other audio)
  int32_t offset = 0;       // for AccurateAtOffset
};

enum class DiscVerdict {
  Known,        // the file was read; each track has its verdict
  NotPresent,   // the database answered that it does not know the disc
  Unavailable,  // no usable answer (no connection, a refused or malformed reply); `reason` says why
};

struct DiscVerification {
  DiscVerdict verdict = DiscVerdict::Unavailable;
  std::string reason;
  // The tracks verified, in disc order. Their checksums are those of the audio whatever the
  // database answered; their verdicts mean something only for a Known disc.
  std::vector<TrackVerification> tracks;
  size_t Accurate() const;
  size_t Compared() const;  // tracks the database holds a checksum for (0 unless Known)
};

// Why nothing was compared, as the block's summary, the rip log and the tags say it: "no answer from
// the database", "the disc is not in the database" ...; empty when some track was compared.
std::string NotComparedReason(const DiscVerification& verification);

// The tracks to verify: the audio tracks of the disc (AccurateRipTracks) with these numbers.
std::vector<AccurateRipTrack> TracksNumbered(const std::vector<AccurateRipTrack>& tracks,
                                             const std::vector<uint32_t>& numbers);

// The verdict of one track whose checksums at its own place (`crcs`) were taken already, as the
// audio streamed in; `reader` serves the audio again only where the search for another pressing
// needs it (the frame-450 window, then the whole track at a candidate shift).
TrackVerification VerifyTrackSums(const DiscAudioReader& reader, const std::vector<AccurateRipTrack>& tracks,
                                  const AccurateRipTrack& track, const TrackCrcPair& crcs,
                                  const DbarFile& file);

// Compares each of `verify` (a subset of `tracks`, the disc's audio tracks) with every record of
// `file`, which must be the disc's file as ParseDbar accepted it.
DiscVerification VerifyTracksAgainstDbar(const DiscAudioReader& reader,
                                         const std::vector<AccurateRipTrack>& tracks,
                                         const std::vector<AccurateRipTrack>& verify, const DbarFile& file);

// The database's answer for a disc: the file, that it does not know the disc, or why there is none.
struct DbarAnswer {
  DiscVerdict verdict = DiscVerdict::Unavailable;
  DbarFile file;
  std::string reason;
};
DbarAnswer FetchDbarAnswer(const AccurateRipDiscIds& ids, const AccurateRipSettings& settings);

// Fetches the disc's file once and verifies `verify` against it.
DiscVerification VerifyWithAccurateRip(const DiscAudioReader& reader, const disc::DiscToc& toc,
                                       const std::vector<uint32_t>& trackNumbers,
                                       const AccurateRipSettings& settings = DefaultAccurateRipSettings());
// The same against an answer already fetched (the database is not asked again).
DiscVerification VerifyWithAccurateRip(const DiscAudioReader& reader, const disc::DiscToc& toc,
                                       const std::vector<uint32_t>& trackNumbers, const DbarAnswer& answer);

// A track's verdict as its line of the block says it, without the "  Track N: " in front
// ("Accurately ripped (confidence 7, v1)").
std::string TrackVerdictText(const TrackVerification& track);
// The same for track `trackNumber` of a verification; "Not compared: " and the reason for a disc
// the database does not know or could not be asked; "" for a track not verified.
std::string TrackResultText(const DiscVerification& verification, uint32_t trackNumber);

// The block as text lines, for the console and the rip log: the heading, one line per track (or
// the disc's one line) and the summary: how many tracks match, or "not compared: " and why.
std::vector<std::string> VerificationLines(const DiscVerification& verification);

}  // namespace kestrune::identity
