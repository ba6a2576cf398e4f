// The CUETools database (CTDB): the disc's table of contents as the database keys it (the TOC ID
// and the lookup's "toc" text) and the lookup of the disc's entries, each with the CRC-32 of the
// whole disc's audio, the CRC-32 of every track and how many submissions agree (confidence).
// Plain HTTP through the platform's client; the XML answer is read by the platform's XML reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_toc.hpp"
#include "platform/http.hpp"

namespace kestrune::identity {

inline constexpr std::string_view kCtdbDefaultBaseUrl = "http://db.cuetools.net";
// Overrides the server's address (scheme, host and port), so that tests can reach one on loopback.
inline constexpr std::string_view kCtdbUrlVariable = "KESTRUNE_CTDB_URL";
// An answer with entries only (no metadata asked for) is a few kilobytes; more is no answer.
inline constexpr size_t kMaxCtdbAnswerBytes = 1 << 20;

// The TOC as the database reads it: every track's INDEX 01 in TOC order with its kind, and the
// disc's lead-out. The audio the database covers is the first run of audio tracks; on an
// Enhanced CD (audio first, data after) that audio ends 11,400 frames before the data track.
struct CtdbToc {
  std::vector<uint32_t> starts;
  std::vector<bool> data;
  uint32_t leadOut = 0;
  size_t firstAudio = 0;   // index of the first audio track
  size_t audioTracks = 0;  // the run of audio tracks from there

  bool HasAudio() const { return audioTracks > 0; }
  uint32_t AudioStart() const { return HasAudio() ? starts[firstAudio] : 0; }
  uint32_t AudioEnd() const;  // exclusive LBA
  // The audio tracks' starts, in order.
  std::vector<uint32_t> AudioStarts() const;
};

CtdbToc CtdbTocOf(const disc::DiscToc& toc);

// "0:11413:25024:45713:55220": each track's start ("-" before a data track's), then the lead-out.
std::string CtdbTocText(const CtdbToc& toc);
// The reverse (an entry's own "toc"); nullopt unless it has that form.
std::optional<CtdbToc> ParseCtdbTocText(std::string_view text);

// The 800 upper-case hexadecimal digits the TOC ID hashes: the start of each audio track after the
// first and the end of the audio, each less the first audio track's start, then zeros.
std::string CtdbTocIdText(const CtdbToc& toc);
// SHA-1 of that text in Base64 with "." for "+", "_" for "/" and "-" for "=": 28 characters. Empty
// for a disc without audio.
std::string CtdbTocId(const CtdbToc& toc);

struct CtdbSettings {
  std::string baseUrl{kCtdbDefaultBaseUrl};  // empty when the override was refused
  std::string error;                         // why the override was refused
  platform::HttpTimeouts timeouts{5'000, 10'000, 5'000, 15'000};
  size_t maxAnswerBytes = kMaxCtdbAnswerBytes;
};
CtdbSettings DefaultCtdbSettings();

// The lookup address: base + "/lookup2.php?ctdb=2&fuzzy=0&metadata=none&toc=" + CtdbTocText.
std::string CtdbLookupUrl(const CtdbToc& toc, const CtdbSettings& settings);

struct CtdbEntry {
  std::string id;
  uint32_t crc32 = 0;
  uint32_t confidence = 0;
  std::vector<uint32_t> trackCrcs;  // one per audio track, when the entry has them
};

enum class CtdbAnswerKind {
  Found,        // the database holds entries for this TOC
  NotPresent,   // it answered that it has none
  Unavailable,  // no usable answer; `reason` says why
};

struct CtdbAnswer {
  CtdbAnswerKind kind = CtdbAnswerKind::Unavailable;
  std::vector<CtdbEntry> entries;
  std::string reason;
};

// Reads the XML answer of a lookup for `toc`: entries of another audio length are left out, an
// answer without entries is NotPresent, a document that is not such an answer Unavailable.
CtdbAnswer ParseCtdbAnswer(std::span<const uint8_t> body, const CtdbToc& toc);

// One request, bounded by the time-outs and the size cap; prints nothing.
CtdbAnswer LookupCtdb(const CtdbToc& toc, const CtdbSettings& settings = DefaultCtdbSettings());

}  // namespace kestrune::identity
