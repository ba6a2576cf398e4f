/*
 * Asks MusicBrainz which releases hold a disc and turns the JSON replies into ReleaseMetadata.
 * LookupDiscInMusicBrainz derives the disc ID, lets the pacer space the requests, fetches by ID
 * and then perhaps by table of contents, and passes a 200 reply to ParseMusicBrainzReleases, which
 * runs ReadRelease on each listed release. The small readers at the top turn a missing or wrongly
 * typed field into an empty value, so an odd reply loses details instead of throwing. Lookups
 * without a pacer of their own share one static pacer, which keeps the spacing across discs.
 */
#include "identity/musicbrainz.hpp"

#include <nlohmann/json.hpp>

#include "identity/accuraterip_client.hpp"
#include "identity/json_nesting.hpp"
#include "kestrune_version.hpp"

namespace kestrune::identity {

namespace {

using Json = nlohmann::json;

// Both path builders append this after their own "?" or "&", so it starts with neither. Asking
// both ways for the same fields lets one parser read either reply.
constexpr const char* kIncludes = "inc=artist-credits+recordings+release-groups+labels+isrcs&fmt=json";
constexpr size_t kMaxTextBytes = 1024;
// A release answer nests about eight deep (release, media, tracks, recording, artist credit ...).
constexpr size_t kMaxNesting = 32;

std::string TextOf(const Json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return {};
  // Names reach logs, sheets and the terminal: a control character of a server's text becomes a
  // blank, so that it can neither end a line nor steer the terminal.
  std::string text = found->get<std::string>();
  // Long enough for any real name; cut at a character boundary, so the text stays UTF-8.
  if (text.size() > kMaxTextBytes) {
    // text[cut] is the first byte dropped. If it continues a character, the cut moves back to that
    // character's lead byte: a three-byte character at bytes 1023 to 1025 leaves 1023 bytes.
    size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  // The unsigned cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative,
  // count as below 0x20 and be blanked.
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return text;
}

// An identifier of the answer, kept only in the form MusicBrainz gives them.
std::string MbidOf(const Json& object) {
  std::string id = TextOf(object, "id");
  return IsMbid(id) ? id : std::string();
}

// The pointer leads into the parsed document and is valid only while that lives;
// ParseMusicBrainzReleases keeps the root until its loop ends. Null stands for both a missing
// field and one of another type.
const Json* ArrayOf(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_array()) return nullptr;
  return &*found;
}

const Json* ObjectOf(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_object()) return nullptr;
  return &*found;
}

// 0 means absent, negative, not a whole number or above 9999. The range is checked on 64 bits
// before narrowing, so 4294967297 gives 0 and not 1.
uint32_t CountOf(const Json& object, const char* name) {
  if (!object.is_object()) return 0;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_unsigned()) return 0;
  const uint64_t value = found->get<uint64_t>();
  return value > 9999 ? 0 : static_cast<uint32_t>(value);
}

// An artist credit as printed: each name followed by its join phrase ("A feat. B").
void ReadCredit(const Json& owner, std::string& name, std::vector<std::string>& ids) {
  const Json* credit = ArrayOf(owner, "artist-credit");
  if (credit == nullptr) return;
  // Artists without a valid ID add a name but no ID, so `ids` can be shorter than the credit and
  // must not be matched to names by index.
  for (const Json& part : *credit) {
    name += TextOf(part, "name");
    name += TextOf(part, "joinphrase");
    if (const Json* artist = ObjectOf(part, "artist")) {
      const std::string id = MbidOf(*artist);
      if (!id.empty()) ids.push_back(id);
    }
  }
}

bool MediumHoldsDisc(const Json& medium, const std::string& discId) {
  const Json* discs = ArrayOf(medium, "discs");
  if (discs == nullptr) return false;
  for (const Json& disc : *discs) {
    if (TextOf(disc, "id") == discId) return true;
  }
  return false;
}

// Tracks 3 to 14 give 12. A reversed range or a first track of 0 gives 0, which the lookup takes
// as nothing to ask about.
uint32_t DiscTrackCount(const MusicBrainzToc& mb) {
  return mb.lastTrack >= mb.firstTrack && mb.firstTrack > 0 ? mb.lastTrack - mb.firstTrack + 1 : 0;
}

