/*
 * Formats a finished disc fingerprint in three ways: a short list of identifiers, a framed console
 * report with lookup addresses, and a JSON record. The functions read the same DiscFingerprint and
 * change nothing in it. NoteFingerprintRecord ties the JSON to the context, taking the shared
 * header from there and passing the text on as the command's record. A part that may be missing,
 * the CTDB id or the audio hash, is left out on the console but stays in the JSON as null.
 */
#include "app/fingerprint_report.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/command_record.hpp"
#include "app/report_header.hpp"
#include "disc/lengths.hpp"
#include "identity/accuraterip_client.hpp"
#include "identity/ctdb.hpp"
#include "platform/number_text.hpp"

namespace kestrune::app {

using platform::Hex8;

namespace {

const std::string kRule(50, '=');

}  // namespace

void PrintFingerprintValues(const identity::DiscFingerprint& fp) {
  std::cout << "\n=== Generating Disc Fingerprint ===\n";
  std::cout << "  CDDB ID: " << fp.cddbIdText << "\n";
  std::cout << "  MusicBrainz ID: " << fp.musicBrainzId << "\n";
  std::cout << "  AccurateRip ID1: " << Hex8(fp.accurateRip.id1) << "\n";
  std::cout << "  AccurateRip ID2: " << Hex8(fp.accurateRip.id2) << "\n";
  if (!fp.ctdbTocId.empty()) std::cout << "  CTDB TOC ID: " << fp.ctdbTocId << "\n";
  // audioHeld decides here, while the report and the JSON go by sectorsSampled: a held copy with
  // no sampled sectors has its hash in this list but not in those two.
  if (fp.audioHeld) {
    std::cout << "  Audio Hash: " << Hex8(fp.audioHash) << "\n";
    std::cout << "  Samples analyzed: " << fp.sectorsSampled << "\n";
  }
}

void PrintFingerprintReport(const identity::DiscFingerprint& fp) {
  std::ostream& out = std::cout;
  // FormatMinutesSeconds is given an unsigned value, so a negative total is raised to 0 first;
  // cast directly, -1 would become 18446744073709551615 seconds.
  const std::string length = disc::FormatMinutesSeconds(static_cast<uint64_t>(std::max(fp.totalSeconds, 0)));

  out << "\n"
      << kRule << "\n"
      << "         DISC FINGERPRINT REPORT\n"
      << kRule << "\n\n";
  out << "=== CDDB/FreeDB ===\n";
  out << "  Disc ID:      " << fp.cddbIdText << "\n";
  out << "  Track Count:  " << fp.trackCount << "\n";
  out << "  Total Length: " << length << "\n";
  out << "  Lookup URL:   " << identity::kGnudbBaseUrl << "/cd/" << fp.cddbIdText << "\n";
  out << "\n=== MusicBrainz ===\n";
  out << "  Disc ID:      " << fp.musicBrainzId << "\n";
  out << "  Tracks:       " << fp.mbFirstTrack << "-" << fp.mbLastTrack << "\n";
  out << "  Lead-out:     " << fp.mbLeadOut << " frames\n";
  out << "  Lookup URL:   " << identity::kMusicBrainzBaseUrl << "/cdtoc/" << fp.musicBrainzId << "\n";
  out << "\n=== AccurateRip ===\n";
  out << "  Disc ID 1:    " << Hex8(fp.accurateRip.id1) << "\n";
  out << "  Disc ID 2:    " << Hex8(fp.accurateRip.id2) << "\n";
  out << "  Database URL: " << identity::AccurateRipLookupUrl(fp.accurateRip) << "\n";
  if (!fp.ctdbTocId.empty()) {
    out << "\n=== CUETools Database ===\n";
    out << "  CTDB TOC ID: " << fp.ctdbTocId << "\n";
  }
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

// ordered_json keeps keys in the order they are added, so the order of the assignments below is
// the order in the record.
std::string FingerprintJson(const scans::SummaryHeader& header, const identity::DiscFingerprint& fp) {
  nlohmann::ordered_json j = DiagnosticJsonOpening(header, "fingerprint", disc::Outcome::Done);
  nlohmann::ordered_json f;
  // totalSeconds is written as it stands, while totalLength uses the clamped value: a total of -5
  // gives -5 in the one and the length of 0 seconds in the other.
  f["cddb"] = {
      {"discId", fp.cddbIdText},
      {"trackCount", fp.trackCount},
      {"totalSeconds", fp.totalSeconds},
      {"totalLength", disc::FormatMinutesSeconds(static_cast<uint64_t>(std::max(fp.totalSeconds, 0)))},
      {"lookupUrl", std::string(identity::kGnudbBaseUrl) + "/cd/" + fp.cddbIdText}};
  f["musicBrainz"] = {
      {"discId", fp.musicBrainzId},
      {"firstTrack", fp.mbFirstTrack},
      {"lastTrack", fp.mbLastTrack},
      {"leadOut", fp.mbLeadOut},
      {"lookupUrl", std::string(identity::kMusicBrainzBaseUrl) + "/cdtoc/" + fp.musicBrainzId}};
  f["accurateRip"] = {{"id1", Hex8(fp.accurateRip.id1)},
                      {"id2", Hex8(fp.accurateRip.id2)},
                      {"databaseUrl", identity::AccurateRipLookupUrl(fp.accurateRip)}};
  // The key is present even without an id, so a reader finds null and not a missing key. Both arms
  // are spelled as ordered_json because the conditional operator needs a common type.
  f["ctdb"] = fp.ctdbTocId.empty() ? nlohmann::ordered_json(nullptr)
                                   : nlohmann::ordered_json{{"tocId", fp.ctdbTocId}};
  if (fp.sectorsSampled > 0) {
    f["audio"] = {{"hash", Hex8(fp.audioHash)}, {"samples", fp.sectorsSampled}};
  } else {
    f["audio"] = nullptr;
  }
  f["tocSummary"] = fp.tocSummary;
  j["figures"] = f;
  return JsonText(j);
}

void NoteFingerprintRecord(AppContext& context, const identity::DiscFingerprint& fp) {
  NoteRecord(FingerprintJson(ReportHeaderOf(context), fp));
}

}  // namespace kestrune::app
