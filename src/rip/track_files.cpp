/*
 * Turns a stored disc image into one WAV or FLAC file per audio track, with a cue sheet for them
 * and, when asked, the cover picture. PlanTrackFiles decides which stored sectors go into which
 * file and where the index points fall. WriteTrackFiles takes that plan, reads the sectors back
 * through SavedAudio a window at a time and writes them with their tags, and BuildTracksCueSheet
 * describes the same plan as text. Files are created under partial names held by PartialFiles and
 * take their final names only after the tracks, the cover and the sheet have been written; until
 * then a failure or a cancel removes them.
 */
#include "rip/track_files.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>

#include "disc/cdtext.hpp"
#include "disc/rip_plan.hpp"
#include "identity/fingerprint.hpp"
#include "platform/number_text.hpp"
#include "platform/output_file.hpp"
#include "platform/printable_text.hpp"
#include "platform/utf8_path.hpp"
#include "rip/image_writer.hpp"
#include "rip/output_path.hpp"
#include "ui/progress.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::rip {

using platform::Hex8;
using platform::TwoDigits;

namespace {

constexpr size_t kWindowSectors = 300;  // four seconds of audio read and written at a time
// The limit is in bytes and applies to the last part of a path, not to the folders before it.
constexpr size_t kMaxFileNameBytes = 255;

// Both kinds of slash count as separators on every platform; a path without one is returned whole.
std::string NameOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string_view Extension(TrackFileFormat format) {
  return format == TrackFileFormat::Flac ? ".flac" : ".wav";
}

// The pointer is into toc.tracks, so it is good only while that table lives unchanged. Numbers are
// searched for rather than used as an index, and the callers handle the null of a number that is
// not in the table.
const disc::TrackEntry* TrackNumbered(const disc::DiscToc& toc, uint32_t number) {
  for (const disc::TrackEntry& track : toc.tracks) {
    if (track.number == number) return &track;
  }
  return nullptr;
}

// Entry 0 belongs to track 1. Number 0 is refused before the subtraction, which would otherwise
// wrap, and a list too short for the track gives empty text: with two entries, track 3 has none.
std::string CdTextOf(const std::vector<std::string>& fields, uint32_t number) {
  return number > 0 && fields.size() >= number ? fields[number - 1] : std::string();
}

// Low byte first whatever the machine's own order, as RIFF wants it: 44100 (0xAC44) becomes 44 AC
// 00 00.
void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
void PutLe16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// The saved image's audio, read back from its files.
class SavedAudio {
 public:
  explicit SavedAudio(ImageStore& store) : store_(store) {}

