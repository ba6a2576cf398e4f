/*
 * Checks the drive capabilities report as printed text, together with the accuracy score and grade
 * it contains. The tests fill in a DriveCapabilities by hand, render the report into a string and
 * search it for exact pieces, so spacing and line order count as well as wording. Many pieces span
 * several lines, which also proves that nothing is printed between them. Fields a test leaves
 * alone keep their defaults, and several checks are about how the report words or omits those.
 */
#include "app/capabilities_report.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kestrune::app {
namespace {

// Sets the flags that earn points, so that with a 4096 KB buffer the score is the full 100 and a
// test can take one thing away. discPresent is left unset.
drive::DriveCapabilities Everything(uint32_t bufferKB) {
  drive::DriveCapabilities c;
  c.cdDaExtraction = c.accurateStream = c.c2ErrorReporting = true;
  c.overreadLeadIn = c.overreadLeadOut = c.rawRead = true;
  c.rawSubchannel = c.qChannelDeinterleaved = true;
  c.bufferSize = bufferKB;
  return c;
}

std::string Render(const drive::DriveCapabilities& caps) {
  std::ostringstream out;
  PrintDriveCapabilitiesReport(caps, out);
  return out.str();
}

bool Has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

TEST(DriveAccuracyRating, ScoresAndGrades) {
  drive::DriveCapabilities core;
  core.cdDaExtraction = core.accurateStream = core.c2ErrorReporting = true;
  drive::DriveCapabilities noCdDa = Everything(4096);
  noCdDa.cdDaExtraction = false;
  drive::DriveCapabilities fair;
  fair.cdDaExtraction = fair.accurateStream = true;  // 55
  drive::DriveCapabilities good80 = core;            // 75 + overread lead-out 5 = 80
  good80.overreadLeadOut = true;

  // The rows sit on both sides of the limits: 512 KB still earns the moderate buffer's 2 points
  // (98) and 511 KB earns none (96), while 80 points is already an A and 75 still a B. Losing
  // CD-DA alone costs 30 points, 100 to 70.
  const struct {
    const char* name;
    drive::DriveCapabilities caps;
    int score;
    const char* grade;
  } cases[] = {
      {"CD-DA, Accurate Stream and C2 only", core, 75, "B"},
      {"everything, 4096 KB", Everything(4096), 100, "A+"},
      {"everything, 1024 KB", Everything(1024), 98, "A+"},
      {"everything but CD-DA", noCdDa, 70, "B"},
      {"buffer of 512 KB", Everything(512), 98, "A+"},
      {"buffer of 511 KB", Everything(511), 96, "A+"},
      {"80 points", good80, 80, "A"},
      {"55 points", fair, 55, "C"},
      {"nothing", drive::DriveCapabilities{}, 0, "D"},
  };
  for (const auto& c : cases) {
    const diagnostics::AccuracyRating rating = diagnostics::RateDriveAccuracy(c.caps);
    EXPECT_EQ(rating.score, c.score) << c.name;
    EXPECT_EQ(rating.grade, c.grade) << c.name;
    drive::DriveCapabilities withDisc = c.caps;  // no note on missing read tests below the grade
    withDisc.discPresent = true;
    const std::string text = Render(withDisc);
    // The grade's wording is taken from the rating itself, so this checks where it is printed and
    // not what it says.
    EXPECT_TRUE(Has(text, "\n  Score: " + std::to_string(c.score) + "/100  Grade: " + c.grade + "\n  " +
                              std::string(rating.gradeText) + "\n" + std::string(60, '=') + "\n"))
        << c.name << "\n"
        << text;
  }
}

TEST(DriveAccuracyRating, RatingLinesForPresentAndMissingCapabilities) {
  drive::DriveCapabilities noCdDa = Everything(4096);
  noCdDa.cdDaExtraction = false;
  const std::string missing = Render(noCdDa);
  EXPECT_TRUE(Has(missing, "  [  0] CD-DA extraction NOT supported (critical)\n"));
  EXPECT_TRUE(Has(missing, "  [+25] Accurate Stream reported\n  [+20] C2 error reporting supported\n"));
  EXPECT_TRUE(
      Has(missing, "  [+ 3] Q-channel de-interleaved read supported\n  [+ 4] Large buffer (4096 KB)\n"));

  const std::string bare = Render(drive::DriveCapabilities{});
  // Raw read has to be the last rating line before the blank one, so a line for any of the
  // capabilities named below would break the match.
  EXPECT_TRUE(Has(bare, "  [  0] Raw read NOT supported\n\n  Score: 0/100"))
      << "raw subchannel, Q and a small buffer print nothing when missing\n"
      << bare;
  EXPECT_TRUE(Has(Render(Everything(512)), "  [+ 2] Moderate buffer (512 KB)\n"));
  // Without a disc the read tests could not run, and the report says so below the grade.
  const std::string note = "  Note: no disc in the drive, so C2 reporting, raw read and overread were not\n";
  EXPECT_TRUE(Has(bare, note)) << bare;
  drive::DriveCapabilities withDisc = Everything(4096);
  withDisc.discPresent = true;
  EXPECT_FALSE(Has(Render(withDisc), "Note:"));
  // The lower-case piece fits both the "Large buffer (" and the "Moderate buffer (" line, so
  // neither may appear below 512 KB.
  EXPECT_FALSE(Has(Render(Everything(511)), "buffer ("));
}

TEST(DriveCapabilitiesReport, IdentificationMediaAndMechanics) {
  drive::DriveCapabilities c;
  c.vendor = "PLEXTOR";
  // The run of spaces inside the name must come through unchanged.
  c.product = "DVDR   PX-716A";
  c.loadingMechanism = 6;
  c.readsCdR = c.readsDvd = true;
  const std::string text = Render(c);
  EXPECT_TRUE(text.starts_with("\n" + std::string(60, '=') + "\n              DRIVE CAPABILITIES REPORT\n" +
                               std::string(60, '=') + "\n\n--- Identification ---\n"));
  EXPECT_TRUE(Has(text,
                  "  Vendor:          PLEXTOR\n  Model:           DVDR   PX-716A\n"
                  "  Firmware:        (unknown)\n  Serial Number:   (not reported)\n"));
  EXPECT_TRUE(
      Has(text, "  Reads:  CD-R=YES  CD-RW=NO  DVD=YES  BD=NO\n  Writes: CD-R=NO  CD-RW=NO  DVD=NO\n"));
  EXPECT_TRUE(Has(text, "  Loading Mechanism:     Unknown\n"));

  // Code 4 has a name of its own, "Reserved", while 6, 7 and the negative code all fall back to
  // "Unknown".
  const struct {
    int32_t code;
    const char* name;
  } mechanisms[] = {{0, "Caddy"}, {1, "Tray"},    {2, "Pop-up"},  {3, "Changer"}, {4, "Reserved"},
                    {5, "Slot"},  {6, "Unknown"}, {7, "Unknown"}, {-1, "Unknown"}};
  for (const auto& m : mechanisms) EXPECT_EQ(LoadingMechanismName(m.code), m.name) << m.code;
}

TEST(DriveCapabilitiesReport, WriteSectionAndPerformance) {
  drive::DriveCapabilities readOnly;
  readOnly.maxReadSpeed = 7056;
  readOnly.currentReadSpeed = 7039;
  readOnly.readSpeeds = {704, 1408, 7056};
  const std::string ro = Render(readOnly);
  EXPECT_TRUE(Has(ro, "--- Write Capabilities ---\n  (read-only drive)\n"));
  // The expected multiples fit a division by 176 KB/s with the fraction dropped: 7056 / 176 =
  // 40.09 gives 40x, and 7039 / 176 = 39.99 gives 39x, where rounding to nearest would give 40x.
  EXPECT_TRUE(Has(ro,
                  "  Max Read Speed:        7056 KB/s (40x)\n  Current Read Speed:    7039 KB/s (39x)\n"
                  "  Max Write Speed:       (read-only drive)\n"));
  EXPECT_TRUE(Has(ro, "  Supported Read Speeds:  4x, 8x, 40x\n"));
  // Values that were never set leave their whole line out, unlike the maximum write speed, which
  // always gets a line in these cases.
  EXPECT_FALSE(Has(ro, "Buffer Size"));
  EXPECT_FALSE(Has(ro, "Supported Write Speeds"));
  EXPECT_FALSE(Has(ro, "Current Write Speed"));

  drive::DriveCapabilities writer;
  writer.writesCdR = true;
  writer.writesTao = true;
  writer.bufferSize = 2048;
  // The list of speeds is filled but the maximum is not, so the report must say "(not reported)"
  // and may not take the maximum from the list. Since the drive writes CD-R, "(read-only drive)"
  // would be wrong here.
  writer.writeSpeeds = {704, 4224};
  const std::string w = Render(writer);
  EXPECT_TRUE(Has(w, "  Writes CD-R:           YES\n  Writes CD-RW:          NO\n"));
  EXPECT_TRUE(Has(w, "  Write TAO:             YES\n  Write SAO/DAO:         NO\n"));
  EXPECT_TRUE(Has(w, "  Max Write Speed:       (not reported)\n"));
  EXPECT_TRUE(Has(w, "  Buffer Size:           2048 KB\n"));
  EXPECT_TRUE(Has(w, "  Supported Write Speeds: 4x, 24x\n"));
  EXPECT_FALSE(Has(w, "Max Read Speed"));

  // With both speeds known, the same drive gets figures in place of the placeholder, and the
  // current write speed gains a line.
  writer.maxWriteSpeed = 4224;
  writer.currentWriteSpeed = 704;
  EXPECT_TRUE(Has(Render(writer),
                  "  Max Write Speed:       4224 KB/s (24x)\n  Current Write Speed:   704 KB/s (4x)\n"));
}

}  // namespace
}  // namespace kestrune::app
