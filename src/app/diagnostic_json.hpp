// The JSON record of a drive test, one file per test in the reports folder: which program wrote
// it, the test, how it ended, the date, the drive and the disc, then the test's own figures.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/app_context.hpp"
#include "app/report_header.hpp"
#include "disc/outcome.hpp"

namespace kestrune::app {

using DiagnosticJson = nlohmann::ordered_json;

// The opening members every diagnostic's record shares (DiagnosticJsonOpening): program,
// diagnostic, outcome, date (UTC), drive (vendor, product, firmware from INQUIRY), speed and disc
// (CDDB, MusicBrainz and AccurateRip identifiers, tracks, lead-out).
DiagnosticJson DiagnosticJsonStart(AppContext& context, const char* diagnostic, disc::Outcome outcome);

// Writes the record (the opening members, then the test's own) as <reports folder>/<fileName>
// and prints where it went (or why it did not).
void SaveDiagnosticJson(AppContext& context, const char* diagnostic, const DiagnosticJson& figures,
                        disc::Outcome outcome, const char* fileName, const std::string& label);

}  // namespace kestrune::app
