/*
 * Turns a JSON description or a CUE sheet into a VirtualDiscModel, or into one error message.
 * ReadVirtualDiscJson parses the text and passes one Reader through the drive, disc, faults and
 * events parts in turn; the first failure stops the work and the Reader keeps its message. A field
 * left out keeps the value its target already holds, so defaults have to be in place before a
 * field is read. The tracks come either from the JSON, laid out by LayOutDisc, or from an image,
 * built with the same CUE functions that ReadCueImage calls.
 */
#include "emu/files/virtual_disc_file.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "emu/files/cue_sheet.hpp"
#include "emu/model/audio_synth.hpp"
#include "emu/model/disc_layout.hpp"
#include "mmc/operations.hpp"
#include "platform/debug.hpp"
#include "platform/utf8_path.hpp"

namespace kestrune::emu {

namespace {

constexpr int64_t kMaxFrames = 100 * kFramesPerMinute;
// 372 x 176 is 65472, below the 65535 that 16 bits hold; 373 would give 65648.
constexpr uint32_t kMaxSpeedX = 372;  // 372 x 176 kB/s still fits the 16-bit speed fields
// Counted in bytes of UTF-8, so a text with accented letters reaches the limit with fewer
// characters.
constexpr size_t kMaxTextBytes = 160;

using Json = nlohmann::json;

// The member of an object with this name, or nullptr.
const Json* Find(const Json& object, const char* name) {
  // The type is tested first, so a lookup in a list or a number gives nullptr and not an
  // exception.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A number written without fraction or exponent that fits in 64 bits.
bool IsInteger(const Json& v) {
  // nlohmann parses a number without a sign as unsigned, so values above INT64_MAX do arrive here.
  // They are refused because Integer would turn them negative: 9223372036854775808 is the first
  // one too large.
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX);
  return v.is_number_integer();
}
// Call only after IsInteger has accepted the value: the unsigned branch casts without a check, and
// get<int64_t> would cut the fraction off a floating-point number.
int64_t Integer(const Json& v) {
  return v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>()) : v.get<int64_t>();
}
// Gives a reference into v, valid as long as v lives. get_ref throws for a value of another type,
// so callers test is_string first.
const std::string& String(const Json& v) {
  return v.get_ref<const std::string&>();
}

// The phrases complete "expected an object, found ...". Signed, unsigned and floating-point
// numbers share the default case.
const char* KindName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "true or false";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

// nlohmann's message without its "[json.exception....] parse error at ...: " prefix.
std::string Reason(const std::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    const size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) {
    const size_t colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return std::string(what);
}

// Nesting deeper than this is refused: no virtual disc needs it, and hostile input could build a
// value of millions of levels.
constexpr int kMaxDepth = 64;

// Parses the text of a virtual disc file (a UTF-8 byte order mark in front is skipped); a syntax
// error names its line and column.
bool ParseText(std::string_view text, const std::string& fileName, Json& out, std::string& error) {
  // Taken off before parsing so that the three bytes do not count towards a column in the first
  // line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool tooDeep = false;
  // From the first value past the limit on, the callback answers false, which makes nlohmann drop
  // values and not store them. The parse still runs through the rest of the text, so tooDeep has
  // to be looked at afterwards, and a syntax error further on is reported in its place.
  const Json::parser_callback_t limitDepth = [&](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxDepth) tooDeep = true;
    return !tooDeep;
  };
  try {
    out = Json::parse(text.begin(), text.end(), limitDepth);
  } catch (const Json::parse_error& e) {
    // e.byte counts the bytes read, the one in error included.
    const size_t at = std::min<size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
    const std::string_view before = text.substr(0, at);
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t lineStart = before.rfind('\n');
    const size_t column = lineStart == std::string_view::npos ? at + 1 : at - lineStart;
    error = fileName + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + Reason(e);
    return false;
  } catch (const Json::exception& e) {
    // Takes nlohmann's other exceptions, which carry no byte position. It has to follow the
    // parse_error handler, whose type derives from this one.
    error = fileName + ": " + Reason(e);
    return false;
  }
  if (tooDeep) {
    error = fileName + ": nesting deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }
  return true;
}

// Field and Item build the paths shown in messages: Field(Item("faults", 2), "lba") gives
// "faults[2].lba". An empty path stands for the top level and adds no leading dot.
std::string Field(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + "." + name;
}
std::string Item(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// Brings a command name into the form the tables are compared in: upper case, single spaces, none
// at the ends. "  read \t toc " becomes "READ TOC".
std::string Normalize(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      // A blank is added only after a character that is not one, which drops leading blanks and
      // joins runs of them.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      // The cast to unsigned char is needed because toupper is undefined for negative values,
      // which UTF-8 bytes above 127 give where char is signed.
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// One allowed text of a field and the value it stands for; Reader::Enum searches arrays of these.
template <typename T>
struct Choice {
  const char* name;
  T value;
};

// Checks and converts single fields. The readers that look a member up by name share one contract:
// a missing member gives true and leaves out untouched, a wrong one goes through Fail and gives
// false. Callers can therefore chain them with || and !, and have to test for presence themselves
// where a field is required.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  bool Fail(const std::string& path, const std::string& message) {
    // The first message is kept and later ones are dropped, so the error names the place where
    // reading went wrong first. The result is false in every case, which lets callers write
    // "return r.Fail(...)".
    if (error_.empty()) error_ = file_ + ": " + path + ": " + message;
    return false;
  }
  const std::string& Error() const { return error_; }
  const std::string& File() const { return file_; }

  // Members not in the contract are accepted (a file may carry more), but noted for whoever debugs.
  void NoteUnknown(const Json& object, const std::string& path, std::initializer_list<const char*> known) {
    for (const auto& member : object.items()) {
      const std::string& name = member.key();
      const bool listed = std::any_of(known.begin(), known.end(), [&](const char* k) { return name == k; });
      // "comment" is let through without a note in any object, whether or not the caller lists it.
      if (!listed && name != "comment")
        platform::DebugPrintf("%s: %s: unknown field, ignored\n", file_.c_str(), Field(path, name).c_str());
    }
  }

  bool Object(const Json& v, const std::string& path) {
    return v.is_object() || Fail(path, std::string("expected an object, found ") + KindName(v));
  }

  bool Bool(const Json& obj, const char* name, const std::string& path, bool& out) {
    const Json* v = Find(obj, name);
    if (v == nullptr) return true;
    if (!v->is_boolean()) return Fail(Field(path, name), "expected true or false");
    out = v->get<bool>();
    return true;
  }

  // Both bounds are included. A literal such as 4.0 is refused although its value is whole,
  // because nlohmann stores it as a floating-point number.
  bool IntValue(const Json& v, const std::string& path, int64_t min, int64_t max, int64_t& out) {
    if (!v.is_number() || !IsInteger(v)) return Fail(path, "expected an integer");
    if (Integer(v) < min || Integer(v) > max)
      return Fail(path, "expected an integer from " + std::to_string(min) + " to " + std::to_string(max));
    out = Integer(v);
    return true;
  }

  // The cast to T is not checked, so min and max have to lie within T. An int16_t field, for
  // instance, needs bounds within -32768 and 32767.
  template <typename T>
  bool Int(const Json& obj, const char* name, const std::string& path, int64_t min, int64_t max, T& out) {
    const Json* v = Find(obj, name);
    if (v == nullptr) return true;
    int64_t value = 0;
    if (!IntValue(*v, Field(path, name), min, max, value)) return false;
    out = static_cast<T>(value);
    return true;
  }

  bool Number(const Json& obj, const char* name, const std::string& path, double min, double max,
              double& out) {
    const Json* v = Find(obj, name);
    if (v == nullptr) return true;
    if (!v->is_number()) return Fail(Field(path, name), "expected a number");
    // Written as a negated "within range" so that a NaN, for which both comparisons are false,
    // would be refused too. The message cuts the bounds to whole numbers, so bounds passed in
    // should be whole.
    if (!(v->get<double>() >= min && v->get<double>() <= max))
      return Fail(Field(path, name), "expected a number from " + std::to_string(static_cast<int64_t>(min)) +
                                         " to " + std::to_string(static_cast<int64_t>(max)));
    out = v->get<double>();
    return true;
  }

  bool Text(const Json& obj, const char* name, const std::string& path, size_t maxBytes, std::string& out) {
    const Json* v = Find(obj, name);
    if (v == nullptr) return true;
    if (!v->is_string()) return Fail(Field(path, name), "expected a string");
    if (String(*v).size() > maxBytes)
      return Fail(Field(path, name), "longer than " + std::to_string(maxBytes) + " bytes");
    if (String(*v).find('\0') != std::string::npos)
      return Fail(Field(path, name), "contains a NUL character");
    out = String(*v);
    return true;
  }

  // A frame count: an integer, or "m:ss:ff".
  bool FramesValue(const Json& v, const std::string& path, int64_t min, int64_t& out) {
    const std::string expected = "expected frames or \"m:ss:ff\"";
    // A number is taken as a plain frame count and checked against both bounds; text goes to
    // ParseMsfText, which has to accept it as three parts.
    if (v.is_number()) {
      if (!IsInteger(v)) return Fail(path, expected);
      if (Integer(v) < min || Integer(v) > kMaxFrames)
        return Fail(path,
                    "expected frames from " + std::to_string(min) + " to " + std::to_string(kMaxFrames));
      out = Integer(v);
      return true;
    }
    if (!v.is_string() || !ParseMsfText(String(v), 3, out)) return Fail(path, expected);
    // The minimum can only be tested once the text is converted, so out is already overwritten
    // when this fails. Callers give up on false and do not use it.
    if (out < min) return Fail(path, "expected at least " + std::to_string(min) + " frames");
    return true;
  }

  bool Frames(const Json& obj, const char* name, const std::string& path, int64_t min, int64_t& out) {
    const Json* v = Find(obj, name);
    return v == nullptr || FramesValue(*v, Field(path, name), min, out);
  }

  // An LBA or "first-last", negative LBAs allowed ("-150--1").
  bool Range(const Json& v, const std::string& path, int64_t& first, int64_t& last) {
    const std::string expected = "expected an LBA or \"first-last\"";
    if (v.is_number()) {
      if (!IsInteger(v) || Integer(v) < -kMaxFrames || Integer(v) > kMaxFrames) return Fail(path, expected);
      first = last = Integer(v);
      return true;
    }
    if (!v.is_string()) return Fail(path, expected);
    const std::string& s = String(v);
    size_t at = 0;
    // Reads one optionally negative number at the shared position and leaves that position behind
    // its last digit. In "-150--1" the first call stops at index 4, the '-' there is the
    // separator, and the second call reads "-1", giving -150 to -1.
    auto number = [&](int64_t& out) {
      bool negative = false;
      if (at < s.size() && s[at] == '-') {
        negative = true;
        ++at;
      }
      const size_t begin = at;
      int64_t value = 0;
      // Seven digits at most keep the value far from overflow. An eighth digit stays unread and
      // then fails as a wrong separator or as text left over.
      while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - begin < 7)
        value = value * 10 + (s[at++] - '0');
      if (at == begin) return false;
      out = negative ? -value : value;
      return true;
    };
    if (!number(first)) return Fail(path, expected);
    // A single number in quotes is a range of one sector, the same as the number without quotes.
    if (at == s.size()) {
      last = first;
      return true;
    }
    if (s[at] != '-') return Fail(path, expected);
    ++at;
    if (!number(last) || at != s.size()) return Fail(path, expected);
    // Equal ends are allowed: "5-5" means one sector, while "6-5" is refused.
    if (last < first) return Fail(path, "the range ends before it starts");
    return true;
  }