  // Calls take(bytes) for the stored sectors [first, first + count), a window at a time; false
  // after a message when a file cannot be read or take refuses.
  template <typename Take>
  bool Each(size_t first, size_t count, Take&& take) {
    const std::vector<ImageStore::AudioPiece> pieces = store_.AudioPieces(first, count);
    uint64_t total = 0;
    for (const ImageStore::AudioPiece& piece : pieces) total += piece.bytes;
    // The pieces must add up to exactly the sectors asked for before any audio is handed on, so a
    // track is never written short without an error. A count of zero skips the check, since a
    // track of a run that ended early may have no sectors.
    if (count > 0 && total != uint64_t{count} * disc::kSectorBytes) {
      failure = StoreFailure{"Error: Cannot read file: ", pieces.empty() ? "" : pieces.front().path,
                             "the image does not hold the track's sectors"};
      return false;
    }
    for (const ImageStore::AudioPiece& piece : pieces) {
      if (!Open(piece.path)) return false;
      // Windows do not cross pieces, so the last one of a piece may be short: a piece of 700
      // sectors is read as 300, 300 and 100.
      for (uint64_t done = 0; done < piece.bytes;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.bytes - done, buffer_.size()));
        // The seek is needed for each window because Open may hand back a stream still standing
        // where an earlier piece or track left it.
        in_.seekg(static_cast<std::streamoff>(piece.offset + done));
        in_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(n));
        // A short read leaves the stream in a failed state. Closing it and forgetting its path
        // makes the next Open start afresh instead of reusing it.
        if (!in_ || in_.gcount() != static_cast<std::streamsize>(n)) {
          failure = StoreFailure{"Error: Cannot read file: ", piece.path, "it ends before the track's audio"};
          in_.close();
          openPath_.clear();
          return false;
        }
        // A refusal by take leaves failure unset, which is how WriteTrackFiles tells its own stop
        // or write error from a read error.
        if (!take(std::span<const uint8_t>(buffer_.data(), n))) return false;
        done += n;
      }
    }
    return true;
  }

  // Set only when reading back went wrong; the caller reports it.
  std::optional<StoreFailure> failure;

 private:
  bool Open(const std::string& path) {
    // Neighbouring tracks often lie in the same image file, which then stays open between calls.
    if (path == openPath_ && in_.is_open()) return true;
    in_.close();
    // Closing a stream that was not open sets its fail bit, as does an earlier bad read; both are
    // dropped before the new file is opened.
    in_.clear();
    in_.open(platform::PathFromUtf8(path), std::ios::binary);
    if (!in_) {
      failure = StoreFailure{"Error: Cannot read file: ", path, ""};
      openPath_.clear();
      return false;
    }
    openPath_ = path;
    return true;
  }

  ImageStore& store_;
  std::ifstream in_;
  std::string openPath_;
  // One buffer serves all windows, so the span given to take holds its audio only during that
  // call.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kWindowSectors * disc::kSectorBytes);
};

// The files being written, under their partial names until all are complete.
struct PartialFiles {
  struct Named {
    std::string finalPath;
    std::string partialPath;  // the name this run created
  };
  std::vector<Named> files;
  // Runs on every way out of WriteTrackFiles, so an early return needs no clean-up of its own.
  // After success the list has been emptied and nothing is removed. The output files are declared
  // in inner scopes and are therefore gone before this runs.
  ~PartialFiles() {
    for (const Named& file : files) platform::RemoveFile(file.partialPath);
  }
  // Creates the partial file of finalPath, refusing a final name that is a link.
  bool Open(platform::OutputFile& out, const std::string& finalPath, std::optional<StoreFailure>& failure) {
    if (platform::IsLink(finalPath)) {
      failure = StoreFailure{"Error: Cannot create file: ", finalPath,
                             "it is a symbolic link; not written through"};
      return false;
    }
    if (!out.OpenPartialFor(finalPath)) {
      failure = StoreFailure{"Error: Cannot create file: ", finalPath, out.Reason()};
      return false;
    }
    // Recorded only once the file has been created, so the destructor never touches a name this
    // run did not make.
    files.push_back(Named{finalPath, out.Path()});
    return true;
  }
};

}  // namespace

// Builds "base - NN - title" plus the extension, cutting the title and never the base to fit the
// name limit. For base "/music/Album", track 3 and FLAC, "Album - 03" takes 10 bytes, the
// separator 3 and ".flac" 5, leaving the title 237 bytes less the partial tag.
std::string TrackFileName(const std::string& base, uint32_t number, const std::string& title,
                          TrackFileFormat format) {
  const std::string numbered = base + " - " + TwoDigits(number);
  const std::string_view extension = Extension(format);
  // Only the last path part counts towards the limit. The partial tag is included because the file
  // first exists under its longer partial name.
  const size_t used = NameOf(numbered).size() + 3 + extension.size() + platform::kPartialTagBytes;
  // The comparison also keeps the unsigned subtraction from wrapping; with no room left the title
  // is dropped altogether.
  const std::string safe = used < kMaxFileNameBytes ? SafeFileNamePart(title, kMaxFileNameBytes - used) : "";
  return (safe.empty() ? numbered : numbered + " - " + safe) + std::string(extension);
}

