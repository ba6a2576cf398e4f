// Audio content analysis: about a hundred sectors spread over the audio tracks, each judged by its
// waveform (silent, clipped, low-level, DC offset). It judges recorded content, not read errors.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "diagnostics/diagnostic_common.hpp"
#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::diagnostics {

// The four waveform tests of one 2,352-byte sector; each is counted on its own.
struct SectorWaveform {
  bool silent = false;
  bool clipped = false;
  bool lowLevel = false;
  bool dcOffset = false;

  bool Suspicious() const { return clipped || lowLevel || dcOffset; }
};
SectorWaveform ClassifySector(std::span<const uint8_t> audio);

struct SuspiciousSector {
  uint32_t lba = 0;
  uint32_t track = 0;  // 0: no audio range holds it
};

// Every h-th sector of each range from its first: h = total ÷ 100 when that is at least 2, else 1.
struct AudioSamplePlan {
  uint32_t stride = 1;
  int32_t planned = 0;  // reads the scan makes
};
AudioSamplePlan PlanAudioSamples(const std::vector<AudioRange>& ranges);

struct AudioAnalysisResult {
  disc::Outcome outcome = disc::Outcome::Done;
  bool noAudio = false;  // failed: the disc holds no audio sector
  int32_t speedX = 0;    // asked, 0 = maximum
  AudioSamplePlan plan;
  int32_t sampled = 0;  // every attempted read
  int32_t readFailures = 0;
  int32_t silent = 0;
  int32_t clipped = 0;
  int32_t lowLevel = 0;
  int32_t dcOffset = 0;
  std::vector<SuspiciousSector> suspicious;  // in scan order

  // A count the report marks: above a tenth of the sectors sampled.
  bool Marked(int32_t count) const { return count > sampled / 10; }
};

struct AudioAnalysisObserver {
  std::function<void(const AudioSamplePlan&)> started;  // before the first read
  ProgressObserver progress;
};

// Reads the sample at speedX (0: maximum). Failed with noAudio when there is nothing to analyse,
// Cancelled when the check said stop; the speed is back at maximum either way.
AudioAnalysisResult AnalyzeAudioContent(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speedX,
                                        const AudioAnalysisObserver& observer,
                                        const disc::CancelCheck& cancelled);

}  // namespace kestrune::diagnostics