  // The comparison is exact, upper and lower case included. A value that is not a string gets the
  // same message as an unknown word, with the allowed words listed in the order of the table.
  template <typename T, size_t N>
  bool Enum(const Json& obj, const char* name, const std::string& path,
            const std::array<Choice<T>, N>& choices, T& out) {
    const Json* v = Find(obj, name);
    if (v == nullptr) return true;
    std::string list;
    for (const auto& c : choices) list += std::string(list.empty() ? "" : ", ") + "\"" + c.name + "\"";
    if (v->is_string()) {
      for (const auto& c : choices) {
        if (String(*v) == c.name) {
          out = c.value;
          return true;
        }
      }
    }
    return Fail(Field(path, name), "expected one of " + list);
  }

 private:
  std::string file_;
  std::string error_;
};

constexpr std::array<Choice<AudioKind>, 6> kAudioKinds{{{"silence", AudioKind::Silence},
                                                        {"tone", AudioKind::Tone},
                                                        {"noise", AudioKind::Noise},
                                                        {"music", AudioKind::Music},
                                                        {"clipped", AudioKind::Clipped},
                                                        {"dc", AudioKind::Dc}}};

// Fills seg afresh from one object. The order matters: the kind decides the default frequency and
// level, so it is read before them, and the fields in the file then replace those defaults.
bool ReadSegment(Reader& r, const Json& v, const std::string& path, uint64_t defaultSeed, AudioSegment& seg) {
  if (!r.Object(v, path)) return false;
  r.NoteUnknown(v, path, {"kind", "length", "frequency", "level", "seed", "value"});
  seg = AudioSegment{};
  if (!r.Enum(v, "kind", path, kAudioKinds, seg.kind)) return false;
  // A "clipped" segment without a frequency gets 1000 Hz; the other kinds get 440, which a field
  // in the file can still change.
  seg.frequency = seg.kind == AudioKind::Clipped ? 1000.0 : 440.0;
  seg.levelDb = seg.kind == AudioKind::Music ? 0.0 : -12.0;
  seg.seed = defaultSeed;
  if (!r.Number(v, "frequency", path, 1.0, 22050.0, seg.frequency) ||
      !r.Number(v, "level", path, -120.0, 0.0, seg.levelDb) ||
      !r.Int(v, "seed", path, 0, INT64_MAX, seg.seed) || !r.Int(v, "value", path, -32768, 32767, seg.value) ||
      !r.Frames(v, "length", path, 1, seg.lengthFrames))
    return false;
  // Comes last so that it works on the final values and not on the defaults.
  PrepareSegment(seg);
  return true;
}

