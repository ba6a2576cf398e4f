/*
 * Gathers what scan and diagnostic reports open with and saves finished reports. ReportHeaderOf
 * collects date, drive and disc identifiers, DiagnosticJsonOpening turns them into the first JSON
 * members, and JsonText and SaveReport make and write the file. DiagnosticProgress holds a
 * progress line that exists from Start on; until then its other calls draw nothing.
 */
#include "app/report_header.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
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

scans::SummaryHeader ReportHeaderOf(AppContext& context) {
  scans::SummaryHeader h;
  h.date = platform::UtcTimestamp();
  h.speedX = context.scanSpeed;
  // A failed INQUIRY blanks all three names, so that a half-filled answer does not reach the
  // report.
  if (!drive::ReadInquiry(context.drive, h.vendor, h.product, h.firmware)) h.vendor = h.product = h.firmware = "";
  identity::DiscFingerprint fp;
  if (identity::GenerateDiscFingerprint(context.disc, std::nullopt, fp)) {
    h.cddbId = fp.cddbIdText;
    h.musicBrainzId = fp.musicBrainzId;
    h.accurateRipId = identity::AccurateRipIdString(fp.accurateRip);
  }
  h.trackCount = static_cast<int32_t>(context.disc.tracks.size());
  h.leadOut = context.disc.leadOut;
  return h;
}

nlohmann::ordered_json DiagnosticJsonOpening(const scans::SummaryHeader& header, const char* name,
                                             disc::Outcome outcome, double reachedKBs) {
  const nlohmann::ordered_json shared = scans::SummaryStart(header, name, reachedKBs);
  nlohmann::ordered_json j;
  j["program"] = shared["program"];
  j["diagnostic"] = name;
  j["outcome"] = disc::OutcomeName(outcome);
  // "program" is already in place and "diagnostic" stands in for "scan", so both are passed over;
  // the rest keeps its order.
  for (auto it = shared.begin(); it != shared.end(); ++it) {
    if (it.key() != "program" && it.key() != "scan") j[it.key()] = it.value();
  }
  return j;
}

double RoundedTo(double value, int decimals) {
  // Through the very text the screen prints, so that both round alike.
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return std::strtod(text, nullptr);
}

std::string JsonText(const nlohmann::ordered_json& json) {
  return json.dump(2) + "\n";
}

void SaveReport(const AppContext& context, const std::string& name, const std::string& text,
                const std::string& label) {
  // Noted before the write, so the record is kept even when the file cannot be saved.
  NoteRecord(text);
  const std::string path = platform::JoinPath(context.reportsFolder, name);
  std::string reason;
  const bool saved = scans::SaveTextFile(path, text, reason);
  PrintSaved(saved, label, path, reason);
}

void DiagnosticProgress::Start(const std::string& label) {
  std::cout << "  (Press ESC or Ctrl+C to cancel)\n\n";
  line_.emplace(label, 40);
}

diagnostics::ProgressObserver DiagnosticProgress::Updates() {
  // The callback holds this object's address, so the object must outlive the diagnostic that calls
  // it.
  return [this](int32_t done, int32_t total) {
    if (line_) line_->Update(done, total);
  };
}

void DiagnosticProgress::SetLabel(const std::string& label) {
  if (line_) line_->SetLabel(label);
}

void DiagnosticProgress::Finish(bool success) {
  if (line_) line_->Finish(success);
}

}  // namespace kestrune::app
