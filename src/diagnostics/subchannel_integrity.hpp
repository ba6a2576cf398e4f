// The subchannel integrity check: the Q subchannel of every audio sector against the table of
// contents (track, index), the longest run of bad sectors, the real reading speed and a rating.
#pragma once

#include <cstdint>
#include <string>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::diagnostics {

struct SubchannelIntegrityResult {
  int32_t requestedSpeedX = 0;  // 0: maximum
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
};

// The rating band of an error rate, compared exactly: errors × 100 against verified × bound.
enum class ErrorBand { Exceptional, Excellent, Normal, Elevated, High, Severe };
ErrorBand BandOf(uint32_t errors, uint32_t verified);

// Reads every audio sector's Q; false when there is no audio or the check said stop. errorCount
// gets the total.
bool CheckSubchannelIntegrity(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speedX,
                              uint32_t& errorCount, const disc::CancelCheck& cancelled,
                              SubchannelIntegrityResult* out = nullptr);

void PrintSubchannelIntegrityReport(const SubchannelIntegrityResult& result);

}  // namespace kestrune::diagnostics