// One segment object, or a list of segments played in order (every one but the last needs a length).
bool ReadAudio(Reader& r, const Json& parent, const char* name, const std::string& path, uint64_t defaultSeed,
               AudioProgram& program) {
  const Json* v = Find(parent, name);
  if (v == nullptr) return true;
  const std::string here = Field(path, name);
  // An entry in the file replaces the caller's default program as a whole. This happens only after
  // the member was found, so a missing one leaves the default in place.
  program.segments.clear();
  if (v->is_array()) {
    if (v->empty()) return r.Fail(here, "expected at least one segment");
    for (size_t i = 0; i < v->size(); ++i) {
      AudioSegment seg;
      if (!ReadSegment(r, (*v)[i], Item(here, i), defaultSeed, seg)) return false;
      // A length given in the file is at least 1, so a negative one here means that the field was
      // left out. A segment without an end would keep those after it from being reached.
      if (i + 1 < v->size() && seg.lengthFrames < 0)
        return r.Fail(Field(Item(here, i), "length"), "required for every segment but the last");
      program.segments.push_back(seg);
    }
    // The last segment has its length put back to -1, the mark for none, even when the file gives
    // one. Segments of 100 and 200 frames are thus kept as 100 and -1.
    program.segments.back().lengthFrames = -1;
    return true;
  }
  if (!v->is_object()) return r.Fail(here, "expected an object or a list of segments");
  AudioSegment seg;
  if (!ReadSegment(r, *v, here, defaultSeed, seg)) return false;
  // A single segment is also the last one, so a length given for it is dropped as well.
  seg.lengthFrames = -1;
  program.segments.push_back(seg);
  return true;
}

// Builds a default program of one segment. The level follows the same rule as in ReadSegment, 0 dB
// for music and -12 dB otherwise, and the two should be kept alike.
AudioProgram Program(AudioKind kind, uint64_t seed) {
  AudioSegment seg;
  seg.kind = kind;
  seg.seed = seed;
  seg.levelDb = kind == AudioKind::Music ? 0.0 : -12.0;
  PrepareSegment(seg);
  AudioProgram p;
  p.segments.push_back(seg);
  return p;
}

// expectedNumber is one more than the number of the track before it, across sessions, or 1 for the
// first track of the disc. It is also the number a track gets when the file gives none.
bool ReadTrack(Reader& r, const Json& v, const std::string& path, int expectedNumber, Track& track) {
  if (!r.Object(v, path)) return false;
  r.NoteUnknown(v, path,
                {"number", "type", "length", "pregap", "isrc", "title", "performer", "preEmphasis",
                 "copyPermitted", "audio", "pregapAudio"});
  track = Track{};
  track.number = expectedNumber;
  if (!r.Int(v, "number", path, 1, 99, track.number)) return false;
  // The first track may start at another number, since expectedNumber is 1 only there. If it is 5,
  // the next one has to be 6 or leave its number out.
  if (expectedNumber > 1 && track.number != expectedNumber)
    return r.Fail(Field(path, "number"),
                  "expected " + std::to_string(expectedNumber) + " (tracks are numbered in order)");
  static constexpr std::array<Choice<TrackType>, 2> kTypes{
      {{"audio", TrackType::Audio}, {"data", TrackType::Mode1}}};
  if (!r.Enum(v, "type", path, kTypes, track.type)) return false;
  // Set before Frames is called, so a track without a length lasts two minutes.
  track.lengthFrames = 2 * kFramesPerMinute;
  if (!r.Frames(v, "length", path, 1, track.lengthFrames) ||
      !r.Frames(v, "pregap", path, 0, track.pregapFrames))
    return false;
  if (!r.Text(v, "isrc", path, 12, track.isrc) || !r.Text(v, "title", path, kMaxTextBytes, track.title) ||
      !r.Text(v, "performer", path, kMaxTextBytes, track.performer))
    return false;
  // An empty ISRC counts as none and passes; any other has to be complete. The limit of 12 bytes
  // above stops only longer ones.
  if (!track.isrc.empty() && !ValidIsrc(track.isrc))
    return r.Fail(Field(path, "isrc"),
                  "expected 12 characters: 5 upper-case letters or digits, then 7 digits");
  if (!r.Bool(v, "preEmphasis", path, track.preEmphasis) ||
      !r.Bool(v, "copyPermitted", path, track.copyPermitted))
    return false;
  const auto number = static_cast<uint64_t>(track.number);
  // Defaults for a track without audio fields. The seeds come from the track number, so each track
  // gets its own and the same file gives the same seeds at each load.
  track.audio = Program(AudioKind::Music, number);
  track.pregapAudio = Program(AudioKind::Silence, number);
  // The offset of 1000 keeps the seeds of a track and its pregap apart: in track 3, an "audio"
  // segment without a seed gets 3 and a "pregapAudio" segment gets 1003.
  return ReadAudio(r, v, "audio", path, number, track.audio) &&
         ReadAudio(r, v, "pregapAudio", path, number + 1000, track.pregapAudio);
}

// The tracks of a disc described without sessions or an image: three, each with the two minutes of
// seeded music that ReadTrack gives a track without fields.
std::vector<Track> DefaultSession() {
  std::vector<Track> tracks;
  for (int n = 1; n <= 3; ++n) {
    Track t;
    t.number = n;
    t.lengthFrames = 2 * kFramesPerMinute;
    t.audio = Program(AudioKind::Music, static_cast<uint64_t>(n));
    t.pregapAudio = Program(AudioKind::Silence, static_cast<uint64_t>(n));
    tracks.push_back(t);
  }
  return tracks;
}

