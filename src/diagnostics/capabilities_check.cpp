/*
 * Turns the detected drive capabilities into a score, a letter grade and the report lines that
 * explain them. Detection fills the capability flags, the rating walks a table of weighted flags,
 * adds a bonus for buffer size and looks the total up in a table of grades. Both tables are plain
 * data, so weights and wording change there and not in the code.
 */
#include "diagnostics/capabilities_check.hpp"

#include <algorithm>
#include <array>

namespace kestrune::diagnostics {

namespace {

constexpr uint32_t kLargeBufferKB = 2048;
constexpr uint32_t kModerateBufferKB = 512;

// A capability's points, and what the rating says with and without it.
struct RatingRow {
  // A pointer to member, so one loop can test a different flag for each row.
  bool drive::DriveCapabilities::*capability;
  int points;
  std::string_view present;
  std::string_view absent;  // empty: nothing is said when the capability is missing
};

// The points also appear inside the texts, so change both together. These rows add up to 96, and
// the large buffer's 4 bring a full score to exactly 100. The array size must match the number of
// rows, since a missing row would hold a null member pointer.
constexpr std::array<RatingRow, 8> kRatingRows{{
    {&drive::DriveCapabilities::cdDaExtraction, 30, "  [+30] CD-DA extraction supported",
     "  [  0] CD-DA extraction NOT supported (critical)"},
    {&drive::DriveCapabilities::accurateStream, 25, "  [+25] Accurate Stream reported",
     "  [  0] Accurate Stream NOT reported (will need verification reads)"},
    {&drive::DriveCapabilities::c2ErrorReporting, 20, "  [+20] C2 error reporting supported",
     "  [  0] C2 error reporting NOT supported"},
    {&drive::DriveCapabilities::overreadLeadIn, 5, "  [+ 5] Overread into lead-in supported",
     "  [  0] Overread into lead-in NOT supported"},
    {&drive::DriveCapabilities::overreadLeadOut, 5, "  [+ 5] Overread into lead-out supported",
     "  [  0] Overread into lead-out NOT supported"},
    {&drive::DriveCapabilities::rawRead, 5, "  [+ 5] Raw read supported", "  [  0] Raw read NOT supported"},
    {&drive::DriveCapabilities::rawSubchannel, 3, "  [+ 3] Raw subchannel read supported", ""},
    {&drive::DriveCapabilities::qChannelDeinterleaved, 3, "  [+ 3] Q-channel de-interleaved read supported",
     ""},
}};

struct Grade {
  int minimumScore;
  std::string_view grade;
  std::string_view text;
};

// Keep the rows in descending order, because the first minimum reached wins: 82 misses 90 and
// stops at 80, an "A". The final row with minimum 0 guarantees a match, which the unchecked
// dereference in RateDriveAccuracy relies on.
constexpr std::array<Grade, 5> kGrades{{
    {90, "A+", "Excellent -- ideal for bit-perfect secure ripping."},
    {80, "A", "Very good -- capable of accurate extraction with C2 or verification reads."},
    {65, "B", "Good -- usable but may need multi-pass verification for full confidence."},
    {50, "C", "Fair -- limited accuracy features; use Paranoid rip mode."},
    {0, "D", "Poor -- not recommended for accurate audio extraction."},
}};

}  // namespace

// For example, CD-DA extraction, Accurate Stream, C2 reporting and a 1024 KB buffer give 30 + 25 +
// 20 + 2 = 77, a "B".
AccuracyRating RateDriveAccuracy(const drive::DriveCapabilities& caps) {
  AccuracyRating rating;
  int score = 0;
  for (const RatingRow& row : kRatingRows) {
    const bool present = caps.*row.capability;
    if (present) score += row.points;
    const std::string_view line = present ? row.present : row.absent;
    if (!line.empty()) rating.items.push_back({present ? row.points : 0, std::string(line)});
  }
  const std::string size = std::to_string(caps.bufferSize);
  // The limits are inclusive and only one bonus applies; a buffer under 512 KB adds neither points
  // nor a line.
  if (caps.bufferSize >= kLargeBufferKB) {
    score += 4;
    rating.items.push_back({4, "  [+ 4] Large buffer (" + size + " KB)"});
  } else if (caps.bufferSize >= kModerateBufferKB) {
    score += 2;
    rating.items.push_back({2, "  [+ 2] Moderate buffer (" + size + " KB)"});
  }
  rating.score = std::min(score, 100);
  const Grade& grade = *std::find_if(kGrades.begin(), kGrades.end(),
                                     [&](const Grade& g) { return rating.score >= g.minimumScore; });
  rating.grade = grade.grade;
  rating.gradeText = grade.text;
  return rating;
}

CapabilitiesResult CheckDriveCapabilities(drive::ScsiDrive& drive) {
  CapabilitiesResult result;
  // The outcome keeps its default of Failed here, and the rating stays empty.
  if (!drive::DetectDriveCapabilities(drive, result.caps)) return result;
  result.rating = RateDriveAccuracy(result.caps);
  result.outcome = disc::Outcome::Done;
  return result;
}

}  // namespace kestrune::diagnostics
