// The drive capabilities check: what capability detection found, and the accuracy score out of
// 100 with its letter grade and the points each capability earned.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "disc/outcome.hpp"
#include "drive/capabilities.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::diagnostics {

// One line of the rating: the points a capability earned (0 for a missing one that is named).
struct RatingItem {
  int points = 0;
  std::string text;
};

struct AccuracyRating {
  int score = 0;  // 0..100
  std::string_view grade;
  std::string_view gradeText;
  std::vector<RatingItem> items;  // in the report's order
};

AccuracyRating RateDriveAccuracy(const drive::DriveCapabilities& caps);

struct CapabilitiesResult {
  disc::Outcome outcome = disc::Outcome::Failed;  // Failed: the drive did not answer INQUIRY
  drive::DriveCapabilities caps;
  AccuracyRating rating;
};

// Runs capability detection (which changes the speed during its probe and restores it) and rates
// the drive.
CapabilitiesResult CheckDriveCapabilities(drive::ScsiDrive& drive);

}  // namespace kestrune::diagnostics