// Loads a CUE sheet and builds the disc from it. field is the JSON path that errors are reported
// under, as the image can be named at the top level or inside "disc".
bool LoadImage(Reader& r, const std::string& field, const std::string& image, const std::string& baseDir,
               ImageFiles& files, Disc& disc) {
  const std::string cuePath = ImageFilePath(baseDir, image);
  ImageFileProbe probe;
  std::string why;
  // Probed as Binary to learn that the sheet exists and how long it is; for that type the data is
  // the whole file.
  if (!files.Probe(cuePath, ImageFileType::Binary, probe, why)) return r.Fail(field, image + ": " + why);
  // Tested before the buffer is allocated, so that naming a large BIN file by mistake does not
  // load it. A sheet of exactly 1048576 bytes still passes.
  if (probe.dataBytes > (1u << 20)) return r.Fail(field, image + ": too large for a CUE sheet");
  std::string text(static_cast<size_t>(probe.dataBytes), '\0');
  if (!files.Read(cuePath, 0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size())))
    return r.Fail(field, image + ": cannot read the file");
  CueSheet sheet;
  std::string error;
  // The folder handed on is the sheet's own and not baseDir. With baseDir "/v" and image
  // "d/a.cue", the sheet is "/v/d/a.cue" and the folder "/v/d".
  const std::string cueDir = platform::Utf8FromPath(platform::PathFromUtf8(cuePath).parent_path());
  if (!ParseCueSheet(text, cuePath, sheet, error) ||
      !BuildDiscFromCue(sheet, cuePath, cueDir, files, disc, error))
    return r.Fail(field, error);
  // Runs after BuildDiscFromCue, since it works on the disc filled in there.
  if (!FinishImageLayout(disc, error)) return r.Fail(field, error);
  return true;
}

// The P channel's variant and the R-W content of LBA ranges.
bool ReadSubchannelVariants(Reader& r, const Json& d, Disc& disc) {
  static constexpr std::array<Choice<PChannel>, 3> kP{
      {{"pause", PChannel::Pause}, {"none", PChannel::None}, {"all", PChannel::All}}};
  static constexpr std::array<Choice<RwContent>, 3> kRw{
      {{"none", RwContent::None}, {"cdg", RwContent::Cdg}, {"noise", RwContent::Noise}}};
  // Read ahead of the ranges, because a disc without "rwRanges" returns right after this.
  if (!r.Enum(d, "pChannel", "disc", kP, disc.pChannel)) return false;
  const Json* ranges = Find(d, "rwRanges");
  if (ranges == nullptr) return true;
  if (!ranges->is_array()) return r.Fail("disc.rwRanges", "expected a list of {\"lba\", \"content\"}");
  for (size_t i = 0; i < ranges->size(); ++i) {
    const std::string path = Item("disc.rwRanges", i);
    const Json& item = (*ranges)[i];
    if (!r.Object(item, path)) return false;
    r.NoteUnknown(item, path, {"lba", "content"});
    RwRange range;
    const Json* lba = Find(item, "lba");
    if (lba == nullptr) return r.Fail(Field(path, "lba"), "missing (an LBA or \"first-last\")");
    // Asked for separately because Enum takes a missing member as a success, which would leave the
    // range with its default content.
    if (Find(item, "content") == nullptr) return r.Fail(Field(path, "content"), "missing");
    if (!r.Range(*lba, Field(path, "lba"), range.first, range.last) ||
        !r.Enum(item, "content", path, kRw, range.content))
      return false;
    disc.rwRanges.push_back(range);
  }
  return true;
}