// One release with the medium that holds the disc; false when it has none.
bool ReadRelease(const Json& release, const std::string& discId, const MusicBrainzToc& mb,
                 ReleaseMetadata& out) {
  const Json* media = ArrayOf(release, "media");
  if (media == nullptr) return false;
  const Json* chosen = nullptr;
  for (const Json& medium : *media) {
    if (MediumHoldsDisc(medium, discId)) {
      chosen = &medium;
      break;
    }
  }
  // A release found by table of contents need not list this disc ID, so the track count decides
  // instead. A medium without a count reads as 0 and cannot match, since the lookup has already
  // turned away a disc of 0 tracks.
  if (chosen == nullptr) {
    for (const Json& medium : *media) {
      if (CountOf(medium, "track-count") == DiscTrackCount(mb)) {
        chosen = &medium;
        break;
      }
    }
  }
  if (chosen == nullptr) return false;

  out.releaseId = MbidOf(release);
  if (out.releaseId.empty()) return false;
  out.title = TextOf(release, "title");
  ReadCredit(release, out.artist, out.artistIds);
  if (const Json* group = ObjectOf(release, "release-group")) out.releaseGroupId = MbidOf(*group);
  out.status = TextOf(release, "status");
  out.date = TextOf(release, "date");
  out.country = TextOf(release, "country");
  out.barcode = TextOf(release, "barcode");
  // The label and the catalog number are each taken from the first entry that has one, so they may
  // come from different entries.
  if (const Json* labels = ArrayOf(release, "label-info")) {
    for (const Json& info : *labels) {
      if (out.catalogNumber.empty()) out.catalogNumber = TextOf(info, "catalog-number");
      if (const Json* label = ObjectOf(info, "label"); label != nullptr && out.label.empty()) {
        out.label = TextOf(*label, "name");
      }
    }
  }
  out.format = TextOf(*chosen, "format");
  out.discNumber = CountOf(*chosen, "position");
  out.discTotal = static_cast<uint32_t>(media->size());
  out.trackCount = CountOf(*chosen, "track-count");
  if (const Json* tracks = ArrayOf(*chosen, "tracks")) {
    for (const Json& track : *tracks) {
      const uint32_t position = CountOf(track, "position");
      // Positions count from 1 on the medium and become the disc's own numbers: with a first track
      // of 3, position 1 is track 3. A missing position reads as 0 and is skipped, as is one
      // beyond the disc, so `tracks` may be shorter than trackCount.
      if (position == 0 || position > DiscTrackCount(mb)) continue;
      ReleaseTrack entry;
      entry.number = mb.firstTrack + position - 1;
      entry.title = TextOf(track, "title");
      entry.releaseTrackId = MbidOf(track);
      ReadCredit(track, entry.artist, entry.artistIds);
      if (const Json* recording = ObjectOf(track, "recording")) {
        entry.recordingId = MbidOf(*recording);
        if (entry.title.empty()) entry.title = TextOf(*recording, "title");
        if (entry.artist.empty()) ReadCredit(*recording, entry.artist, entry.artistIds);
        if (const Json* isrcs = ArrayOf(*recording, "isrcs")) {
          for (const Json& isrc : *isrcs) {
            if (isrc.is_string()) entry.isrcs.push_back(isrc.get<std::string>());
          }
        }
      }
      out.tracks.push_back(std::move(entry));
    }
  }
  if (out.trackCount == 0) out.trackCount = static_cast<uint32_t>(out.tracks.size());
  return true;
}

std::string FailureNote(const platform::HttpResponse& reply) {
  switch (reply.failure) {
    case platform::HttpFailure::Resolve:
    case platform::HttpFailure::Connect:
      return "cannot connect to MusicBrainz (offline?)";
    case platform::HttpFailure::Timeout:
      return "MusicBrainz did not answer in time";
    case platform::HttpFailure::TooLarge:
      return "the MusicBrainz answer is larger than " + std::to_string(kMaxMusicBrainzBytes >> 20) + " MB";
    case platform::HttpFailure::Setup:
      return "the HTTP request could not be made (" + reply.error + ")";
    default:
      return "the request to MusicBrainz failed (" + reply.error + ")";
  }
}

// The lookup handles 200 and 404 itself, so neither reaches this function.
std::string StatusNote(long status) {
  if (status == 503) return "MusicBrainz is limiting requests (HTTP 503); try again in a moment";
  if (status >= 300 && status < 400)
    return "MusicBrainz answered with a redirect (HTTP " + std::to_string(status) +
           "), which is not followed";
  if (status == 400 || status == 401 || status == 403)
    return "MusicBrainz refused the request (HTTP " + std::to_string(status) + ")";
  return "MusicBrainz answered HTTP " + std::to_string(status);
}

}  // namespace

