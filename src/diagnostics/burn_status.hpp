// Subchannel burn status: about 500 sampled sectors read with their raw P-W subchannel, to tell a
// disc with R-W content (CD-G, CD-TEXT) from one that carries only the P and Q every writer
// produces, and a pressed disc from a burned one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::diagnostics {

// The rows of the verdict table, by number.
enum class BurnVerdict : int {
  FormattedBurned = 1,
  FormattedPressed = 2,
  Confirmed = 3,
  HealthyBurned = 4,
  HealthyPressed = 5,
  ConfirmedTimingErrors = 6,
  CrcErrorsBurned = 7,
  CrcErrorsPressed = 8,
  Empty = 9,
  Inconclusive = 10,
};

struct BurnStatusResult {
  int32_t sampled = 0;
  int32_t readFailures = 0;
  int32_t qCrcValid = 0;
  int32_t qCrcInvalid = 0;
  int32_t empty = 0;      // all 96 subchannel bytes zero
  int32_t rwPresent = 0;  // at least 12 set R-W bits
  int32_t cdg = 0;        // R-W sectors with a CD-G pack
  int32_t msfTimingValid = 0;
  int32_t pCorrect = 0;
  double qValidPercent = 0.0;
  bool fullSubchannel = false;
  BurnVerdict verdict = BurnVerdict::Inconclusive;
  std::string verdictText;
  uint16_t mediaProfile = 0;
  std::string mediaType = "Unknown";

  bool Burned() const { return mediaProfile == 9 || mediaProfile == 10; }
};

// What one sector's 96 raw subchannel bytes say.
struct SubchannelSample {
  bool empty = false;
  int32_t rwBits = 0;
  bool cdgPack = false;
  bool qCrcValid = false;  // stored CRC or its complement
  bool hasTime = false;    // valid Q with ADR 1
  int64_t absoluteFrames = 0;
  bool pAllOnes = false;
  bool pAllZeros = false;
};
SubchannelSample ExamineSubchannel(std::span<const uint8_t> raw96);

std::string MediaTypeName(uint16_t profile);

// Empty percent (100 when nothing was readable) and R-W percent of the sectors with subchannel.
double EmptyPercent(const BurnStatusResult& r);
double RwPercent(const BurnStatusResult& r);

// Whether the selection asks the formatted Q first (raw subchannel mostly missing).
bool NeedsFormattedQ(const BurnStatusResult& r);
// The verdict row; formattedQReadable counts only where NeedsFormattedQ.
BurnVerdict SelectBurnVerdict(const BurnStatusResult& r, bool formattedQReadable);
// Sets verdict, verdictText and fullSubchannel.
void ApplyBurnVerdict(BurnStatusResult& r, BurnVerdict verdict);

// Samples the disc at speedX (0: maximum) and prints the report. False when there is no audio or
// the check said stop.
bool CheckSubchannelBurnStatus(drive::ScsiDrive& drive, const disc::DiscToc& toc, BurnStatusResult& result,
                               int32_t speedX, const disc::CancelCheck& cancelled);

void PrintBurnStatusReport(const BurnStatusResult& result);

}  // namespace kestrune::diagnostics