// Uses the caller's template when there is one and TrackFileName otherwise. Both take the title
// from the same merged names, so file names agree with the tags of TrackTags, which merges them
// the same way.
std::string TrackFileNameFor(const disc::DiscToc& toc, const std::string& base, uint32_t number,
                             TrackFileFormat format, const TrackMetadata& metadata) {
  const disc::DiscToc named = identity::WithReleaseNames(toc, metadata.release);
  const std::string title = CdTextOf(named.trackTitles, number);
  if (metadata.nameTemplate.empty()) return TrackFileName(base, number, title, format);
  const std::string performer = CdTextOf(named.trackPerformers, number);
  NameFields fields;
  fields.base = NameOf(base);
  fields.album = named.albumTitle;
  fields.albumartist = named.albumPerformer;
  // A track without a performer of its own takes the album's, the same rule as the ARTIST tag.
  fields.artist = performer.empty() ? named.albumPerformer : performer;
  fields.date = metadata.release.date;
  fields.year = identity::ReleaseYear(metadata.release.date);
  fields.track = TwoDigits(number);
  fields.title = title;
  // An unknown disc number is 0 and is written as 1, so a template with a disc field does not come
  // out with a gap.
  fields.disc = metadata.release.discNumber > 0 ? std::to_string(metadata.release.discNumber) : "1";
  const std::string_view extension = Extension(format);
  // The extension is added after the expansion and the partial tag when the file is created, so
  // room for both is taken off the limit here.
  const std::string name = ExpandNameTemplate(
      metadata.nameTemplate, fields, kMaxFileNameBytes - extension.size() - platform::kPartialTagBytes);
  // A template that names nothing for this track (or two tracks alike) falls back to the built-in rule.
  if (name.empty() || metadata.nameTemplate.find("{track}") == std::string::npos)
    return TrackFileName(base, number, title, format);
  // The template gives the name only; the folder is still that of base, with its trailing
  // separator kept.
  const size_t cut = base.find_last_of("/\\");
  return (cut == std::string::npos ? std::string() : base.substr(0, cut + 1)) + name + std::string(extension);
}

// Only the folder part of the argument matters, which is why WriteTrackFiles can pass the path of
// the cue sheet. Any type other than PNG gets the JPEG name.
std::string CoverFilePath(const std::string& base, const identity::CoverArt& cover) {
  const size_t cut = base.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? std::string() : base.substr(0, cut + 1);
  return folder + (cover.facts.mimeType == "image/png" ? "cover.png" : "cover.jpg");
}

std::string TracksCuePath(const std::string& base) {
  return base + " (tracks).cue";
}