void RequestPacer::Wait() {
  const uint64_t intervalNs = uint64_t{intervalMs_} * 1'000'000;
  if (sent_) {
    const uint64_t now = clock_.NowNs();
    // The rest of the interval is rounded up to whole milliseconds, as rounding down would send
    // too early: with 1000 ms set and 300.5 ms gone, 699.5 ms becomes a sleep of 700.
    if (now - lastNs_ < intervalNs)
      clock_.SleepMs(static_cast<uint32_t>((intervalNs - (now - lastNs_) + 999'999) / 1'000'000));
  }
  sent_ = true;
  // Read again after the sleep, so that the next interval counts from when this request goes out.
  lastNs_ = clock_.NowNs();
}

RequestPacer& MusicBrainzPacer() {
  static RequestPacer pacer(platform::SystemClock());
  return pacer;
}

MusicBrainzSettings DefaultMusicBrainzSettings() {
  MusicBrainzSettings settings;
  settings.userAgent = std::string(kProgramName) + "/" + kProgramVersion + " ( " + kProgramAddress + " )";
  ApplyBaseUrlOverride(kMusicBrainzUrlVariable, settings.baseUrl, settings.error);
  return settings;
}

std::string MusicBrainzDiscIdPath(const std::string& discId) {
  return "/ws/2/discid/" + discId + "?" + kIncludes;
}

std::string MusicBrainzTocPath(const MusicBrainzToc& mb) {
  std::string toc =
      std::to_string(mb.firstTrack) + "+" + std::to_string(mb.lastTrack) + "+" + std::to_string(mb.leadOut);
  // Offsets are indexed by track number, not by place in the list. Tracks 1 and 2 at 150 and 15000
  // with lead-out 30000 give "1+2+30000+150+15000".
  for (uint32_t t = mb.firstTrack; t >= 1 && t <= mb.lastTrack && t <= 99; ++t) {
    toc += "+" + std::to_string(mb.offsets[t - 1]);
  }
  return "/ws/2/discid/-?toc=" + toc + "&cdstubs=no&" + kIncludes;
}

ParsedReleases ParseMusicBrainzReleases(std::string_view json, const std::string& discId,
                                        const MusicBrainzToc& mb) {
  ParsedReleases parsed;
  if (JsonNestingDepth(json) > kMaxNesting) {
    parsed.error = "the MusicBrainz answer nests too deeply";
    return parsed;
  }
  // The final false turns parse exceptions off; bad input comes back as a discarded value, tested
  // next.
  const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    parsed.error = "the MusicBrainz answer is not valid JSON";
    return parsed;
  }
  const Json* releases = ArrayOf(root, "releases");
  // A missing list is an error, but an empty one is a valid reply that leads the lookup to
  // NotFound.
  if (releases == nullptr) {
    parsed.error = "the MusicBrainz answer lists no releases";
    return parsed;
  }
  for (const Json& release : *releases) {
    ReleaseMetadata metadata;
    if (ReadRelease(release, discId, mb, metadata)) parsed.releases.push_back(std::move(metadata));
  }
  return parsed;
}

MusicBrainzLookup LookupDiscInMusicBrainz(const disc::DiscToc& toc, const MusicBrainzSettings& settings) {
  MusicBrainzLookup lookup;
  const MusicBrainzToc mb = MusicBrainzTocOf(toc);
  if (DiscTrackCount(mb) == 0) {
    lookup.note = "no audio tracks to look up";
    return lookup;
  }
  lookup.discId = MusicBrainzDiscId(mb);
  // A refused override ends the lookup as Skipped, without falling back to the public address.
  if (!settings.error.empty()) {
    lookup.note = settings.error;
    return lookup;
  }
  RequestPacer& pacer = settings.pacer != nullptr ? *settings.pacer : MusicBrainzPacer();
  const std::string base = settings.baseUrl.empty() ? std::string(kMusicBrainzBaseUrl) : settings.baseUrl;

  // The first answer that is not a 404 decides; a 404 of the disc ID asks by the table of contents.
  for (const bool byToc : {false, true}) {
    pacer.Wait();
    const std::string path = byToc ? MusicBrainzTocPath(mb) : MusicBrainzDiscIdPath(lookup.discId);
    const platform::HttpResponse reply =
        platform::HttpGet(base + path, settings.timeouts, kMaxMusicBrainzBytes, settings.userAgent);
    // Set before the reply is judged, so that each early return below reports NoAnswer; falling
    // out of the loop replaces it with NotFound.
    lookup.answer = MusicBrainzAnswer::NoAnswer;
    if (!reply.ok) {
      lookup.note = FailureNote(reply);
      return lookup;
    }
    if (reply.status == 404 && !byToc) continue;
    if (reply.status == 404) break;
    if (reply.status != 200) {
      lookup.note = StatusNote(reply.status);
      return lookup;
    }
    const std::string_view text(reinterpret_cast<const char*>(reply.body.data()), reply.body.size());
    ParsedReleases parsed = ParseMusicBrainzReleases(text, lookup.discId, mb);
    if (!parsed.error.empty()) {
      lookup.note = parsed.error;
      return lookup;
    }
    lookup.byToc = byToc;
    lookup.releases = std::move(parsed.releases);
    if (!lookup.releases.empty()) {
      lookup.answer = MusicBrainzAnswer::Found;
      return lookup;
    }
    if (!byToc) continue;  // the ID is known but no release fits: try the table of contents
    break;
  }
  lookup.answer = MusicBrainzAnswer::NotFound;
  lookup.note = "the disc is not in MusicBrainz";
  return lookup;
}

// An empty list also gives 0, so callers must check for releases before indexing.
size_t DefaultReleaseIndex(const std::vector<ReleaseMetadata>& releases) {
  for (size_t i = 0; i < releases.size(); ++i) {
    if (releases[i].status == "Official") return i;
  }
  return 0;
}

}  // namespace kestrune::identity
