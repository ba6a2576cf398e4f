/*
 * Turns a disc's table of contents into the forms the CUETools database uses, asks the database
 * about it and reads the entries that come back. CtdbTocOf and ParseCtdbTocText both fill a
 * CtdbToc and end with FindAudioRun, whose two fields AudioStart, AudioEnd and AudioStarts rely
 * on. LookupCtdb sends the address from CtdbLookupUrl and hands a 200 body to ParseCtdbAnswer,
 * which keeps entries whose audio is as long as the disc's. An answer starts out as Unavailable,
 * so an early return needs to set only the reason. CtdbTocId is computed separately and plays no
 * part in the lookup.
 */
#include "identity/ctdb.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "identity/accuraterip_client.hpp"
#include "identity/base64.hpp"
#include "identity/sha1.hpp"
#include "platform/xml.hpp"

namespace kestrune::identity {

namespace {

// Entries of eight hexadecimal digits each, which makes the 800 characters of the hashed text.
constexpr size_t kTocIdEntries = 100;

// The database's rule: the audio is the first run of audio tracks; only when that run starts the
// disc and data follows is the disc an Enhanced CD, whose audio session ends 11,400 frames before
// the data track.
void FindAudioRun(CtdbToc& toc) {
  const size_t count = toc.starts.size();
  toc.firstAudio = 0;
  while (toc.firstAudio < count && toc.data[toc.firstAudio]) ++toc.firstAudio;
  // Counting stops at the next data track, so audio tracks after it are left out: audio, audio,
  // data, audio gives a run of 2. On a disc with data only, firstAudio equals the track count and
  // the run is 0.
  toc.audioTracks = 0;
  while (toc.firstAudio + toc.audioTracks < count && !toc.data[toc.firstAudio + toc.audioTracks])
    ++toc.audioTracks;
}

std::optional<uint32_t> ParseDecimal(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: a sign, a space, trailing characters or a value above 32 bits
  // gives nullopt.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<uint32_t> ParseHex32(std::string_view text) {
  // Eight digits are the most that fit in 32 bits. A "0x" prefix fails below, because from_chars
  // stops at the "x".
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Runs of spaces separate the values. One bad value discards the whole list, since the values are
// matched to tracks by position; an empty text gives an empty list, not nullopt.
std::optional<std::vector<uint32_t>> ParseHexList(std::string_view text) {
  std::vector<uint32_t> values;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == text.size()) break;
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const auto value = ParseHex32(text.substr(at, end - at));
    if (!value) return std::nullopt;
    values.push_back(*value);
    at = end;
  }
  return values;
}

std::string HttpFailureText(platform::HttpFailure failure) {
  switch (failure) {
    case platform::HttpFailure::Setup:
      return "Failed to initialize HTTP";
    case platform::HttpFailure::Resolve:
      return "the CUETools database's server name did not resolve";
    case platform::HttpFailure::Connect:
      return "cannot connect to the CUETools database";
    case platform::HttpFailure::Timeout:
      return "the CUETools database did not answer in time";
    case platform::HttpFailure::NotHttp:
      return "the server's reply was not HTTP";
    case platform::HttpFailure::TooLarge:
      return "the answer was too large";
    case platform::HttpFailure::Truncated:
      return "the answer was cut short";
    // Without a default label, compilers can warn when a new failure kind is not handled here.
    case platform::HttpFailure::None:
    case platform::HttpFailure::Other:
      break;
  }
  return "the request to the CUETools database failed";
}

}  // namespace

uint32_t CtdbToc::AudioEnd() const {
  if (!HasAudio()) return 0;
  const size_t after = firstAudio + audioTracks;
  // No track follows the run, so the audio lasts until the lead-out.
  if (after >= starts.size()) return leadOut < AudioStart() ? AudioStart() : leadOut;
  uint32_t end = starts[after];
  // Only a run that starts the disc loses the session gap: with audio from 0 and data at 200000
  // the audio ends at 188600. With a data track in front, the end is simply the next track's
  // start.
  if (firstAudio == 0) end = end >= disc::kSessionGapFrames ? end - disc::kSessionGapFrames : 0;
  // The end is never below the start, so callers can subtract the two unsigned values without
  // wrapping.
  return end < AudioStart() ? AudioStart() : end;
}