// Say track 1 has 10000 stored sectors and track 2 has 8150, of which 150 are pregap. With pregaps
// included, file 1 gets 10150 sectors and nextIndex00 = 10000, while file 2 starts at index 10150
// with 8000 sectors and its INDEX 01 at 0. The pregap thus moves from the front of one file to the
// end of the one before, and no sector is lost or written twice.
std::vector<TrackFile> PlanTrackFiles(const disc::DiscToc& toc, const ImageStore& store,
                                      const std::string& base, TrackFileFormat format,
                                      const TrackMetadata& metadata) {
  const std::vector<disc::PlannedTrack>& plan = store.Plan();
  const std::vector<disc::StoredTrack> layout = disc::LayOutStoredTracks(plan, store.LeftOut());
  const bool include = store.Options().pregapMode == disc::PregapMode::Include;
  // The image's sheet gives a pregap in the BIN to its own track (INDEX 00 before INDEX 01); in the
  // files it ends the previous track's file when that one is audio of the same session.
  auto pregapEndsPrevious = [&](size_t p) {
    // A data track or another session before the pregap rules the move out, as there is then no
    // audio file it could continue.
    return include && p > 0 && plan[p].track->audio && plan[p - 1].track->audio &&
           plan[p].track->session == plan[p - 1].track->session && layout[p].pregapSectors > 0;
  };
  std::vector<TrackFile> files;
  for (size_t p = 0; p < plan.size(); ++p) {
    const disc::TrackEntry& track = *plan[p].track;
    // Data tracks get no file, but p still counts them, so planIndex stays an index into the whole
    // plan.
    if (!track.audio) continue;
    // The clamp makes the gap 0 instead of a wrapped huge number when pregapStart lies after
    // start.
    const uint32_t gap = track.start - std::min(track.pregapStart, track.start);
    TrackFile file;
    file.planIndex = p;
    file.number = track.number;
    file.path = TrackFileNameFor(toc, base, track.number, format, metadata);
    file.firstIndex = layout[p].firstIndex;
    file.sectors = layout[p].sectors;
    if (!include || pregapEndsPrevious(p)) {
      // Not in this file: in the previous one, in a separate pregap file, or not in the image.
      file.firstIndex += layout[p].pregapSectors;
      file.sectors -= layout[p].pregapSectors;
      // A pregap kept out of the files is still declared to the cue sheet as a length. The first
      // entry of the table gets no such line.
      if (!include && gap != 0 && plan[p].tableIndex != 0) file.pregapLine = gap;
    } else if (gap != 0) {
      // The pregap stays at the head of this track's own file, so INDEX 01 lies that many sectors
      // in.
      file.index00AtStart = true;
      file.index01 = layout[p].pregapSectors;
    }
    if (p + 1 < plan.size() && pregapEndsPrevious(p + 1)) {
      // Must be read before the next line lengthens the file: the old length is where the next
      // track's pregap begins.
      file.nextIndex00 = file.sectors;
      file.sectors += layout[p + 1].pregapSectors;
    }
    // A run that ended early holds fewer sectors than its plan (a saved copy never does).
    const size_t stored = store.Stored();
    // The start is clamped first so that the subtraction below cannot wrap. With 9000 sectors
    // stored, a file due to start at 10150 starts at 9000 and has 0 sectors.
    file.firstIndex = std::min(file.firstIndex, stored);
    file.sectors = static_cast<uint32_t>(std::min<size_t>(file.sectors, stored - file.firstIndex));
    files.push_back(std::move(file));
  }
  return files;
}

// Expects the files in the order PlanTrackFiles gives them, because a track whose pregap ends the
// previous file is opened under that file's FILE line and finished under its own.
std::string BuildTracksCueSheet(const disc::DiscToc& toc, const std::vector<TrackFile>& files,
                                const identity::AccurateRipDiscIds& ids) {
  std::string cue;
  auto line = [&cue](const std::string& text) { cue += text + "\r\n"; };
  if (const std::string catalog = CueCatalogLine(toc); !catalog.empty()) line(catalog);
  if (!toc.albumPerformer.empty()) line("PERFORMER \"" + CueText(toc.albumPerformer) + "\"");
  if (!toc.albumTitle.empty()) line("TITLE \"" + CueText(toc.albumTitle) + "\"");
  line("REM DISCID " + Hex8(ids.cddbId));
  line("REM ACCURATERIPID " + Hex8(ids.id1) + "-" + Hex8(ids.id2));
  // A number that is not in the table still gets a bare TRACK line, so the index lines after it
  // belong to something.
  auto trackLines = [&](uint32_t number) {
    const disc::TrackEntry* track = TrackNumbered(toc, number);
    if (track == nullptr) {
      line("  TRACK " + TwoDigits(number) + " AUDIO");
      return;
    }
    for (const std::string& text : CueTrackLines(toc, *track)) line(text);
  };
  for (size_t i = 0; i < files.size(); ++i) {
    const TrackFile& file = files[i];
    // True when the previous turn of the loop has already written this track's TRACK and INDEX 00
    // lines; writing them again would declare the track twice.
    const bool startedBefore = i > 0 && files[i - 1].nextIndex00.has_value();
    if (!startedBefore) {
      line("FILE \"" + CueText(NameOf(file.path)) + "\" WAVE");
      trackLines(file.number);
      if (file.index00AtStart) line("    INDEX 00 " + FormatMsf(0));
      // PREGAP stands for silence that is not in the file, so INDEX 01 below still counts from the
      // file's own start.
      if (file.pregapLine != 0) line("    PREGAP " + FormatMsf(file.pregapLine));
      line("    INDEX 01 " + FormatMsf(file.index01));
    } else {
      // The track and its INDEX 00 were given in the previous file.
      line("FILE \"" + CueText(NameOf(file.path)) + "\" WAVE");
      line("    INDEX 01 " + FormatMsf(0));
    }
    // Names the next track while this file is current. At 75 sectors a second, nextIndex00 = 10000
    // is 2 minutes, 13 seconds and 25 sectors.
    if (file.nextIndex00 && i + 1 < files.size()) {
      trackLines(files[i + 1].number);
      line("    INDEX 00 " + FormatMsf(*file.nextIndex00));
    }
  }
  return cue;
}

