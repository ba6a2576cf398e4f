/*
 * Turns CUE text into a disc layout in two stages that meet in CueSheet. ParseCueSheet works on
 * the text alone: it checks each line against the tracks and files read so far and stores line
 * numbers for later messages. BuildDiscFromCue then probes the image files, checks the positions
 * against their sizes and lays the tracks end to end on one running LBA cursor. It needs a sheet
 * that ParseCueSheet accepted, because it takes the first index of each track and the first track
 * without testing that they exist.
 */
#include "emu/files/cue_sheet.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "platform/utf8_path.hpp"

namespace kestrune::emu {

namespace {

// The cast to unsigned char matters: toupper is undefined for negative values, which bytes of
// UTF-8 text become where char is signed.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Also true for an empty string, which does no harm: the callers turn both a code of zeros and a
// missing one into an empty string.
bool AllZeroDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '0'; });
}

// A cursor over one line. rest is a view into the sheet's text that shrinks from the front, so the
// text must outlive the reader, and a saved copy of rest is enough to step back.
struct LineReader {
  std::string_view rest;

  void SkipSpace() {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  }
  // Not a pure test: it drops leading blanks from rest, so a line with only trailing blanks counts
  // as finished.
  bool Empty() {
    SkipSpace();
    return rest.empty();
  }
  // A word or a double-quoted string; false when a quote is not closed.
  bool Token(std::string& out, bool& quoted) {
    SkipSpace();
    out.clear();
    quoted = false;
    // A finished line is not an error here: the token comes back empty, and callers that need a
    // value must test for that.
    if (rest.empty()) return true;
    if (rest.front() == '"') {
      quoted = true;
      const size_t close = rest.find('"', 1);
      // Nothing is consumed on this failure, and out stays empty. There is no escape for a quote
      // inside the text; the next quote ends it.
      if (close == std::string_view::npos) return false;
      out = std::string(rest.substr(1, close - 1));
      rest.remove_prefix(close + 1);
      return true;
    }
    // A quote in the middle of an unquoted word is an ordinary character; only blanks end the
    // word.
    size_t n = 0;
    while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t') ++n;
    out = std::string(rest.substr(0, n));
    rest.remove_prefix(n);
    return true;
  }
  // Takes everything left, inner blanks included, and leaves the reader empty.
  std::string Remainder() {
    SkipSpace();
    std::string s(rest);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    rest = {};
    return s;
  }
};

// CUE positions and lengths allow up to 4 digits in each part ("mm:ss:ff" written wide).
bool ParseMsf(const std::string& text, int64_t& frames) {
  return ParseMsfText(text, 4, frames);
}

}  // namespace

