// The disc fingerprint on the console: the values as the menu entry works them out, and the
// framed report with the lookup addresses.
#pragma once

#include "identity/fingerprint.hpp"

namespace kestrune::app {

// "=== Generating Disc Fingerprint ===" and the identifiers (with the audio hash of the last copy).
void PrintFingerprintValues(const identity::DiscFingerprint& fp);
void PrintFingerprintReport(const identity::DiscFingerprint& fp);

}  // namespace kestrune::app