std::optional<std::vector<uint8_t>> WavHeader(uint64_t dataBytes) {
  return WavHeader(dataBytes, 0);
}

// Makes the 44 bytes before the audio; trailerBytes is the size of whatever the caller appends
// after it. Gives nullopt when the audio is not whole 4-byte frames or when the RIFF size would
// not fit in 32 bits.
std::optional<std::vector<uint8_t>> WavHeader(uint64_t dataBytes, uint32_t trailerBytes) {
  // What the RIFF size counts besides the audio: 4 bytes of WAVE, 24 of the format chunk and 8 of
  // the data chunk's head.
  constexpr uint64_t kHeaderAfterSize = 36;
  if (dataBytes % 4 != 0 ||
      dataBytes > std::numeric_limits<uint32_t>::max() - kHeaderAfterSize - trailerBytes)
    return std::nullopt;
  std::vector<uint8_t> header;
  header.reserve(44);
  header.insert(header.end(), {'R', 'I', 'F', 'F'});
  // The trailer is counted here but not in the data size below, so players do not take it for
  // audio. 10000 sectors are 23520000 bytes, giving 23520036 without a trailer.
  PutLe32(header, static_cast<uint32_t>(kHeaderAfterSize + dataBytes + trailerBytes));
  header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe32(header, 16);         // the format chunk's size
  PutLe16(header, 1);          // PCM
  PutLe16(header, 2);          // channels
  PutLe32(header, 44100);      // frames per second
  PutLe32(header, 44100 * 4);  // bytes per second
  PutLe16(header, 4);          // bytes per frame
  PutLe16(header, 16);         // bits per sample
  header.insert(header.end(), {'d', 'a', 't', 'a'});
  PutLe32(header, static_cast<uint32_t>(dataBytes));
  return header;
}

