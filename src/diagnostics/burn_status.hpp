// Subchannel burn status: about 500 sampled sectors read with their raw P-W subchannel, to tell a
// disc with R-W content (CD-G, CD-TEXT) from one that carries only the P and Q every writer
// produces, and a pressed disc from a burned one.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "diagnostics/diagnostic_common.hpp"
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

// The disc's CD-TEXT as READ TOC format 5 gives it: it lives in the lead-in, not in the R-W
// channels of the tracks this check samples.
struct CdTextFound {
  bool present = false;
  bool albumTitle = false;
  bool albumPerformer = false;
  int32_t trackTitles = 0;
  int32_t trackPerformers = 0;
};

struct BurnStatusResult {
  disc::Outcome outcome = disc::Outcome::Done;
  bool noAudio = false;  // failed: the disc holds no audio sector
  int32_t speedX = 0;
  uint64_t stride = 1;
  int32_t planned = 0;
  int32_t sampled = 0;
  int32_t readFailures = 0;
  int32_t qCrcValid = 0;
  int32_t qCrcInvalid = 0;
  int32_t empty = 0;       // all 96 subchannel bytes zero
  int32_t rwPresent = 0;   // at least 12 set R-W bits
  int32_t cdg = 0;         // R-W sectors whose packs are all CD+G graphics packs or empty
  int32_t cdgPacks = 0;    // CD+G graphics packs over all samples
  int32_t otherPacks = 0;  // packs with R-W bits that are no CD+G graphics pack
  int32_t msfTimingValid = 0;
  int32_t pCorrect = 0;
  double qValidPercent = 0.0;
  bool fullSubchannel = false;
  BurnVerdict verdict = BurnVerdict::Inconclusive;
  std::string verdictText;
  uint16_t mediaProfile = 0;
  std::string mediaType = "Unknown";
  CdTextFound cdText;

  bool Burned() const { return mediaProfile == 9 || mediaProfile == 10; }
  // CD+G is claimed only when its packs run through the sample: many of them, and nearly every
  // pack with R-W bits is one. A stray byte 9 in random R-W bits is no graphics.
  bool CdgConfirmed() const;
  // The CD-G sectors the report counts: none unless confirmed.
  int32_t CdgCounted() const { return CdgConfirmed() ? cdg : 0; }
};

// What one sector's 96 raw subchannel bytes say.
struct SubchannelSample {
  bool empty = false;
  int32_t rwBits = 0;
  int32_t graphicsPacks = 0;  // packs of CD+G command and a CD+G instruction
  int32_t otherPacks = 0;     // packs with R-W bits that are not
  bool CdgSector() const { return graphicsPacks > 0 && otherPacks == 0; }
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

// Whether the selection asks the formatted Q first: raw subchannel mostly missing and not one raw
// Q frame valid (a valid one shows the drive does read raw subchannel).
bool NeedsFormattedQ(const BurnStatusResult& r);
// The verdict row; formattedQReadable counts only where NeedsFormattedQ.
BurnVerdict SelectBurnVerdict(const BurnStatusResult& r, bool formattedQReadable);
// Sets verdict, verdictText and fullSubchannel; the text says what the sample and the CD-TEXT
// showed.
void ApplyBurnVerdict(BurnStatusResult& r, BurnVerdict verdict);

struct BurnStatusObserver {
  std::function<void(const BurnStatusResult&)> started;  // media, CD-TEXT and plan known
  ProgressObserver progress;
};

// Samples the disc at speedX (0: maximum). Failed with noAudio when there is no audio (media
// type already read), Cancelled when the check said stop; the speed is back at maximum.
BurnStatusResult CheckSubchannelBurnStatus(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speedX,
                                           const BurnStatusObserver& observer,
                                           const disc::CancelCheck& cancelled);

}  // namespace kestrune::diagnostics