// Reads the scalar fields first, then takes the tracks from exactly one source: an image, the
// listed sessions or the default session. The texts that the JSON may override are written to the
// disc at the very end.
bool ReadDisc(Reader& r, const Json* v, const std::string& topImage, const std::string& baseDir,
              ImageFiles& files, Disc& disc) {
  const std::string path = "disc";
  const Json empty = Json::object();
  // A file without a "disc" member is read as if it had an empty one, so the same defaults and
  // checks apply. The reference d may point to empty, which therefore has to live as long as the
  // function runs.
  const Json& d = v != nullptr ? *v : empty;
  if (!r.Object(d, path)) return false;
  r.NoteUnknown(d, path,
                {"present", "profile", "mcn", "title", "performer", "firstTrackStart", "hiddenAudio",
                 "sessions", "subchannelRW", "qModeFrames", "image", "rwRanges", "pChannel", "cdTextPacks"});
  static constexpr std::array<Choice<DiscProfile>, 3> kProfiles{
      {{"CD-ROM", DiscProfile::CdRom}, {"CD-R", DiscProfile::CdR}, {"CD-RW", DiscProfile::CdRw}}};
  static constexpr std::array<Choice<RwContent>, 3> kRw{
      {{"none", RwContent::None}, {"cdg", RwContent::Cdg}, {"noise", RwContent::Noise}}};
  static constexpr std::array<Choice<bool>, 2> kPackForms{{{"standard", false}, {"padded", true}}};
  // These go into locals and not into disc, because loading an image fills in the same disc later
  // on.
  std::string mcn, title, performer, image = topImage;
  // Presence is noted apart from the text, so that an empty title given on purpose can be told
  // from a title left out.
  bool hasMcn = Find(d, "mcn") != nullptr, hasTitle = Find(d, "title") != nullptr,
       hasPerformer = Find(d, "performer") != nullptr;
  if (!r.Bool(d, "present", path, disc.present) || !r.Enum(d, "profile", path, kProfiles, disc.profile) ||
      !r.Text(d, "mcn", path, 13, mcn) || !r.Text(d, "title", path, kMaxTextBytes, title) ||
      !r.Text(d, "performer", path, kMaxTextBytes, performer) ||
      !r.Enum(d, "subchannelRW", path, kRw, disc.subchannelRW) ||
      !r.Bool(d, "qModeFrames", path, disc.qModeFrames) ||
      !r.Enum(d, "cdTextPacks", path, kPackForms, disc.cdTextPadded) ||
      !r.Frames(d, "firstTrackStart", path, 0, disc.firstTrackStart))
    return false;
  if (!ReadSubchannelVariants(r, d, disc)) return false;
  // Text has already refused more than 13 bytes; this catches shorter numbers and other
  // characters. Unlike an ISRC, an empty one is checked too when the field is present.
  if (hasMcn && !ValidMcn(mcn)) return r.Fail("disc.mcn", "expected 13 digits");
  const Json* diskImage = Find(d, "image");
  if (diskImage != nullptr) {
    if (!diskImage->is_string() || String(*diskImage).empty())
      return r.Fail("disc.image", "expected the path of a CUE sheet");
    // The image may be named at the top level or in "disc", but not in both, even when the two
    // paths are the same.
    if (!topImage.empty()) return r.Fail("disc.image", "the image is given twice");
    image = String(*diskImage);
  }
  const Json* sessions = Find(d, "sessions");
  if (!image.empty()) {
    if (sessions != nullptr) return r.Fail("disc.sessions", "give either sessions or an image");
    // Refused and not ignored: the image fixes both, so a value here would have no effect.
    if (Find(d, "firstTrackStart") != nullptr || Find(d, "hiddenAudio") != nullptr)
      return r.Fail("disc.image", "firstTrackStart and hiddenAudio come from the image");
    // The error is reported under the field that the user really wrote.
    if (!LoadImage(r, diskImage != nullptr ? "disc.image" : "image", image, baseDir, files, disc))
      return false;
  } else {
    if (Find(d, "hiddenAudio") != nullptr) {
      // The flag is set on presence alone. Segments without a seed get 0 here, while track audio
      // gets the track number.
      disc.hasHiddenAudio = true;
      if (!ReadAudio(r, d, "hiddenAudio", path, 0, disc.hiddenAudio)) return false;
    }
    if (sessions == nullptr) {
      disc.sessionTracks.push_back(DefaultSession());
    } else {
      if (!sessions->is_array() || sessions->empty())
        return r.Fail("disc.sessions", "expected a list of sessions");
      // Declared outside the session loop because track numbers run on through the disc: after a
      // first session with tracks 1 and 2, the second begins with 3.
      int next = 1;
      for (size_t s = 0; s < sessions->size(); ++s) {
        const std::string sp = Item("disc.sessions", s);
        const Json& so = (*sessions)[s];
        if (!r.Object(so, sp)) return false;
        r.NoteUnknown(so, sp, {"tracks"});
        const Json* tracks = Find(so, "tracks");
        if (tracks == nullptr)
          return r.Fail(Field(sp, "tracks"), "missing: a session needs a list of tracks");
        if (!tracks->is_array()) return r.Fail(Field(sp, "tracks"), "expected a list of tracks");
        if (tracks->empty())
          return r.Fail(Field(sp, "tracks"), "the list is empty: a session needs at least one track");
        std::vector<Track> list;
        for (size_t t = 0; t < tracks->size(); ++t) {
          Track track;
          if (!ReadTrack(r, (*tracks)[t], Item(Field(sp, "tracks"), t), next, track)) return false;
          // Needed for tracks without a number. After track 99 the next one is given 100, and the
          // range 1 to 99 in ReadTrack applies only to a number present in the file.
          if (track.number > 99 || (next > 99))
            return r.Fail(Item(Field(sp, "tracks"), t), "more than 99 tracks");
          next = track.number + 1;
          list.push_back(std::move(track));
        }
        disc.sessionTracks.push_back(std::move(list));
      }
    }
    std::string error;
    // The text up to the first ": " is cut off because Fail puts its own file and field in front.
    // LayOutDisc's messages therefore need the form "place: message".
    if (!LayOutDisc(disc, error)) return r.Fail("disc.sessions", error.substr(error.find(':') + 2));
    // Can only be tested after the layout, which sets the track starts. Hidden audio lies before
    // the first track, so a start of 0 leaves no room for it.
    if (disc.hasHiddenAudio && disc.tracks.front().start == 0)
      return r.Fail("disc.hiddenAudio", "needs firstTrackStart above 0 (the pregap it fills)");
  }
  // These come after the image or session branch so that values in the JSON win over those of a
  // CUE sheet. A present but empty title or performer clears the one from the sheet.
  if (hasMcn) disc.mcn = mcn;
  if (hasTitle) disc.title = title;
  if (hasPerformer) disc.performer = performer;
  return true;
}

// Names a "reject" list may give beyond the MMC names of the operation codes: short forms, and
// parts of a command (the VPD pages of INQUIRY, single READ TOC formats).
struct NamedCommand {
  const char* name;
  // For a part of a command, one of the other two members says what is refused, and the operation
  // code itself stays accepted.
  int opcode;     // -1: a part of a command
  int tocFormat;  // READ TOC format, -1 otherwise
  bool inquiryVpd;
};

// Searched after mmc::kOperations and compared with a normalized name, so an entry has to be in
// upper case with single spaces or it would not be found.
constexpr std::array<NamedCommand, 8> kCommandAliases{{
    {"INQUIRY VPD", -1, -1, true},
    {"SEEK", mmc::opcode::kSeek10, -1, false},
    {"READ TOC", mmc::opcode::kReadToc, -1, false},
    {"READ TOC FORMAT 0", -1, 0, false},
    {"READ TOC FORMAT 1", -1, 1, false},
    {"READ TOC FORMAT 2", -1, 2, false},
    {"READ TOC FORMAT 4", -1, 4, false},
    {"READ TOC FORMAT 5", -1, 5, false},
}};

// An item may be a number, a hexadecimal text or a name. The number 70 and the text "0x46" reject
// the same operation code.
bool ReadReject(Reader& r, const Json& drive, DriveProfile& profile) {
  const Json* v = Find(drive, "reject");
  if (v == nullptr) return true;
  if (!v->is_array()) return r.Fail("drive.reject", "expected a list of commands");
  for (size_t i = 0; i < v->size(); ++i) {
    const Json& item = (*v)[i];
    const std::string path = Item("drive.reject", i);
    if (item.is_number()) {
      int64_t code = 0;
      if (!r.IntValue(item, path, 0, 255, code)) return false;
      profile.rejectedOpcodes.push_back(static_cast<uint8_t>(code));
      continue;
    }
    if (!item.is_string()) return r.Fail(path, "expected an operation code (\"0x46\") or a command name");
    const std::string name = Normalize(String(item));
    // Normalize has turned the 'x' into 'X'. The length and digit tests accept exactly two
    // hexadecimal digits, so stoi below neither throws nor leaves the range of a byte.
    if (name.size() == 4 && name[0] == '0' && name[1] == 'X' &&
        std::isxdigit(static_cast<unsigned char>(name[2])) &&
        std::isxdigit(static_cast<unsigned char>(name[3]))) {
      profile.rejectedOpcodes.push_back(static_cast<uint8_t>(std::stoi(name.substr(2), nullptr, 16)));
      continue;
    }
    // The full MMC names come first; the aliases are tried only when none of them matches.
    const auto op = std::find_if(std::begin(mmc::kOperations), std::end(mmc::kOperations),
                                 [&](const mmc::Operation& o) { return name == o.name; });
    if (op != std::end(mmc::kOperations)) {
      profile.rejectedOpcodes.push_back(op->code);
      continue;
    }
    const auto it = std::find_if(kCommandAliases.begin(), kCommandAliases.end(),
                                 [&](const NamedCommand& c) { return name == c.name; });
    if (it == kCommandAliases.end()) return r.Fail(path, "unknown command \"" + String(item) + "\"");
    // "READ TOC FORMAT 2" has opcode -1 and adds just 2 to the rejected formats, while "READ TOC"
    // adds its operation code and so refuses the whole command.
    if (it->opcode >= 0) profile.rejectedOpcodes.push_back(static_cast<uint8_t>(it->opcode));
    if (it->tocFormat >= 0) profile.rejectedTocFormats.push_back(static_cast<uint8_t>(it->tocFormat));
    if (it->inquiryVpd) profile.rejectInquiryVpd = true;
  }
  return true;
}

