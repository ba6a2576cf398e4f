/*
 * Turns a filled capability record into a printed report and a score out of 100 with a letter
 * grade. One table of flags, points and texts feeds both the scoring and the rating lines, so the
 * two are always drawn from the same rows; the buffer size adds its points through thresholds that
 * both paths share. No state is kept between calls, so a caller can ask for the score alone, and
 * the report asks for it itself near its end.
 */
#include "app/capabilities_report.hpp"

#include <algorithm>
#include <array>

namespace kestrune::app {

namespace {

// Speeds in KB/s are divided by this to print them as a multiple: 8448 / 176 gives 48x.
constexpr uint32_t kKBPerX = 176;
// Both limits are inclusive and in KB, the unit of bufferSize. The scoring and the printed buffer
// line each test against them.
constexpr uint32_t kLargeBufferKB = 2048;
constexpr uint32_t kModerateBufferKB = 512;

// One line of the rating: the points a capability earns, and what is printed with and without it.
struct RatingRow {
  // A pointer to member: the row names which flag to look at, and the flag is read from whichever
  // record is at hand.
  bool drive::DriveCapabilities::*capability;
  // The present text repeats this number by hand, so the two have to be changed together.
  int points;
  std::string_view present;
  std::string_view absent;  // empty: nothing is printed when the capability is missing
};

// These points add up to 96 and the largest buffer bonus is 4, which makes exactly 100. Raising a
// row or adding one without lowering another would let different drives run into the cap in
// RateDriveAccuracy. The report prints the rows in this order.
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

// One step of the grade scale. The minimum is inclusive: 80 is already an A, 79 is still a B.
struct Grade {
  int minimumScore;
  std::string_view grade;
  std::string_view text;
};

// Must stay sorted from the highest minimum to the lowest, because the first row the score reaches
// wins; with the D row in front, every drive would get a D. The 0 in the last row catches whatever
// the others leave.
constexpr std::array<Grade, 5> kGrades{{
    {90, "A+", "Excellent -- ideal for bit-perfect secure ripping."},
    {80, "A", "Very good -- capable of accurate extraction with C2 or verification reads."},
    {65, "B", "Good -- usable but may need multi-pass verification for full confidence."},
    {50, "C", "Fair -- limited accuracy features; use Paranoid rip mode."},
    {0, "D", "Poor -- not recommended for accurate audio extraction."},
}};

// The larger limit is tested first, since a large buffer passes the smaller test too: 2048 KB
// earns 4, 2047 KB earns 2, 511 KB earns nothing. The report writes the same 4 and 2 as fixed
// text, which has to follow a change here.
int BufferPoints(uint32_t bufferKB) {
  if (bufferKB >= kLargeBufferKB) return 4;
  if (bufferKB >= kModerateBufferKB) return 2;
  return 0;
}

const char* YesNo(bool value) {
  return value ? "YES" : "NO";
}

// The integer division drops the fraction: 1000 KB/s prints as "1000 KB/s (5x)", although 1000 /
// 176 is about 5.7.
std::string Speed(uint64_t kbPerSecond) {
  return std::to_string(kbPerSecond) + " KB/s (" + std::to_string(kbPerSecond / kKBPerX) + "x)";
}

// One writable medium is enough. The answer decides whether the report lists write features or
// calls the drive read-only, so a new write flag has to be added here as well, or a drive with
// only that flag would be shown as read-only.
bool WritesAnything(const drive::DriveCapabilities& c) {
  return c.writesCdR || c.writesCdRw || c.writesDvd || c.writesDvdRam || c.writesBd;
}

// An empty list prints nothing at all, not even its label.
void PrintSpeedList(std::ostream& out, std::string_view label, const std::vector<uint32_t>& speeds) {
  if (speeds.empty()) return;
  out << label;
  // The separator goes in front of each entry but the first, so no comma is left at the end: 1764
  // and 7056 give "10x, 40x".
  for (size_t i = 0; i < speeds.size(); ++i) out << (i ? ", " : "") << speeds[i] / kKBPerX << "x";
  out << "\n";
}

}  // namespace

std::string_view LoadingMechanismName(int32_t code) {
  static constexpr std::array<std::string_view, 6> kNames{"Caddy",   "Tray",     "Pop-up",
                                                          "Changer", "Reserved", "Slot"};
  // The range test has to come before the cast, since a negative code turned into size_t would be
  // a huge index. The names cover codes 0 to 5, so 6 and 7 of the 3-bit range come out as
  // "Unknown".
  if (code < 0 || code >= static_cast<int32_t>(kNames.size())) return "Unknown";
  return kNames[static_cast<size_t>(code)];
}

// Adds up the points of the flags that are set and the buffer bonus, then walks the grades down
// from the top. For example, 30 for CD-DA, 25 for Accurate Stream, 20 for C2 and 2 for a 512 KB
// buffer make 77, which misses 80 and gets a B. The returned views refer to string literals, so
// they stay valid after the call.
AccuracyRating RateDriveAccuracy(const drive::DriveCapabilities& caps) {
  int score = 0;
  for (const RatingRow& row : kRatingRows) {
    if (caps.*row.capability) score += row.points;
  }
  // The present points can reach 100 but not pass it; the cap keeps the printed "/100" true if
  // points are added later.
  score = std::min(score + BufferPoints(caps.bufferSize), 100);
  for (const Grade& g : kGrades) {
    if (score >= g.minimumScore) return {score, g.grade, g.text};
  }
  // Not reached while the last grade starts at 0, as no row takes points away. It still gives a
  // defined result if that minimum is raised.
  return {score, kGrades.back().grade, kGrades.back().text};
}

void PrintDriveCapabilitiesReport(const drive::DriveCapabilities& c, std::ostream& out) {
  // The parentheses matter: braces would build a two-character string from 60 and '=' instead of a
  // line of 60 equals signs.
  const std::string rule(60, '=');
  out << "\n" << rule << "\n              DRIVE CAPABILITIES REPORT\n" << rule << "\n";

  out << "\n--- Identification ---\n"
      << "  Vendor:          " << c.vendor << "\n"
      << "  Model:           " << c.product << "\n"
      << "  Firmware:        " << (c.revision.empty() ? "(unknown)" : c.revision) << "\n"
      << "  Serial Number:   " << (c.serialNumber.empty() ? "(not reported)" : c.serialNumber) << "\n";

  out << "\n--- Core Ripping Capabilities ---\n"
      << "  CD-DA Extraction:      " << YesNo(c.cdDaExtraction) << "\n"
      << "  Accurate Stream:       " << YesNo(c.accurateStream) << "\n"
      << "  C2 Error Reporting:    " << YesNo(c.c2ErrorReporting) << "\n"
      << "  Raw Read:              " << YesNo(c.rawRead) << "\n"
      << "  CD-TEXT Reading:       " << YesNo(c.cdTextReading) << "\n";

  out << "\n--- Subchannel & Overread ---\n"
      << "  Raw Subchannel:        " << YesNo(c.rawSubchannel) << "\n"
      << "  Q-Channel:             " << YesNo(c.qChannelDeinterleaved) << "\n"
      << "  Overread Lead-In:      " << YesNo(c.overreadLeadIn) << "\n"
      << "  Overread Lead-Out:     " << YesNo(c.overreadLeadOut) << "\n";

  out << "\n--- Media Type Support ---\n"
      << "  Reads:  CD-R=" << YesNo(c.readsCdR) << "  CD-RW=" << YesNo(c.readsCdRw)
      << "  DVD=" << YesNo(c.readsDvd) << "  BD=" << YesNo(c.readsBd) << "\n"
      << "  Writes: CD-R=" << YesNo(c.writesCdR) << "  CD-RW=" << YesNo(c.writesCdRw)
      << "  DVD=" << YesNo(c.writesDvd) << "\n";

  out << "\n--- Audio Playback ---\n"
      << "  Digital Audio Play:    " << YesNo(c.digitalAudioPlay) << "\n"
      << "  Separate Volume:       " << YesNo(c.separateVolume) << "\n"
      << "  Separate Mute:         " << YesNo(c.separateMute) << "\n"
      << "  Composite Output:      " << YesNo(c.compositeOutput) << "\n";

  out << "\n--- Mechanical Features ---\n"
      << "  Loading Mechanism:     " << LoadingMechanismName(c.loadingMechanism) << "\n"
      << "  Eject:                 " << YesNo(c.eject) << "\n"
      << "  Lock Media:            " << YesNo(c.lockMedia) << "\n"
      << "  Multi-Session:         " << YesNo(c.multiSession) << "\n"
      << "  Disc Changer:          " << YesNo(c.discChanger) << "\n";

  // Used twice: to choose the write section below, and to explain a missing write speed under
  // Performance.
  const bool writer = WritesAnything(c);
  out << "\n--- Write Capabilities ---\n";
  if (writer) {
    out << "  Writes CD-R:           " << YesNo(c.writesCdR) << "\n"
        << "  Writes CD-RW:          " << YesNo(c.writesCdRw) << "\n"
        << "  Writes DVD:            " << YesNo(c.writesDvd) << "\n"
        << "  Writes DVD-RAM:        " << YesNo(c.writesDvdRam) << "\n"
        << "  Writes BD:             " << YesNo(c.writesBd) << "\n"
        << "  Test Write (Simulate): " << YesNo(c.testWrite) << "\n"
        << "  Buffer Underrun Prot:  " << YesNo(c.bufferUnderrunProtection) << "\n"
        << "  Write TAO:             " << YesNo(c.writesTao) << "\n"
        << "  Write SAO/DAO:         " << YesNo(c.writesSaoDao) << "\n";
  } else {
    out << "  (read-only drive)\n";
  }

  out << "\n--- Performance ---\n";
  // A speed of 0 counts as not reported and its line is left out. The maximum write speed is the
  // exception: it gets a line either way, with the reason in place of the number.
  if (c.maxReadSpeed > 0) out << "  Max Read Speed:        " << Speed(c.maxReadSpeed) << "\n";
  if (c.currentReadSpeed > 0) out << "  Current Read Speed:    " << Speed(c.currentReadSpeed) << "\n";
  if (c.maxWriteSpeed > 0) {
    out << "  Max Write Speed:       " << Speed(static_cast<uint64_t>(c.maxWriteSpeed)) << "\n";
  } else {
    out << "  Max Write Speed:       " << (writer ? "(not reported)" : "(read-only drive)") << "\n";
  }
  if (c.currentWriteSpeed > 0) out << "  Current Write Speed:   " << Speed(c.currentWriteSpeed) << "\n";
  if (c.bufferSize > 0) out << "  Buffer Size:           " << c.bufferSize << " KB\n";
  PrintSpeedList(out, "  Supported Read Speeds: ", c.readSpeeds);
  PrintSpeedList(out, "  Supported Write Speeds:", c.writeSpeeds);

  out << "\n--- Drive Accuracy Rating ---\n";
  // Walks the same rows with the same test as the scoring, so a line with points is printed
  // exactly when those points were counted. A missing flag prints its zero line, unless that text
  // is empty.
  for (const RatingRow& row : kRatingRows) {
    const std::string_view line = c.*row.capability ? row.present : row.absent;
    if (!line.empty()) out << line << "\n";
  }
  // Follows the same steps as BufferPoints; below 512 KB nothing is earned and nothing is printed.
  if (c.bufferSize >= kLargeBufferKB) {
    out << "  [+ 4] Large buffer (" << c.bufferSize << " KB)\n";
  } else if (c.bufferSize >= kModerateBufferKB) {
    out << "  [+ 2] Moderate buffer (" << c.bufferSize << " KB)\n";
  }

  const AccuracyRating rating = RateDriveAccuracy(c);
  out << "\n  Score: " << rating.score << "/100  Grade: " << rating.grade << "\n  " << rating.gradeText
      << "\n";
  // C2 reporting, raw read and overread are found by reading the disc: without one the score
  // above says less of the drive than it could.
  if (!c.discPresent) {
    out << "  Note: no disc in the drive, so C2 reporting, raw read and overread were not tested;\n"
           "        insert an audio CD for a complete rating.\n";
  }
  out << rule << "\n";
}

}  // namespace kestrune::app
