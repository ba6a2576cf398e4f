// The drive capabilities report: what the drive can do for accurate audio extraction, and an
// accuracy score out of 100 with a letter grade. Renders a filled record; sends no commands.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "drive/capabilities.hpp"

namespace kestrune::app {

struct AccuracyRating {
  int score = 0;  // 0..100
  std::string_view grade;
  std::string_view gradeText;
};

AccuracyRating RateDriveAccuracy(const drive::DriveCapabilities& caps);

// The name of the 3-bit loading-mechanism code of mode page 2Ah.
std::string_view LoadingMechanismName(int32_t code);

void PrintDriveCapabilitiesReport(const drive::DriveCapabilities& caps, std::ostream& out);

}  // namespace kestrune::app
