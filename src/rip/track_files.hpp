// Per-track audio files made from a saved image: one FLAC or WAV file per ripped audio track, and a
// second CUE sheet "<base> (tracks).cue" that describes the disc with those files.
//
// The files cut the image where its CUE sheet puts the tracks: with pregaps in the image, the
// pregap (INDEX 00) of an audio track that follows another audio track of the same session ends
// the previous track's file ("gaps appended to the previous track"), and the first track's pregap,
// hidden track audio included, begins the first track's own file, because the image's sheet gives
// that track INDEX 00 at the start of the BIN. Pregaps that the image holds in separate files, or
// does not hold at all, are in no track file; the sheet says PREGAP for them as the image's does.
// Data tracks get no file and no entry in the tracks' sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "identity/accuraterip.hpp"
#include "identity/accuraterip_verify.hpp"
#include "identity/cover_art.hpp"
#include "identity/release_metadata.hpp"
#include "rip/flac_encoder.hpp"
#include "rip/image_store.hpp"

namespace kestrune::rip {

enum class TrackFileFormat { Flac, Wav };

// One track's file: which of the image's stored sectors it holds, and where the track's own
// INDEX 01 and the next track's INDEX 00 fall in it (sectors from the file's start).
struct TrackFile {
  size_t planIndex = 0;
  uint32_t number = 0;
  std::string path;                     // final name
  size_t firstIndex = 0;                // first stored sector of the file
  uint32_t sectors = 0;                 // stored sectors in the file
  bool index00AtStart = false;          // the track's INDEX 00 is the file's first sector
  uint32_t index01 = 0;                 // the track's INDEX 01 in the file
  std::optional<uint32_t> nextIndex00;  // the next track's INDEX 00, when it lies in this file
  uint32_t pregapLine = 0;              // frames of a PREGAP line (pregap not in any track file)
};

// "<base> - NN - <Title>.flac" (or .wav), the title from the CD-TEXT made safe for a file name and
// cut so that the name, while written under the partial suffix, fits 255 bytes; "<base> - NN.flac"
// without a title.
std::string TrackFileName(const std::string& base, uint32_t number, const std::string& title,
                          TrackFileFormat format);

// "<base> (tracks).cue".
std::string TracksCuePath(const std::string& base);

// What names and tags the track files beyond the disc's own record: the release chosen in
// MusicBrainz (empty when none), its front cover (empty when none), and the naming template
// ("" for "<base> - NN - <Title>").
struct TrackMetadata {
  identity::ReleaseMetadata release;
  identity::CoverArt cover;
  std::string nameTemplate;
  bool saveCover = true;  // the cover also as a file beside the track files (it is embedded anyway)
};

// The name of track `number`'s file by the template (or the built-in rule when it is empty or
// names nothing), in base's folder.
std::string TrackFileNameFor(const disc::DiscToc& toc, const std::string& base, uint32_t number,
                             TrackFileFormat format, const TrackMetadata& metadata);

// "cover.jpg" (or "cover.png" for a PNG) beside the track files.
std::string CoverFilePath(const std::string& base, const identity::CoverArt& cover);

// The files of the image's ripped audio tracks, in disc order.
std::vector<TrackFile> PlanTrackFiles(const disc::DiscToc& toc, const ImageStore& store,
                                      const std::string& base, TrackFileFormat format,
                                      const TrackMetadata& metadata = TrackMetadata{});

// The tracks' CUE sheet (lines end in CR LF): the image's sheet with one FILE "…" WAVE per track
// file and the indexes counted from each file's start.
std::string BuildTracksCueSheet(const disc::DiscToc& toc, const std::vector<TrackFile>& files,
                                const identity::AccurateRipDiscIds& ids);

// The 44 bytes of a RIFF/WAVE header for 16-bit stereo PCM at 44.1 kHz; nullopt when dataBytes
// does not fit the format's 32-bit sizes.
std::optional<std::vector<uint8_t>> WavHeader(uint64_t dataBytes);

// The 44 bytes of the header when a LIST chunk of `trailerBytes` follows the audio.
std::optional<std::vector<uint8_t>> WavHeader(uint64_t dataBytes, uint32_t trailerBytes);

// The LIST INFO chunk of a WAV file (after its audio): INAM title, IART artist, IPRD album,
// IPRT track number, from the tags; empty when there is none of them.
std::vector<uint8_t> WavInfoChunk(const AudioTags& tags);

// The Vorbis comments of a track's FLAC file, with the names MusicBrainz Picard writes: the
// disc's names (the release's before CD-TEXT's), the release's date, label, catalogue number,
// disc number and identifiers when there is one, the disc ID and the AccurateRip result.
AudioTags TrackTags(const disc::DiscToc& toc, uint32_t number, const std::string& musicBrainzDiscId,
                    const std::string& accurateRipResult,
                    const identity::ReleaseMetadata& release = identity::ReleaseMetadata{});

enum class TrackFilesOutcome { Written, Failed, Cancelled };

// Writes every file of `files`, the tracks' sheet and the cover (when metadata has one) from the saved image,
// under partial names, then moves them to their names; prints a progress line, one line per file and a
// closing line. Failed (after a message naming the file) when one could not be read, written or moved, and
// Cancelled when `cancel` says so (by default ui::PollCancel: ESC or Ctrl+C); no partial file is left then,
// and no file of this run stands under its name unless all were complete. The image's files are only read.
[[nodiscard]] TrackFilesOutcome WriteTrackFiles(const disc::DiscToc& toc, ImageStore& store,
                                                const std::vector<TrackFile>& files, TrackFileFormat format,
                                                const identity::DiscVerification& verification,
                                                const std::string& tracksCuePath,
                                                const std::function<bool()>& cancel = {},
                                                const TrackMetadata& metadata = TrackMetadata{});

}  // namespace kestrune::rip