// A list of distinct speeds, at most maxCount of them once repeats are dropped.
bool ReadSpeedList(Reader& r, const Json& v, const std::string& path, size_t maxCount,
                   std::vector<uint32_t>& out) {
  if (!v.is_array() || v.empty()) return r.Fail(path, "expected a list of speeds (x)");
  // The list in the file replaces the default speeds and does not add to them.
  out.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    int64_t x = 0;
    if (!r.IntValue(v[i], Item(path, i), 1, kMaxSpeedX, x)) return false;
    out.push_back(static_cast<uint32_t>(x));
  }
  // The order is needed twice: unique drops only equal neighbours, and the list is handed on in
  // ascending order. 8, 4, 8 becomes 4, 8 and counts as two speeds against maxCount.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (out.size() > maxCount)
    return r.Fail(path, "expected at most " + std::to_string(maxCount) + " speeds, found " +
                            std::to_string(out.size()));
  return true;
}

// Overlays the fields of the file on a profile that comes with its defaults, so a file without
// "drive" gives the default drive.
bool ReadDrive(Reader& r, const Json* v, const std::string& baseDir, DriveProfile& p) {
  if (v == nullptr) return true;
  const std::string path = "drive";
  if (!r.Object(*v, path)) return false;
  const Json& d = *v;
  r.NoteUnknown(d, path,
                {"vendor",       "product",         "revision",       "serial",          "readOffset",
                 "c2",           "vendorRead",      "accurateStream", "cdDaExtraction",  "rawSubchannel",
                 "formattedQ",   "qDeinterleaved",  "overreadLeadIn", "overreadLeadOut", "cdTextReading",
                 "maxReadSpeed", "readSpeeds",      "honoursSpeed",   "bufferKB",        "cacheSectors",
                 "loading",      "reads",           "writes",         "reject",          "timing",
                 "journal",      "actualReadSpeed", "seekJitterMs",   "maxTransferBytes"});
  if (Find(d, "journal") != nullptr) {
    std::string journal;
    if (!r.Text(d, "journal", path, 4096, journal)) return false;
    if (journal.empty())
      return r.Fail("drive.journal", "expected the path of a file (leave the field out for none)");
    // A relative path is taken from baseDir, as the path of an image is.
    p.journalPath = ImageFilePath(baseDir, journal);
  }
  // The limits of 8, 16 and 4 bytes are the widths of these fields in standard INQUIRY data.
  if (!r.Text(d, "vendor", path, 8, p.vendor) || !r.Text(d, "product", path, 16, p.product) ||
      !r.Text(d, "revision", path, 4, p.revision))
    return false;
  if (Find(d, "serial") != nullptr) {
    if (!r.Text(d, "serial", path, 252, p.serial)) return false;
    if (p.serial.empty())
      return r.Fail("drive.serial", "expected a serial number (leave the field out for none)");
    // A flag of its own records that the file gave a serial number; it is set only after the text
    // has passed both checks.
    p.hasSerial = true;
  }
  if (!r.Int(d, "readOffset", path, -58800, 58800, p.readOffset)) return false;
  if (const Json* c2 = Find(d, "c2")) {
    if (!c2->is_array()) return r.Fail("drive.c2", "expected a list of \"pointers\" and \"block\"");
    // The list states the complete set, so both flags are cleared first: an empty list turns C2
    // off, and "block" alone leaves no pointers.
    p.c2Pointers = p.c2Block = false;
    for (size_t i = 0; i < c2->size(); ++i) {
      const Json& item = (*c2)[i];
      if (item.is_string() && String(item) == "pointers") {
        p.c2Pointers = true;
      } else if (item.is_string() && String(item) == "block") {
        p.c2Block = true;
      } else {
        return r.Fail(Item("drive.c2", i), "expected \"pointers\" or \"block\"");
      }
    }
  }
  if (!r.Bool(d, "vendorRead", path, p.vendorRead) || !r.Bool(d, "accurateStream", path, p.accurateStream) ||
      !r.Bool(d, "cdDaExtraction", path, p.cdDaExtraction) ||
      !r.Bool(d, "rawSubchannel", path, p.rawSubchannel) || !r.Bool(d, "formattedQ", path, p.formattedQ) ||
      !r.Bool(d, "qDeinterleaved", path, p.qDeinterleaved) ||
      !r.Bool(d, "overreadLeadIn", path, p.overreadLeadIn) ||
      !r.Bool(d, "overreadLeadOut", path, p.overreadLeadOut) ||
      !r.Bool(d, "cdTextReading", path, p.cdTextReading) || !r.Bool(d, "honoursSpeed", path, p.honoursSpeed))
    return false;
  // maxReadSpeed has to be settled before the speed lists below, which are checked against it or
  // cut to it.
  if (!r.Int(d, "maxReadSpeed", path, 1, kMaxSpeedX, p.maxReadSpeed) ||
      !r.Int(d, "bufferKB", path, 0, 65535, p.bufferKB) ||
      !r.Int(d, "cacheSectors", path, 0, 100000, p.cacheSectors) ||
      !r.Int(d, "maxTransferBytes", path, 0, 16 * 1024 * 1024, p.maxTransferBytes) ||
      !r.Int(d, "actualReadSpeed", path, 0, kMaxSpeedX, p.actualReadSpeed) ||
      !r.Number(d, "seekJitterMs", path, 0.0, 1000.0, p.seekJitterMs))
    return false;
  if (const Json* speeds = Find(d, "readSpeeds")) {
    // Read speeds only choose where SET CD SPEED settles and are listed in no answer: any number.
    if (!ReadSpeedList(r, *speeds, "drive.readSpeeds", kMaxSpeedX, p.readSpeeds)) return false;
    for (size_t i = 0; i < p.readSpeeds.size(); ++i) {
      // A list in the file has to stay within the maximum but need not contain it; only the
      // default list is extended to reach it.
      if (p.readSpeeds[i] > p.maxReadSpeed)
        return r.Fail("drive.readSpeeds", std::to_string(p.readSpeeds[i]) + " is above maxReadSpeed " +
                                              std::to_string(p.maxReadSpeed));
    }
  } else {
    // The default list, cut to the drive's maximum, which it always reaches.
    std::erase_if(p.readSpeeds, [&](uint32_t x) { return x > p.maxReadSpeed; });
    // With a maximum of 20, a default list of 8, 16, 48 is cut to 8, 16 and then becomes 8, 16,
    // 20. The test for an empty list keeps back() from being called when the maximum lies below
    // all the defaults.
    if (p.readSpeeds.empty() || p.readSpeeds.back() != p.maxReadSpeed) p.readSpeeds.push_back(p.maxReadSpeed);
  }
  static constexpr std::array<Choice<Loading>, 5> kLoading{{{"caddy", Loading::Caddy},
                                                            {"tray", Loading::Tray},
                                                            {"pop-up", Loading::PopUp},
                                                            {"changer", Loading::Changer},
                                                            {"slot", Loading::Slot}}};
  static constexpr std::array<Choice<Timing>, 3> kTiming{
      {{"simulated", Timing::Simulated}, {"realtime", Timing::Realtime}, {"instant", Timing::Instant}}};
  if (!r.Enum(d, "loading", path, kLoading, p.loading) || !r.Enum(d, "timing", path, kTiming, p.timing))
    return false;
  if (const Json* reads = Find(d, "reads")) {
    if (!r.Object(*reads, "drive.reads")) return false;
    r.NoteUnknown(*reads, "drive.reads", {"cdr", "cdrw", "dvd", "bd"});
    // Fields left out of "reads" keep their defaults, so a file can switch off one medium without
    // listing the others.
    if (!r.Bool(*reads, "cdr", "drive.reads", p.readsCdr) ||
        !r.Bool(*reads, "cdrw", "drive.reads", p.readsCdrw) ||
        !r.Bool(*reads, "dvd", "drive.reads", p.readsDvd) || !r.Bool(*reads, "bd", "drive.reads", p.readsBd))
      return false;
  }
  if (const Json* writes = Find(d, "writes")) {
    const std::string wp = "drive.writes";
    // A boolean sets p.writable and nothing else; an object fills in p.writes and leaves
    // p.writable as the profile had it.
    if (writes->is_boolean()) {
      p.writable = writes->get<bool>();
    } else {
      if (!writes->is_object()) return r.Fail(wp, "expected false or an object");
      r.NoteUnknown(*writes, wp,
                    {"cdr", "cdrw", "dvd", "dvdRam", "bd", "tao", "sao", "testWrite",
                     "bufferUnderrunProtection", "speeds"});
      WriteAbilities& w = p.writes;
      if (!r.Bool(*writes, "cdr", wp, w.cdr) || !r.Bool(*writes, "cdrw", wp, w.cdrw) ||
          !r.Bool(*writes, "dvd", wp, w.dvd) || !r.Bool(*writes, "dvdRam", wp, w.dvdRam) ||
          !r.Bool(*writes, "bd", wp, w.bd) || !r.Bool(*writes, "tao", wp, w.tao) ||
          !r.Bool(*writes, "sao", wp, w.sao) || !r.Bool(*writes, "testWrite", wp, w.testWrite) ||
          !r.Bool(*writes, "bufferUnderrunProtection", wp, w.bufferUnderrunProtection))
        return false;
      if (const Json* speeds = Find(*writes, "speeds")) {
        if (!ReadSpeedList(r, *speeds, "drive.writes.speeds", kMaxWriteSpeeds, w.speeds)) return false;
      }
    }
  }
  return ReadReject(r, d, p);
}

