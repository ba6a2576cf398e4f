/*
 * Builds a record from the drive in use and the disc already read, merges the test's figures in
 * after the shared members, then notes the text and saves it. A failed INQUIRY or fingerprint
 * leaves the record poorer but does not stop it.
 */
#include "app/diagnostic_json.hpp"

#include <cmath>
#include <optional>

#include "app/command_record.hpp"
#include "app/scan_reports.hpp"
#include "drive/scsi_drive.hpp"
#include "identity/accuraterip.hpp"
#include "identity/fingerprint.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"
#include "scans/report_file.hpp"

namespace kestrune::app {

// Scales up, rounds with halves away from zero and scales back: 0.125 with 2 decimals goes 12.5,
// 13, 0.13.
double RoundedAsPrinted(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

DiagnosticJson DiagnosticJsonStart(AppContext& context, const char* diagnostic, disc::Outcome outcome) {
  DiagnosticJson j;
  j["program"] = "Kestrune";
  j["diagnostic"] = diagnostic;
  j["outcome"] = disc::OutcomeName(outcome);
  j["date"] = platform::UtcTimestamp();
  std::string vendor, product, firmware;
  if (!drive::ReadInquiry(context.drive, vendor, product, firmware)) vendor = product = firmware = "";
  j["drive"] = {{"vendor", vendor}, {"product", product}, {"firmware", firmware}};
  DiagnosticJson disc = {{"tracks", context.disc.tracks.size()}, {"leadOut", context.disc.leadOut}};
  identity::DiscFingerprint fp;
  if (identity::GenerateDiscFingerprint(context.disc, std::nullopt, fp)) {
    disc["cddbId"] = fp.cddbIdText;
    disc["musicBrainzId"] = fp.musicBrainzId;
    disc["accurateRipId"] = identity::AccurateRipIdString(fp.accurateRip);
  }
  j["disc"] = disc;
  return j;
}

void SaveDiagnosticJson(AppContext& context, const char* diagnostic, const DiagnosticJson& figures,
                        disc::Outcome outcome, const char* fileName, const std::string& label) {
  DiagnosticJson record = DiagnosticJsonStart(context, diagnostic, outcome);
  // A figure whose key matches an opening member replaces that value. The figures must be a JSON
  // object: update throws on null or an array.
  record.update(figures);
  const std::string text = record.dump(2) + "\n";
  // Comes before the save, so a file that cannot be written does not keep the record from here.
  NoteRecord(text);
  const std::string path = platform::JoinPath(context.reportsFolder, fileName);
  std::string reason;
  const bool saved = scans::SaveTextFile(path, text, reason);
  PrintSaved(saved, label, path, reason);
}

}  // namespace kestrune::app