AudioTags TrackTags(const disc::DiscToc& toc, uint32_t number, const std::string& musicBrainzDiscId,
                    const std::string& accurateRipResult, const identity::ReleaseMetadata& release) {
  AudioTags tags;
  // Empty values are dropped here, so the calls below can pass a field without testing it first.
  auto add = [&tags](const char* name, const std::string& value) {
    if (!value.empty()) tags.emplace_back(name, value);
  };
  // The names: the release's first, CD-TEXT's where it has none.
  const disc::DiscToc named = identity::WithReleaseNames(toc, release);
  const identity::ReleaseTrack* found = identity::ReleaseTrackNumbered(release, number);
  const std::string performer = CdTextOf(named.trackPerformers, number);
  add("TITLE", CdTextOf(named.trackTitles, number));
  add("ARTIST", performer.empty() ? named.albumPerformer : performer);
  add("ALBUMARTIST", named.albumPerformer);
  add("ALBUM", named.albumTitle);
  add("DATE", release.date);
  add("TRACKNUMBER", std::to_string(number));
  if (release.trackCount > 0) {
    // Without a release, the number of the disc's last track stands in for the count.
    add("TRACKTOTAL", std::to_string(release.trackCount));
  } else if (!toc.tracks.empty()) {
    add("TRACKTOTAL", std::to_string(toc.tracks.back().number));
  }
  if (release.discNumber > 0) add("DISCNUMBER", std::to_string(release.discNumber));
  if (release.discTotal > 0) add("DISCTOTAL", std::to_string(release.discTotal));
  const disc::TrackEntry* track = TrackNumbered(toc, number);
  // The disc's own ISRC goes before the release's, and only the first of the release's codes is
  // considered. The bar code below goes the other way round: the release first, then the disc.
  if (track != nullptr && IsWritableIsrc(track->isrc)) {
    add("ISRC", track->isrc);
  } else if (found != nullptr && !found->isrcs.empty() && IsWritableIsrc(found->isrcs.front())) {
    add("ISRC", found->isrcs.front());
  }
  // The catalogue number is the EAN/UPC printed under the bar code.
  if (!release.barcode.empty()) {
    add("BARCODE", release.barcode);
  } else if (disc::IsValidMcn(toc.mcn)) {
    add("BARCODE", toc.mcn);
  }
  add("LABEL", release.label);
  add("CATALOGNUMBER", release.catalogNumber);
  add("MUSICBRAINZ_ALBUMID", release.releaseId);
  // One entry per artist under the same name; the tag list may repeat a name.
  for (const std::string& id : release.artistIds) add("MUSICBRAINZ_ALBUMARTISTID", id);
  if (found != nullptr) {
    for (const std::string& id : found->artistIds) add("MUSICBRAINZ_ARTISTID", id);
    add("MUSICBRAINZ_TRACKID", found->recordingId);
    add("MUSICBRAINZ_RELEASETRACKID", found->releaseTrackId);
  }
  add("MUSICBRAINZ_DISCID", musicBrainzDiscId);
  add("ACCURATERIPRESULT", accurateRipResult);
  return tags;
}