// The faults the disc quality scans need: a contiguous burst of damaged bytes and reads that fail
// only on given attempts.
bool ReadScanFaults(Reader& r, const Json& f, const std::string& path, FaultEntry& e) {
  // e has to be a fresh entry, since the attempts are appended to what it already holds and
  // compared with its last one.
  if (!r.Int(f, "c2Burst", path, 1, 2352, e.c2Burst)) return false;
  const Json* attempts = Find(f, "failOnReads");
  if (attempts == nullptr) return true;
  const std::string where = Field(path, "failOnReads");
  if (!attempts->is_array() || attempts->empty() || attempts->size() > 64)
    return r.Fail(where, "expected a list of 1 to 64 read attempts (1 = the first read)");
  for (size_t i = 0; i < attempts->size(); ++i) {
    int64_t k = 0;
    if (!r.IntValue((*attempts)[i], Item(where, i), 1, 1000000, k)) return false;
    // Attempts have to rise strictly: 1, 3, 3 fails at the third item. The first attempt has
    // nothing to be compared with, hence the test for an empty list.
    if (!e.failOnReads.empty() && static_cast<uint32_t>(k) <= e.failOnReads.back())
      return r.Fail(Item(where, i), "expected attempts in ascending order, each once");
    e.failOnReads.push_back(static_cast<uint32_t>(k));
  }
  return true;
}

