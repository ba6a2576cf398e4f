// The disc fingerprint on the console: the values as the menu entry works them out, and the
// framed report with the lookup addresses.
#pragma once

#include <string>

#include "app/app_context.hpp"
#include "identity/fingerprint.hpp"
#include "scans/scan_summary.hpp"

namespace kestrune::app {

// "=== Generating Disc Fingerprint ===" and the identifiers (with the audio hash of the last copy).
void PrintFingerprintValues(const identity::DiscFingerprint& fp);
void PrintFingerprintReport(const identity::DiscFingerprint& fp);
// The same figures as a JSON record, with the opening every report shares.
std::string FingerprintJson(const scans::SummaryHeader& header, const identity::DiscFingerprint& fp);
// Hands that record to the command line (app/command_record.hpp); the menu writes none.
void NoteFingerprintRecord(AppContext& context, const identity::DiscFingerprint& fp);

}  // namespace kestrune::app