std::vector<uint32_t> CtdbToc::AudioStarts() const {
  return {starts.begin() + static_cast<std::ptrdiff_t>(firstAudio),
          starts.begin() + static_cast<std::ptrdiff_t>(firstAudio + audioTracks)};
}

CtdbToc CtdbTocOf(const disc::DiscToc& toc) {
  CtdbToc ctdb;
  for (const disc::TrackEntry& t : toc.tracks) {
    ctdb.starts.push_back(t.start);
    ctdb.data.push_back(!t.audio);
  }
  ctdb.leadOut = toc.leadOut;
  // Must come after all tracks are in, because it scans the complete list.
  FindAudioRun(ctdb);
  return ctdb;
}

std::string CtdbTocText(const CtdbToc& toc) {
  std::string text;
  for (size_t i = 0; i < toc.starts.size(); ++i) {
    if (toc.data[i]) text += '-';
    text += std::to_string(toc.starts[i]);
    text += ':';
  }
  text += std::to_string(toc.leadOut);
  return text;
}

std::optional<CtdbToc> ParseCtdbTocText(std::string_view text) {
  CtdbToc toc;
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (true) {
    const size_t colon = text.find(':', at);
    // A leading, doubled or trailing colon yields an empty field, which ParseDecimal refuses
    // later.
    fields.push_back(text.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  // At least one track and the lead-out, at most 100 tracks and the lead-out.
  if (fields.size() < 2 || fields.size() > 101) return std::nullopt;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string_view field = fields[i];
    const bool data = !field.empty() && field[0] == '-';
    if (data) field.remove_prefix(1);
    const auto value = ParseDecimal(field);
    // The last field is the lead-out, which is no track and so cannot carry the data mark "-".
    if (!value || (data && i + 1 == fields.size())) return std::nullopt;
    if (i + 1 == fields.size()) {
      toc.leadOut = *value;
    } else {
      toc.starts.push_back(*value);
      toc.data.push_back(data);
    }
  }
  FindAudioRun(toc);
  return toc;
}

std::string CtdbTocIdText(const CtdbToc& toc) {
  std::string text;
  text.reserve(kTocIdEntries * 8);
  char field[16];
  const std::vector<uint32_t> audio = toc.AudioStarts();
  const uint32_t first = toc.AudioStart();
  // Starts at 1 because the first track's offset from itself would always be 0. For
  // "0:11413:25024:45713:55220" the text begins 00002C95 000061C0 0000B291 (without the spaces),
  // then 0000D7B4 for the end of the audio, and 768 zeros fill it up.
  for (size_t i = 1; i < audio.size() && text.size() < kTocIdEntries * 8; ++i) {
    std::snprintf(field, sizeof field, "%08X", audio[i] - first);
    text += field;
  }
  // The end of the audio takes an entry only if the track starts left one free.
  if (text.size() < kTocIdEntries * 8) {
    std::snprintf(field, sizeof field, "%08X", toc.AudioEnd() - first);
    text += field;
  }
  text.resize(kTocIdEntries * 8, '0');
  return text;
}

std::string CtdbTocId(const CtdbToc& toc) {
  if (!toc.HasAudio()) return {};
  const Sha1Digest digest = Sha1Of(CtdbTocIdText(toc));
  std::string id = Base64Encode(digest);
  // The three replaced characters have meanings of their own in URLs. A 20-byte digest encodes
  // with one "=" at the end, so each ID ends in "-".
  for (char& c : id) {
    if (c == '+') c = '.';
    if (c == '/') c = '_';
    if (c == '=') c = '-';
  }
  return id;
}

CtdbSettings DefaultCtdbSettings() {
  CtdbSettings settings;
  const char* configured = std::getenv(std::string(kCtdbUrlVariable).c_str());
  // A variable set to an empty text counts as not set.
  if (configured != nullptr && configured[0] != '\0') {
    settings.baseUrl = NormaliseBaseUrl(configured);
    if (settings.baseUrl.empty()) {
      settings.error = std::string(kCtdbUrlVariable) + " is not an address of the form http://host:port";
    }
  }
  return settings;
}

std::string CtdbLookupUrl(const CtdbToc& toc, const CtdbSettings& settings) {
  const std::string base = settings.baseUrl.empty() ? std::string(kCtdbDefaultBaseUrl) : settings.baseUrl;
  return base + "/lookup2.php?ctdb=2&fuzzy=0&metadata=none&toc=" + CtdbTocText(toc);
}

CtdbAnswer ParseCtdbAnswer(std::span<const uint8_t> body, const CtdbToc& toc) {
  CtdbAnswer answer;
  const platform::XmlDocument document = platform::ParseXml(body);
  if (!document.ok) {
    answer.reason = "the answer cannot be read (" + document.error + ")";
    return answer;
  }
  if (document.root.name != "ctdb") {
    answer.reason = "the answer is no CUETools database answer";
    return answer;
  }
  // The length, not the position, is compared with each entry below, so a TOC that starts
  // elsewhere can still match.
  const uint32_t audioLength = toc.AudioEnd() - toc.AudioStart();
  for (const platform::XmlElement& element : document.root.children) {
    if (element.name != "entry") continue;
    const auto crc = element.Attribute("crc32");
    const auto confidence = element.Attribute("confidence");
    const auto parsedCrc = crc ? ParseHex32(*crc) : std::nullopt;
    const auto parsedConfidence = confidence ? ParseDecimal(*confidence) : std::nullopt;
    if (!parsedCrc || !parsedConfidence) {
      // One unreadable entry voids the whole answer, including entries already read, so a partial
      // list is never reported as Found.
      answer.entries.clear();
      answer.reason = "the answer cannot be read (an entry without a valid crc32 or confidence)";
      return answer;
    }
    // An entry of another TOC (a fuzzy match, another pressing's layout) is no statement on this one.
    if (const auto entryToc = element.Attribute("toc")) {
      const auto parsed = ParseCtdbTocText(*entryToc);
      // An entry whose own TOC cannot be read is skipped like one of another length; an entry
      // without a "toc" attribute is kept.
      if (!parsed || parsed->AudioEnd() - parsed->AudioStart() != audioLength) continue;
    }
    CtdbEntry entry;
    entry.id = std::string(element.Attribute("id").value_or(""));
    entry.crc32 = *parsedCrc;
    entry.confidence = *parsedConfidence;
    if (const auto trackCrcs = element.Attribute("trackcrcs")) {
      const auto parsed = ParseHexList(*trackCrcs);
      // Checksums are used by track position, so a list of another length is dropped, while the
      // entry keeps its whole-disc checksum.
      if (parsed && parsed->size() == toc.audioTracks) entry.trackCrcs = *parsed;
    }
    answer.entries.push_back(std::move(entry));
  }
  // Entries that were all skipped also give NotPresent.
  answer.kind = answer.entries.empty() ? CtdbAnswerKind::NotPresent : CtdbAnswerKind::Found;
  return answer;
}

CtdbAnswer LookupCtdb(const CtdbToc& toc, const CtdbSettings& settings) {
  CtdbAnswer answer;
  if (!toc.HasAudio()) {
    answer.reason = "no audio tracks on this disc";
    return answer;
  }
  // Stops here because CtdbLookupUrl replaces an empty base with the public server, which a
  // refused override must not reach.
  if (!settings.error.empty()) {
    answer.reason = settings.error;
    return answer;
  }
  const platform::HttpResponse reply = platform::HttpGet(CtdbLookupUrl(toc, settings), settings.timeouts,
                                                         settings.maxAnswerBytes, "Kestrune/1.0");
  if (!reply.ok) {
    answer.reason = HttpFailureText(reply.failure);
    return answer;
  }
  // A 404 is taken as the database's statement that it has no such disc; other statuses except 200
  // leave the answer Unavailable.
  if (reply.status == 404) {
    answer.kind = CtdbAnswerKind::NotPresent;
    return answer;
  }
  if (reply.status != 200) {
    answer.reason = "the CUETools database answered HTTP " + std::to_string(reply.status);
    return answer;
  }
  return ParseCtdbAnswer(reply.body, toc);
}

}  // namespace kestrune::identity