// Each item is checked by itself and then as a whole, because some fields make sense only
// together. Entries are appended in file order.
bool ReadFaults(Reader& r, const Json* v, std::vector<FaultEntry>& faults) {
  if (v == nullptr) return true;
  if (!v->is_array()) return r.Fail("faults", "expected a list of faults");
  for (size_t i = 0; i < v->size(); ++i) {
    const std::string path = Item("faults", i);
    const Json& f = (*v)[i];
    if (!r.Object(f, path)) return false;
    r.NoteUnknown(f, path,
                  {"lba", "c2", "flaky", "corrupt", "unreadable", "failReads", "recovered", "aboveSpeed",
                   "subchannel", "slowMs", "seed", "belowSpeed", "qErrorRate", "c2Burst", "failOnReads"});
    FaultEntry e;
    const Json* lba = Find(f, "lba");
    if (lba == nullptr) return r.Fail(Field(path, "lba"), "missing (an LBA or \"first-last\")");
    if (!r.Range(*lba, Field(path, "lba"), e.first, e.last)) return false;
    static constexpr std::array<Choice<SubchannelFault>, 3> kSub{{{"bad-crc", SubchannelFault::BadCrc},
                                                                  {"zero", SubchannelFault::Zero},
                                                                  {"bad-q", SubchannelFault::BadQ}}};
    if (!r.Int(f, "c2", path, 1, 2352, e.c2) || !r.Int(f, "corrupt", path, 1, 2352, e.corrupt) ||
        !r.Bool(f, "flaky", path, e.flaky) || !r.Bool(f, "unreadable", path, e.unreadable) ||
        !r.Int(f, "failReads", path, 0, 1000000, e.failReads) || !r.Bool(f, "recovered", path, e.recovered) ||
        !r.Number(f, "aboveSpeed", path, 0.0, kMaxSpeedX, e.aboveSpeed) ||
        !r.Enum(f, "subchannel", path, kSub, e.subchannel) || !r.Int(f, "slowMs", path, 0, 60000, e.slowMs) ||
        !r.Int(f, "seed", path, 0, INT64_MAX, e.seed))
      return false;
    if (!r.Number(f, "belowSpeed", path, 0.0, kMaxSpeedX, e.belowSpeed) ||
        !r.Number(f, "qErrorRate", path, 0.0, 1.0, e.qErrorRate))
      return false;
    if (!ReadScanFaults(r, f, path, e)) return false;
    // Each of the three may reach 2352 alone, but they share one sector: 2000 + 300 + 100 is 2400
    // and is refused. The sum is at most 7056, so it cannot overflow.
    if (e.c2 + e.corrupt + e.c2Burst > 2352)
      return r.Fail(path, "c2, corrupt and c2Burst together exceed the 2352 bytes of a sector");
    // "flaky" only qualifies byte damage, so it needs some; c2Burst satisfies this as well.
    if (e.flaky && e.c2 == 0 && e.corrupt == 0 && e.c2Burst == 0)
      return r.Fail(Field(path, "flaky"), "needs c2 or corrupt");
    // A range with nothing but conditions such as aboveSpeed, belowSpeed or seed would do nothing,
    // which points to a forgotten or misspelt field. Values of 0 for failReads, slowMs and
    // qErrorRate count as not given. A new kind of fault has to be added to this test, or entries
    // using it alone are refused.
    if (e.c2 == 0 && e.corrupt == 0 && !e.unreadable && e.failReads == 0 && !e.recovered &&
        e.subchannel == SubchannelFault::None && e.slowMs == 0 && e.qErrorRate == 0.0 && e.c2Burst == 0 &&
        e.failOnReads.empty())
      return r.Fail(path, "no effect given");
    faults.push_back(e);
  }
  return true;
}

// Counts start at 0, and an event left out keeps the value that Events begins with.
bool ReadEvents(Reader& r, const Json* v, Events& events) {
  if (v == nullptr) return true;
  if (!r.Object(*v, "events")) return false;
  r.NoteUnknown(*v, "events", {"insertAfterPolls", "reloadAfterEject", "vanishAfterCommands"});
  return r.Int(*v, "insertAfterPolls", "events", 0, 1000000000, events.insertAfterPolls) &&
         r.Int(*v, "reloadAfterEject", "events", 0, 1000000000, events.reloadAfterEjectPolls) &&
         r.Int(*v, "vanishAfterCommands", "events", 0, 1000000000, events.vanishAfterCommands);
}

}  // namespace

// Takes the file name without its folder and last extension: "discs/Test.v1.json" gives "Test.v1".
std::string DriveNameForFile(const std::string& path) {
  // UTF-8 both ways: a narrow path on Windows would be read and written in the ANSI code page.
  const std::string stem = platform::Utf8FromPath(platform::PathFromUtf8(path).stem());
  // A path that ends in a separator has no file name, so the path itself serves as the name.
  return stem.empty() ? path : stem;
}

// ok is set on the last step alone. After a failure the model may be partly filled in, so callers
// have to look at ok before using it.
ModelResult ReadVirtualDiscJson(std::string_view json, const std::string& fileName,
                                const std::string& baseDir, ImageFiles& files) {
  ModelResult result;
  Json top;
  if (!ParseText(json, fileName, top, result.error)) return result;
  Reader r(fileName);
  // Tested here and not with Reader::Object, because the top level has no path to name in the
  // message.
  if (!top.is_object()) {
    result.error = fileName + ": expected a JSON object with drive, disc, faults and events";
    return result;
  }
  r.NoteUnknown(top, "", {"drive", "disc", "image", "faults", "events"});
  VirtualDiscModel& model = result.model;
  model.name = DriveNameForFile(fileName);
  model.source = fileName;
  std::string topImage;
  if (const Json* image = Find(top, "image")) {
    if (!image->is_string() || String(*image).empty()) {
      (void)r.Fail("image", "expected the path of a CUE sheet");
      result.error = r.Error();
      return result;
    }
    // Kept for ReadDisc, which refuses it when "disc" names an image or sessions too.
    topImage = String(*image);
  }
  // The parts run in this order and stop at the first failure, so with mistakes in both "drive"
  // and "faults" the one in "drive" is reported.
  if (!ReadDrive(r, Find(top, "drive"), baseDir, model.drive) ||
      !ReadDisc(r, Find(top, "disc"), topImage, baseDir, files, model.disc) ||
      !ReadFaults(r, Find(top, "faults"), model.faults) ||
      !ReadEvents(r, Find(top, "events"), model.events)) {
    result.error = r.Error();
    return result;
  }
  result.ok = true;
  return result;
}

// For a CUE sheet opened directly: the text is already in memory and there is no JSON around it.
// Only the name, the source and the disc are filled in; drive, faults and events stay as the model
// begins.
ModelResult ReadCueImage(std::string_view cueText, const std::string& cuePath, const std::string& baseDir,
                         ImageFiles& files) {
  ModelResult result;
  result.model.name = DriveNameForFile(cuePath);
  result.model.source = cuePath;
  CueSheet sheet;
  if (!ParseCueSheet(cueText, cuePath, sheet, result.error) ||
      !BuildDiscFromCue(sheet, cuePath, baseDir, files, result.model.disc, result.error))
    return result;
  if (!FinishImageLayout(result.model.disc, result.error)) {
    // A layout error gets the sheet's path put in front here, while errors from parsing and
    // building are passed on as they come. LoadImage needs no such step, as Fail adds the file and
    // field there.
    result.error = cuePath + ": " + result.error;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace kestrune::emu