// The last entries of sheet.files and sheet.tracks serve as the FILE and TRACK in force, so the
// order of lines carries meaning. The sheet is cleared first and filled as lines pass, so after a
// failure it holds a partial result.
bool ParseCueSheet(std::string_view text, const std::string& fileName, CueSheet& sheet, std::string& error) {
  sheet = CueSheet{};
  // A UTF-8 byte order mark would otherwise stick to the first word and make it an unknown
  // command.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    text.remove_prefix(3);
  int lineNumber = 0;
  // Reads lineNumber by reference, so the checks after the loop set it to a stored line before
  // calling this.
  auto fail = [&](const std::string& message) {
    error = fileName + ":" + std::to_string(lineNumber) + ": " + message;
    return false;
  };
  size_t pos = 0;
  // The comparison includes text.size() so that a last line without a newline is read. For "A\nB"
  // (size 3) the lines end at 1 and 3, and pos becomes 4, which ends the loop. A final newline
  // only adds an empty line, which is skipped.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) return fail("NUL byte in the sheet");
    LineReader reader{line};
    if (reader.Empty()) continue;
    std::string word;
    bool quoted = false;
    (void)reader.Token(word, quoted);
    // Commands match in any letter case; word keeps the original spelling for the error message.
    const std::string command = Upper(word);
    // Taken afresh for each line, because adding a track can move the vector's elements. Null
    // until the first TRACK, which is how the commands below tell disc level from track level.
    CueTrack* track = sheet.tracks.empty() ? nullptr : &sheet.tracks.back();
    std::string arg;

    // Leaving by continue passes over the end-of-line check, so free text is accepted here, even
    // with an unclosed quote.
    if (command == "REM" || command == "CDTEXTFILE" || command == "SONGWRITER" || command == "COMPOSER" ||
        command == "ARRANGER" || command == "MESSAGE" || command == "DISC_ID" || command == "UPC_EAN" ||
        command == "GENRE" || command == "TOC_INFO1" || command == "TOC_INFO2") {
      continue;  // comments and texts this drive does not carry
    } else if (command == "CATALOG") {
      if (!reader.Token(arg, quoted)) return fail("unterminated quoted text");
      if (!ValidMcn(arg)) return fail("CATALOG: expected 13 digits");
      sheet.catalog = arg;
    } else if (command == "FILE") {
      std::string name;
      if (!reader.Token(name, quoted)) return fail("unterminated quoted text");
      // Catches a missing name as well as an empty pair of quotes.
      if (name.empty()) return fail("FILE: missing file name");
      if (!reader.Token(arg, quoted)) return fail("unterminated quoted text");
      // A name with blanks must be quoted: in FILE my disc.bin BINARY the name is "my" and the
      // type "disc.bin", which is refused below.
      const std::string type = Upper(arg);
      CueFile file;
      file.name = name;
      file.line = lineNumber;
      if (type == "BINARY") {
        file.type = ImageFileType::Binary;
      } else if (type == "MOTOROLA") {
        file.type = ImageFileType::Motorola;
      } else if (type == "WAVE") {
        file.type = ImageFileType::Wave;
      } else if (type.empty()) {
        return fail("FILE: missing file type (BINARY, MOTOROLA or WAVE)");
      } else {
        return fail("FILE: unsupported file type " + arg + " (BINARY, MOTOROLA or WAVE)");
      }
      sheet.files.push_back(file);
    } else if (command == "TRACK") {
      if (sheet.files.empty()) return fail("TRACK before any FILE");
      // Catches a previous track with no index at all; one that has only INDEX 00 is found after
      // the loop.
      if (track != nullptr && track->indexes.empty())
        return fail("track " + std::to_string(track->number) + " has no INDEX 01");
      if (!reader.Token(arg, quoted)) return fail("unterminated quoted text");
      int number = 0;
      // At most two digits, so stoi can neither throw nor overflow. "1" and "01" are the same
      // number.
      if (arg.empty() || arg.size() > 2 ||
          !std::all_of(arg.begin(), arg.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fail("TRACK: expected a track number 1 to 99");
      number = std::stoi(arg);
      if (number < 1) return fail("TRACK: expected a track number 1 to 99");
      // Only later tracks are tied to the one before: a sheet may begin at track 5, but then 6
      // must follow.
      if (track != nullptr && number != track->number + 1)
        return fail("TRACK: track numbers must follow each other");
      std::string mode;
      if (!reader.Token(mode, quoted)) return fail("unterminated quoted text");
      // bytesPerSector starts at 2352, so only the modes with shorter sectors set it below.
      CueTrack t;
      t.number = number;
      t.line = lineNumber;
      t.file = sheet.files.size() - 1;
      const std::string m = Upper(mode);
      if (m == "AUDIO") {
        t.type = TrackType::Audio;
      } else if (m == "MODE1/2352") {
        t.type = TrackType::Mode1;
      } else if (m == "MODE1/2048") {
        t.type = TrackType::Mode1;
        t.bytesPerSector = 2048;
      } else if (m == "MODE2/2352") {
        t.type = TrackType::Mode2;
      } else if (m == "MODE2/2336") {
        t.type = TrackType::Mode2;
        t.bytesPerSector = 2336;
      } else {
        return fail("TRACK: unsupported track mode \"" + mode +
                    "\" (AUDIO, MODE1/2352, MODE1/2048, MODE2/2352, MODE2/2336)");
      }
      sheet.tracks.push_back(t);
    } else if (command == "INDEX") {
      if (track == nullptr) return fail("INDEX before any TRACK");
      std::string number;
      if (!reader.Token(number, quoted) || !reader.Token(arg, quoted))
        return fail("unterminated quoted text");
      if (number.empty() || number.size() > 2 ||
          !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fail("INDEX: expected an index number 0 to 99");
      CueIndex index;
      index.number = std::stoi(number);
      index.line = lineNumber;
      // The FILE in force now, which may be later than the track's own: INDEX 00 can close one
      // file and INDEX 01 open the next. A track implies a FILE, so the subtraction cannot wrap.
      index.file = sheet.files.size() - 1;
      if (!ParseMsf(arg, index.frame)) return fail("INDEX: expected a position mm:ss:ff");
      // The first index must be 0 or 1 and each later one the previous plus 1: 00, 01, 02 passes,
      // while 01, 03 fails because 2 was expected. The -1 is never compared.
      const int expected = track->indexes.empty() ? -1 : track->indexes.back().number + 1;
      if (track->indexes.empty() ? index.number > 1 : index.number != expected)
        return fail("INDEX: index numbers must start at 00 or 01 and follow each other");
      // Positions count from the start of their own file, so they compare only within one file.
      // Equal positions are allowed.
      if (!track->indexes.empty() && index.file == track->indexes.back().file &&
          index.frame < track->indexes.back().frame)
        return fail("INDEX: position before the previous index");
      if (index.number == 1 && track->indexes.empty() && track->postgapFrames > 0)
        return fail("INDEX after POSTGAP");
      track->indexes.push_back(index);
    } else if (command == "PREGAP" || command == "POSTGAP") {
      if (track == nullptr) return fail(command + " before any TRACK");
      if (!reader.Token(arg, quoted)) return fail("unterminated quoted text");
      int64_t frames = 0;
      if (!ParseMsf(arg, frames)) return fail(command + ": expected a length mm:ss:ff");
      if (command == "PREGAP") {
        if (!track->indexes.empty()) return fail("PREGAP after an INDEX of its track");
        track->pregapFrames = frames;
      } else {
        if (track->indexes.empty()) return fail("POSTGAP before the track's INDEX 01");
        track->postgapFrames = frames;
      }
    } else if (command == "ISRC") {
      if (track == nullptr) return fail("ISRC before any TRACK");
      if (!reader.Token(arg, quoted)) return fail("unterminated quoted text");
      // Raised to upper case before the check, so lower-case letters are accepted and stored as
      // capitals.
      const std::string isrc = Upper(arg);
      if (!ValidIsrc(isrc)) return fail("ISRC: expected 12 characters: 5 letters or digits, then 7 digits");
      track->isrc = isrc;
    } else if (command == "TITLE" || command == "PERFORMER") {
      std::string value;
      // Kept so that unquoted text can be read again as a whole: for TITLE My Song the token gives
      // only "My", then the reader steps back and Remainder gives "My Song".
      const std::string_view before = reader.rest;
      if (!reader.Token(value, quoted)) return fail("unterminated quoted text");
      if (!quoted) {
        reader.rest = before;
        value = reader.Remainder();
      }
      // Before the first TRACK the text belongs to the disc, afterwards to the current track.
      std::string& field = track == nullptr ? (command == "TITLE" ? sheet.title : sheet.performer)
                                            : (command == "TITLE" ? track->title : track->performer);
      field = value;
      continue;  // the rest of the line is the text
    } else if (command == "FLAGS") {
      if (track == nullptr) return fail("FLAGS before any TRACK");
      // An unclosed quote consumes nothing, but it leaves arg empty, which fails as an unknown
      // flag, so the loop still ends.
      while (!reader.Empty()) {
        (void)reader.Token(arg, quoted);
        const std::string flag = Upper(arg);
        if (flag == "DCP") {
          track->copyPermitted = true;
        } else if (flag == "PRE") {
          track->preEmphasis = true;
        } else if (flag != "4CH" && flag != "SCMS" && flag != "DATA") {
          return fail("FLAGS: unknown flag " + arg);
        }
      }
      continue;
    } else {
      return fail("unknown command " + word);
    }
    if (!reader.Empty()) return fail(command + ": unexpected text at the end of the line");
  }
  if (sheet.tracks.empty()) {
    // Written without fail because no single line is at fault.
    error = fileName + ": no TRACK in the sheet";
    return false;
  }
  if (sheet.tracks.back().indexes.empty()) {
    lineNumber = sheet.tracks.back().line;
    return fail("track " + std::to_string(sheet.tracks.back().number) + " has no INDEX 01");
  }
  // Indexes start at 0 or 1 and have no gaps, so what this finds is a track with INDEX 00 alone.
  for (const CueTrack& t : sheet.tracks) {
    if (std::none_of(t.indexes.begin(), t.indexes.end(), [](const CueIndex& i) { return i.number == 1; })) {
      lineNumber = t.line;
      return fail("track " + std::to_string(t.number) + " has no INDEX 01");
    }
  }
  // Every FILE must hold an index. It follows that the sheet's last index lies in the last file,
  // which lets BuildDiscFromCue end the last track at the end of that file.
  for (size_t f = 0; f < sheet.files.size(); ++f) {
    const bool used = std::any_of(sheet.tracks.begin(), sheet.tracks.end(), [f](const CueTrack& t) {
      return std::any_of(t.indexes.begin(), t.indexes.end(), [f](const CueIndex& i) { return i.file == f; });
    });
    if (!used) {
      lineNumber = sheet.files[f].line;
      return fail("FILE without an INDEX in it");
    }
  }
  return true;
}

namespace {

// Paths are UTF-8: a narrow std::filesystem::path would read them in the ANSI code page on Windows
// and miss a file beside the sheet whose folder has other letters.
std::string WithoutExtension(const std::string& path) {
  return platform::NativeUtf8FromPath(platform::PathFromUtf8(path).replace_extension());
}

}  // namespace

// Works in stages: one sector size per file, probing, index bounds, subchannel files, then the
// layout. disc.files is filled as the stages run, while disc.tracks is set only at the end, so a
// failure leaves files without tracks.
bool BuildDiscFromCue(const CueSheet& sheet, const std::string& cuePath, const std::string& baseDir,
                      ImageFiles& files, Disc& disc, std::string& error) {
  auto fail = [&](int line, const std::string& message) {
    error = cuePath + ":" + std::to_string(line) + ": " + message;
    return false;
  };
  disc.files.clear();
  disc.tracks.clear();
  disc.sessionTracks.clear();

  // Sector size per FILE: the tracks sharing a file must agree.
  std::vector<int> fileSectorBytes(sheet.files.size(), 0);
  for (const CueTrack& t : sheet.tracks) {
    std::vector<size_t> used{t.file};
    for (const CueIndex& i : t.indexes) used.push_back(i.file);
    for (size_t f : used) {
      // A position becomes a byte offset by multiplying it with the sector size, which holds only
      // if every sector before it in the file has the same size.
      if (fileSectorBytes[f] != 0 && fileSectorBytes[f] != t.bytesPerSector)
        return fail(t.line, "tracks with different sector sizes in one FILE are not supported");
      fileSectorBytes[f] = t.bytesPerSector;
    }
  }
  std::vector<int64_t> fileFrames(sheet.files.size(), 0);
  // Adds one disc file per sheet file in the same order, so index f fits both lists. Subchannel
  // and pregap files must come after them.
  for (size_t f = 0; f < sheet.files.size(); ++f) {
    const CueFile& cf = sheet.files[f];
    ImageFileInfo info;
    info.path = ImageFilePath(baseDir, cf.name);
    info.bigEndianAudio = cf.type == ImageFileType::Motorola;
    ImageFileProbe probe;
    std::string why;
    if (!files.Probe(info.path, cf.type, probe, why))
      return fail(cf.line, "FILE \"" + cf.name + "\": " + why);
    info.dataOffset = probe.dataOffset;
    info.dataBytes = probe.dataBytes;
    const int bps = fileSectorBytes[f] == 0 ? kSectorBytes : fileSectorBytes[f];
    // Rounds up, so a cut last sector still counts: 23521 bytes at 2352 each give 11 sectors, not
    // 10.
    fileFrames[f] =
        static_cast<int64_t>((probe.dataBytes + static_cast<uint64_t>(bps) - 1) / static_cast<uint64_t>(bps));
    disc.files.push_back(info);
  }

  struct Point {
    size_t file;
    int64_t frame;
  };
  auto firstPoint = [&](const CueTrack& t) { return Point{t.indexes.front().file, t.indexes.front().frame}; };
  for (const CueTrack& t : sheet.tracks) {
    for (const CueIndex& i : t.indexes) {
      // A position equal to the sector count is allowed: it marks the end of the file, and the
      // track goes on in the next one.
      if (i.frame > fileFrames[i.file])
        return fail(i.line, "INDEX beyond the end of \"" + sheet.files[i.file].name + "\"");
    }
  }

  // Raw subchannel files beside BIN files: all of the file's sectors, or only its audio sectors.
  std::vector<int> subFileOf(sheet.files.size(), -1);
  std::vector<bool> subAudioOnly(sheet.files.size(), false);
  for (size_t f = 0; f < sheet.files.size(); ++f) {
    if (sheet.files[f].type == ImageFileType::Wave) continue;
    const std::string subPath = WithoutExtension(disc.files[f].path) + ".sub";
    // A FILE that itself ends in .sub would find itself here, so it is passed over. A missing .sub
    // is no error.
    if (subPath == disc.files[f].path || !files.Exists(subPath)) continue;
    ImageFileProbe probe;
    std::string why;
    if (!files.Probe(subPath, ImageFileType::Binary, probe, why))
      return fail(sheet.files[f].line, subPath + ": " + why);
    // Counts the audio sectors of file f over the same spans as the layout below. With a data
    // track at 0 to 399 and audio from 400 to 999, a full .sub has 1000 x 96 = 96000 bytes and an
    // audio-only one 600 x 96 = 57600.
    int64_t audioFrames = 0;
    for (size_t t = 0; t < sheet.tracks.size(); ++t) {
      const CueTrack& track = sheet.tracks[t];
      if (track.type != TrackType::Audio) continue;
      const Point b = firstPoint(track);
      const Point e = t + 1 < sheet.tracks.size() ? firstPoint(sheet.tracks[t + 1])
                                                  : Point{sheet.files.size() - 1, fileFrames.back()};
      for (size_t g = b.file; g <= e.file; ++g) {
        if (g != f) continue;
        const int64_t from = g == b.file ? b.frame : 0;
        const int64_t to = g == e.file ? e.frame : fileFrames[g];
        audioFrames += std::max<int64_t>(0, to - from);
      }
    }
    // Audio before the first track's first index (none in practice) is not counted.
    if (probe.dataBytes == static_cast<uint64_t>(fileFrames[f]) * kSubchannelBytes) {
      // Tested first, so a file that is audio throughout, where both sizes are equal, is read as
      // the full kind.
      subAudioOnly[f] = false;
    } else if (probe.dataBytes == static_cast<uint64_t>(audioFrames) * kSubchannelBytes) {
      subAudioOnly[f] = true;
    } else {
      return fail(sheet.files[f].line, subPath + ": " + std::to_string(probe.dataBytes) +
                                           " bytes fit neither the " + std::to_string(fileFrames[f]) +
                                           " sectors of \"" + sheet.files[f].name +
                                           "\" nor its audio sectors (96 bytes each)");
    }
    ImageFileInfo info;
    info.path = subPath;
    info.dataBytes = probe.dataBytes;
    subFileOf[f] = static_cast<int>(disc.files.size());
    disc.files.push_back(info);
  }
  // Audio sectors of each file already placed, which is the position in an audio-only .sub. It is
  // right only because tracks are laid out in sheet order.
  std::vector<int64_t> subAudioCursor(sheet.files.size(), 0);

  const std::string pregapBase = WithoutExtension(cuePath);
  // The next free LBA. Each extent starts here and moves it on by its count, so the tracks leave
  // no gaps.
  int64_t cursor = 0;
  std::vector<Track> tracks;
  for (size_t t = 0; t < sheet.tracks.size(); ++t) {
    const CueTrack& ct = sheet.tracks[t];
    Track track;
    track.number = ct.number;
    track.type = ct.type;
    track.isrc = AllZeroDigits(ct.isrc) ? std::string() : ct.isrc;
    track.title = ct.title;
    track.performer = ct.performer;
    track.copyPermitted = ct.copyPermitted;
    track.preEmphasis = ct.preEmphasis;
    track.pregapStart = cursor;

    // A separate pregap file written beside the sheet takes the place of the PREGAP silence (or,
    // for track 1, which gets no PREGAP line, holds the pregap by itself).
    int64_t pregap = ct.pregapFrames;
    int pregapFile = -1;
    const bool hasIndex0 = ct.indexes.front().number == 0;
    for (const std::string& suffix :
         {std::to_string(ct.number), (ct.number < 10 ? "0" : "") + std::to_string(ct.number)}) {
      const std::string path = pregapBase + "_track" + suffix + "_pregap.bin";
      // Track 5 tries "5" and then "05", and the first file found wins. From track 10 on both
      // names are the same, and this test keeps the file from being added twice.
      if (pregapFile >= 0 || !files.Exists(path)) continue;
      // Without a PREGAP only the sheet's first track may take its pregap from such a file, and
      // only if it has no INDEX 00, which already places a pregap in the image.
      if (pregap == 0 && (t != 0 || hasIndex0)) continue;
      ImageFileProbe probe;
      std::string why;
      if (!files.Probe(path, ImageFileType::Binary, probe, why)) return fail(ct.line, path + ": " + why);
      const auto frames = static_cast<int64_t>(probe.dataBytes / kSectorBytes);
      // Whole sectors only, and exactly the PREGAP length if there is one: 00:02:00 is 150
      // sectors, so 352800 bytes. Without a PREGAP the file sets the length.
      if (probe.dataBytes % kSectorBytes != 0 || (pregap != 0 && frames != pregap))
        return fail(ct.line, path + ": " + std::to_string(probe.dataBytes) + " bytes do not hold the " +
                                 std::to_string(pregap) + " pregap sectors of track " +
                                 std::to_string(ct.number));
      ImageFileInfo info;
      info.path = path;
      info.dataBytes = probe.dataBytes;
      pregapFile = static_cast<int>(disc.files.size());
      disc.files.push_back(info);
      pregap = frames;
    }
    if (pregap > 0) {
      ImageExtent e;
      e.firstLba = cursor;
      e.count = pregap;
      // Still -1 when no separate file was found; the extent then stands for silence.
      e.file = pregapFile;
      track.image.push_back(e);
      cursor += pregap;
    }

    // The track's data runs from its first index to the next track's first index.
    const Point b = firstPoint(ct);
    const Point e = t + 1 < sheet.tracks.size() ? firstPoint(sheet.tracks[t + 1])
                                                : Point{sheet.files.size() - 1, fileFrames.back()};
    // The parser compares positions only within a track; this covers the order from one track to
    // the next.
    if (e.file < b.file || (e.file == b.file && e.frame < b.frame))
      return fail(t + 1 < sheet.tracks.size() ? sheet.tracks[t + 1].indexes.front().line : ct.line,
                  "INDEX before the previous track's data");
    // Gives the LBA of each file position met during the layout, so that the indexes can be
    // resolved afterwards, even across files.
    std::map<std::pair<size_t, int64_t>, int64_t> lbaOfPoint;
    for (size_t f = b.file; f <= e.file; ++f) {
      const int64_t from = f == b.file ? b.frame : 0;
      const int64_t to = f == e.file ? e.frame : fileFrames[f];
      // An empty span is normal: with one file per track, the next track starts at frame 0 of the
      // next file, and the loop reaches that file with nothing to take. The position still gets an
      // LBA, that of the next sector to be placed.
      if (to <= from) {
        lbaOfPoint[{f, from}] = cursor;
        continue;
      }
      for (const CueIndex& i : ct.indexes) {
        // With the cursor at 1000 and the span starting at frame 200, an index at frame 350 lands
        // on LBA 1150.
        if (i.file == f) lbaOfPoint[{f, i.frame}] = cursor + (i.frame - from);
      }
      ImageExtent x;
      x.firstLba = cursor;
      x.count = to - from;
      x.file = static_cast<int>(f);
      x.bytesPerSector = fileSectorBytes[f] == 0 ? kSectorBytes : fileSectorBytes[f];
      x.byteOffset = static_cast<uint64_t>(from) * static_cast<uint64_t>(x.bytesPerSector);
      if (subFileOf[f] >= 0 && (!subAudioOnly[f] || ct.type == TrackType::Audio)) {
        x.subFile = subFileOf[f];
        // A full .sub is addressed by the frame in the file, an audio-only one by the audio
        // sectors before it. For audio starting at frame 400 after a data track that is 400 x 96 =
        // 38400 against 0.
        x.subOffset = static_cast<uint64_t>(subAudioOnly[f] ? subAudioCursor[f] : from) * kSubchannelBytes;
        if (subAudioOnly[f]) subAudioCursor[f] += x.count;
      }
      track.image.push_back(x);
      cursor += x.count;
    }
    for (const CueIndex& i : ct.indexes) {
      const auto it = lbaOfPoint.find({i.file, i.frame});
      // A position without an entry takes the LBA just after the track's data, so this must run
      // before the postgap moves the cursor.
      const int64_t lba = it != lbaOfPoint.end() ? it->second : cursor;
      if (i.number == 1) {
        track.start = lba;
      } else if (i.number > 1) {
        track.laterIndexes.push_back(lba);
      }
    }
    if (ct.postgapFrames > 0) {
      ImageExtent x;
      x.firstLba = cursor;
      x.count = ct.postgapFrames;
      track.image.push_back(x);
      cursor += ct.postgapFrames;
    }
    track.end = cursor - 1;
    // Happens when INDEX 01 sits at the very end of the data and no postgap follows.
    if (track.end < track.start)
      return fail(ct.line, "track " + std::to_string(ct.number) + " has no sectors after its INDEX 01");
    track.lengthFrames = track.end - track.start + 1;
    // Covers both kinds of pregap together: a PREGAP of 150 sectors plus 75 between INDEX 00 and
    // 01 gives 225.
    track.pregapFrames = track.start - track.pregapStart;
    tracks.push_back(std::move(track));
  }
  // A catalog number of zeros is treated as none, like the ISRC above.
  disc.mcn = AllZeroDigits(sheet.catalog) ? std::string() : sheet.catalog;
  disc.title = sheet.title;
  disc.performer = sheet.performer;
  disc.firstTrackStart = tracks.front().start;
  disc.tracks = std::move(tracks);
  disc.sessionTracks.clear();
  return true;
}

}  // namespace kestrune::emu
