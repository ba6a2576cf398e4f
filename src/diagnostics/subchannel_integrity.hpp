// The subchannel integrity check: the Q subchannel of every audio sector against the table of
// contents (track, index), the longest run of bad sectors, the real reading speed and a rating.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::diagnostics {

struct SubchannelIntegrityResult {
  disc::Outcome outcome = disc::Outcome::Done;
  bool noAudio = false;         // failed: the disc holds no audio sector
  int32_t requestedSpeedX = 0;  // 0: maximum
  uint32_t total = 0;           // audio sectors of the disc
  uint32_t verified = 0;
  uint32_t crcErrors = 0;  // Q unreadable, or read raw with a broken CRC
  uint32_t trackMismatches = 0;
  uint32_t indexErrors = 0;
  uint32_t indexWarnings = 0;
  uint32_t modeFrames = 0;  // valid MCN and ISRC frames: good sectors without a position
  uint32_t totalErrors = 0;
  uint32_t peakBurst = 0;
  uint32_t burstStart = 0;
  bool aborted = false;
  uint32_t abortRunStart = 0;
  double elapsedSeconds = 0.0;
  double measuredX = 0.0;
  bool driveSpeedKnown = false;
  uint32_t driveSpeedKBs = 0;  // page 2Ah current read speed

  // Judged from what was measured, whatever the drive says of itself.
  bool SpeedLimitIgnored() const { return requestedSpeedX > 0 && measuredX > 1.5 * requestedSpeedX; }
  double ErrorRatePercent() const {
    return verified > 0 ? static_cast<double>(totalErrors) / verified * 100.0 : 0.0;
  }
};

// The rating band of an error rate, compared exactly: errors × 100 against verified × bound.
enum class ErrorBand { Exceptional, Excellent, Normal, Elevated, High, Severe };
ErrorBand BandOf(uint32_t errors, uint32_t verified);

struct SubchannelProgress {
  uint32_t verified = 0;
  uint32_t total = 0;
  double measuredX = -1.0;  // at most every 0.5 s the speed measured so far; below 0 otherwise
};

struct SubchannelIntegrityObserver {
  std::function<void(uint32_t total)> started;
  std::function<void(const SubchannelProgress&)> progress;
};

// Reads every audio sector's Q at speedX (0: maximum). Failed with noAudio when there is no
// audio (the speed untouched), Cancelled when the check said stop; an early stop after a long run
// of bad sectors is Done with aborted set.
SubchannelIntegrityResult CheckSubchannelIntegrity(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                                   int32_t speedX,
                                                   const SubchannelIntegrityObserver& observer,
                                                   const disc::CancelCheck& cancelled);

}  // namespace kestrune::diagnostics
