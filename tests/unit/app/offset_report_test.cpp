// The drive offset detection report: the screen and offset_detection.json are rendered from one
// result record and must state the same outcome, verdict, offset, confidence, method and sector
// counts.
#include "app/offset_report.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/capture.hpp"

namespace kestrune::app {
namespace {

using identity::OffsetDetectionResult;
using identity::OffsetMethod;

// Fills a result by hand, so the reports are tested without a drive or a detection run. The two
// sector counts default to 0, which stands for a search that read nothing.
OffsetDetectionResult Result(disc::Outcome outcome, int32_t offset, int32_t confidence, OffsetMethod method,
                             std::string description, uint64_t frame450 = 0, uint64_t calibration = 0) {
  OffsetDetectionResult r;
  r.outcome = outcome;
  r.offset = offset;
  r.confidence = confidence;
  r.method = method;
  r.description = std::move(description);
  r.frame450Sectors = frame450;
  r.calibrationSectors = calibration;
  return r;
}

TEST(OffsetReport, TheScreenAndTheJsonSayTheSame) {
  struct Case {
    std::string name;
    OffsetDetectionResult result;
    bool estimateWarning;
  };
  // The cases cover three successful methods, a failure and a cancellation. Their sector counts
  // range over none, one and both, so each count line is seen present as well as absent, and the
  // estimate alone expects the warning.
  const Case cases[] = {
      {"known drive",
       Result(disc::Outcome::Done, 30, 95, OffsetMethod::KnownDrive, "the table of known drives"), false},
      {"calibration",
       Result(disc::Outcome::Done, -472, 100, OffsetMethod::AccurateRipCalibration,
              "Auto-calibrated using AccurateRip (3/3 tracks matched)", 21, 9000),
       false},
      {"estimate",
       Result(disc::Outcome::Done, 588, 50, OffsetMethod::PregapEstimate,
              "Estimated from pregap analysis (less reliable)", 21),
       true},
      {"not found", Result(disc::Outcome::Failed, 0, 0, OffsetMethod::None, "Unknown drive"), false},
      {"cancelled",
       Result(disc::Outcome::Cancelled, 0, 0, OffsetMethod::None, "Offset detection cancelled", 14), false},
  };
  // The header goes to the JSON alone; the screen report takes just the result, so these values
  // play no part in the comparison.
  scans::SummaryHeader header;
  header.date = "2024-01-02T03:04:05Z";
  header.vendor = "V";
  header.product = "P";
  header.firmware = "1.0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CaptureStdout out;
    PrintOffsetDetectionReport(c.result);
    const std::string screen = out.Plain();
    const nlohmann::json json =
        nlohmann::json::parse(OffsetDetectionJson(header, c.result));

    EXPECT_EQ(json["outcome"], disc::OutcomeName(c.result.outcome));
    const std::string verdict = json["verdict"];
    // rfind with position 0 can match only at the start, so this demands that the screen opens
    // with the verdict line, taken word for word from the JSON.
    EXPECT_EQ(screen.rfind(verdict + "\n", 0), 0u) << screen;
    const bool done = c.result.outcome == disc::Outcome::Done;
    // Without a finished detection the offset is null and not 0, since 0 could be read as a
    // measured offset. The failed and cancelled records both hold 0 in that field.
    EXPECT_EQ(json["offsetSamples"].is_null(), !done);
    if (done) {
      // The expected text is built from the JSON's numbers, so for the first case the screen must
      // contain "30 samples (confidence: 95%)".
      EXPECT_NE(screen.find(std::to_string(json["offsetSamples"].get<int>()) + " samples (confidence: " +
                            std::to_string(json["confidencePercent"].get<int>()) + "%)"),
                std::string::npos);
      EXPECT_NE(screen.find("\nMethod: " + json["description"].get<std::string>() + "\n"), std::string::npos);
    } else {
      EXPECT_EQ(screen.find("Method: "), std::string::npos);
    }
    // Finishing is not enough to be confirmed: the pregap estimate ends as Done with 588 samples,
    // yet must be reported as unconfirmed and carry the warning on screen.
    EXPECT_EQ(json["confirmed"], done && !c.estimateWarning);
    EXPECT_EQ(screen.find("only an estimate") != std::string::npos, c.estimateWarning) << screen;
    // Every count the screen gives, the file gives, and no other.
    for (const auto& [key, label] :
         {std::pair<const char*, const char*>{"frame450Search", "frame-450 search"},
          {"fullCalibration", "full calibration"}}) {
      const uint64_t sectors = json["sectorsRead"][key];
      const std::string line =
          std::string("Sectors read by the ") + label + ": " + std::to_string(sectors) + "\n";
      // The JSON holds both counts even at 0, while the screen shows a line just for those above
      // 0. The calibration case gives two lines, 21 and 9000; the known drive gives none.
      EXPECT_EQ(screen.find(line) != std::string::npos, sectors > 0) << key << "\n" << screen;
    }
    // A cancelled run also has no offset, but the advice belongs to failures alone.
    EXPECT_EQ(screen.find("Recommendation:") != std::string::npos, c.result.outcome == disc::Outcome::Failed);
  }
}

}  // namespace
}  // namespace kestrune::app