// Gives the LIST chunk that follows the audio in a WAV file, or nothing when no field has text.
// For a lone title "Blue" the subchunk is 8 bytes of head, 5 of text with its NUL and 1 pad, 14 in
// all; the LIST size is then 18 and the whole chunk 26 bytes.
std::vector<uint8_t> WavInfoChunk(const AudioTags& tags) {
  // RIFF INFO: each subchunk a four-letter ID, a 32-bit size and a NUL-ended text padded to an
  // even length; the sizes count the NUL but not the pad.
  static constexpr std::pair<const char*, const char*> kFields[] = {
      {"TITLE", "INAM"}, {"ARTIST", "IART"}, {"ALBUM", "IPRD"}, {"TRACKNUMBER", "IPRT"}};
  std::vector<uint8_t> body;
  for (const auto& field : kFields) {
    const auto found =
        std::find_if(tags.begin(), tags.end(), [&field](const auto& t) { return t.first == field.first; });
    if (found == tags.end() || found->second.empty()) continue;
    const std::string& text = found->second;
    const char* id = field.second;
    body.insert(body.end(), id, id + 4);
    PutLe32(body, static_cast<uint32_t>(text.size() + 1));
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
    // The pad keeps the next subchunk, and the chunk as a whole, at an even length.
    if ((text.size() + 1) % 2 != 0) body.push_back(0);
  }
  if (body.empty()) return body;
  std::vector<uint8_t> chunk = {'L', 'I', 'S', 'T'};
  // The 4 is the INFO name, which the size includes; the LIST name and the size field itself are
  // left out.
  PutLe32(chunk, static_cast<uint32_t>(4 + body.size()));
  chunk.insert(chunk.end(), {'I', 'N', 'F', 'O'});
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

TrackFilesOutcome WriteTrackFiles(const disc::DiscToc& toc, ImageStore& store,
                                  const std::vector<TrackFile>& files, TrackFileFormat format,
                                  const identity::DiscVerification& verification,
                                  const std::string& tracksCuePath, const std::function<bool()>& cancel,
                                  const TrackMetadata& metadata) {
  // An empty cancel function falls back to polling the user interface, so the loop below can call
  // it without a test.
  const std::function<bool()> cancelled = cancel ? cancel : std::function<bool()>(ui::PollCancel);
  const bool flac = format == TrackFileFormat::Flac;
  const std::string musicBrainzId = identity::MusicBrainzDiscId(identity::MusicBrainzTocOf(toc));
  uint64_t totalSectors = 0;
  for (const TrackFile& file : files) totalSectors += file.sectors;
  const auto total =
      static_cast<int32_t>(std::min<uint64_t>(totalSectors, std::numeric_limits<int32_t>::max()));

  // Holds only a view of the cover's bytes, which stay in metadata for the whole call. WAV files
  // get no embedded picture.
  std::optional<FlacPicture> picture;
  if (flac && metadata.cover.found()) {
    picture =
        FlacPicture{metadata.cover.facts.mimeType, metadata.cover.facts.width, metadata.cover.facts.height,
                    metadata.cover.facts.depth, std::span<const uint8_t>(metadata.cover.bytes)};
  }
  PartialFiles partials;
  SavedAudio audio(store);
  std::optional<StoreFailure> failure;
  bool stopped = false;
  // Keeps the first failure, as later ones tend to follow from it, and returns false so that it
  // can end a condition.
  auto fail = [&failure](std::string what, const std::string& path, const platform::OutputFile& out) {
    if (!failure) failure = StoreFailure{std::move(what), path, out.Reason()};
    return false;
  };

  std::cout << "\n";
  ui::ProgressIndicator indicator(flac ? "Encoding" : "Writing", 35);
  uint64_t done = 0;
  for (const TrackFile& file : files) {
    platform::OutputFile out;
    if (!partials.Open(out, file.path, failure)) break;
    const uint64_t bytes = uint64_t{file.sectors} * disc::kSectorBytes;
    FlacEncoder encoder;
    bool ok = true;
    const AudioTags tags = TrackTags(toc, file.number, musicBrainzId,
                                     identity::TrackResultText(verification, file.number), metadata.release);
    // Built before the header because its size goes into the RIFF size, though it is written only
    // after the audio.
    const std::vector<uint8_t> info = flac ? std::vector<uint8_t>() : WavInfoChunk(tags);
    if (flac) {
      // The encoder is told the length in frames, 4 bytes each.
      if (!encoder.Begin(out, bytes / 4, tags, picture ? &*picture : nullptr)) {
        failure = StoreFailure{"Error: Cannot write file: ", file.path, encoder.Error()};
        break;
      }
    } else {
      const std::optional<std::vector<uint8_t>> header = WavHeader(bytes, static_cast<uint32_t>(info.size()));
      if (!header) {
        failure =
            StoreFailure{"Error: Cannot write file: ", file.path, "the track is too long for a WAV file"};
        break;
      }
      ok = out.Write(*header) || fail("Error: Cannot write file: ", file.path, out);
    }
    ok = ok && audio.Each(file.firstIndex, file.sectors, [&](std::span<const uint8_t> window) {
      // Asked once per window, so a cancel takes effect within 300 sectors. It sets stopped rather
      // than a failure, and the two end differently below.
      if (cancelled()) {
        stopped = true;
        return false;
      }
      if (flac ? !encoder.Add(window) : !out.Write(window)) {
        // A write the encoder could not make is the file's failure; its reason says why.
        if (!failure) {
          failure = StoreFailure{"Error: Cannot write file: ", file.path,
                                 out.Failed() || !flac ? out.Reason() : encoder.Error()};
        }
        return false;
      }
      done += window.size() / disc::kSectorBytes;
      indicator.Update(static_cast<int32_t>(std::min<uint64_t>(done, static_cast<uint64_t>(total))), total);
      return true;
    });
    if (ok && !flac && !info.empty() && !out.Write(info))
      ok = fail("Error: Cannot write file: ", file.path, out);
    // Has to come before the close, since the encoder still writes to the file while finishing.
    if (ok && flac && !encoder.Finish()) {
      failure = StoreFailure{"Error: Cannot write file: ", file.path,
                             out.Failed() ? out.Reason() : encoder.Error()};
      ok = false;
    }
    if (ok && !out.Close(true)) ok = fail("Error: Cannot write file: ", file.path, out);
    if (!ok) {
      // The read error is taken over only when neither a write error nor a cancel already explains
      // the stop.
      if (!failure && !stopped && audio.failure) failure = audio.failure;
      (void)out.Close();
      break;
    }
  }
  if (!failure && !stopped && metadata.cover.found() && metadata.saveCover) {
    platform::OutputFile cover;
    const std::string coverPath = CoverFilePath(tracksCuePath, metadata.cover);
    // When Open fails it has set the failure itself, so only a failed write or close goes on to
    // report one here.
    if (partials.Open(cover, coverPath, failure) &&
        (!cover.Write(metadata.cover.bytes) || !cover.Close(true))) {
      (void)cover.Close();
      fail("Error: Cannot write file: ", coverPath, cover);
    }
  }
  if (!failure && !stopped) {
    platform::OutputFile cue;
    // The sheet is made last, once every track file it names has been written in full.
    if (partials.Open(cue, tracksCuePath, failure) &&
        (!cue.Write(BuildTracksCueSheet(toc, files, identity::AccurateRipDiscIdsOf(toc))) ||
         !cue.Close(true))) {
      (void)cue.Close();
      fail("Error: Cannot write file: ", tracksCuePath, cue);
    }
  }
  indicator.Finish(stopped ? ui::Ending::Cancelled : failure ? ui::Ending::Failed : ui::Ending::Done, total);
  // Returns before any renaming, so files already standing under the final names are untouched and
  // the partial ones are removed by the destructor.
  if (stopped) return TrackFilesOutcome::Cancelled;
  if (!failure && !platform::SyncDirectory(platform::FolderOf(tracksCuePath)))
    failure = StoreFailure{"Error: Cannot write file: ", tracksCuePath, "the folder could not be synced"};
  // Every file complete and on the disk: now they take their names.
  for (size_t i = 0; !failure && i < partials.files.size(); ++i) {
    const PartialFiles::Named& named = partials.files[i];
    std::string reason;
    // Replaces a file of the same name from an earlier run. The loop ends at the first rename that
    // fails.
    if (!platform::ReplaceFile(named.partialPath, named.finalPath, &reason))
      failure = StoreFailure{"Error: Cannot create file: ", named.finalPath, reason};
  }
  if (failure) {
    ReportStoreFailure(*failure);
    ui::PrintError("Track files not written; the image is saved as it was.\n");
    return TrackFilesOutcome::Failed;
  }
  (void)platform::SyncDirectory(platform::FolderOf(tracksCuePath));
  partials.files.clear();  // nothing left to remove
  for (const TrackFile& file : files) {
    std::cout << "Track " << TwoDigits(file.number) << ": " << platform::PrintableText(file.path) << "\n";
  }
  std::cout << "Tracks CUE: " << platform::PrintableText(tracksCuePath) << "\n";
  ui::PrintSuccess(std::to_string(files.size()) + (files.size() == 1 ? " track file" : " track files") +
                   " written (" + (flac ? "FLAC" : "WAV") + ").\n");
  return TrackFilesOutcome::Written;
}

}  // namespace kestrune::rip
