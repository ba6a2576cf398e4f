// Accurate extraction: every sector is read once at full speed, in batches (single sectors only
// where a batch fails), with C2 pointers where the drive gives them, and each track's AccurateRip checksums
// are taken from the audio as it streams in (shifted by the read offset, as the database holds them). A track
// the database holds, read without a C2 error or an unreadable sector, is done. Every other track is read
// again, alone, by the Secure - Standard engine. A disc the database does not hold (or no answer) goes to the
// secure engine whole at once: one read first would only be thrown away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "drive/scsi_drive.hpp"
#include "identity/accuraterip_verify.hpp"
#include "rip/engine.hpp"
#include "rip/image_store.hpp"
#include "rip/secure_extraction.hpp"

namespace kestrune::rip {

// What the single read of one planned track showed, and whether it is read again.
struct AccurateTrackPass {
  uint32_t trackNumber = 0;
  bool audio = true;
  uint32_t c2Sectors = 0;                // sectors the drive flagged with C2 errors
  uint32_t unreadableSectors = 0;        // sectors the read did not return
  bool compared = false;                 // the database's verdict below is set
  identity::TrackVerification database;  // of the single read (checksums as streamed)
  bool reread = false;                   // read again by the secure engine
};

struct AccurateRunLog {
  bool singlePass = false;   // the disc was read once first (the database holds it)
  std::string databaseNote;  // why not: the disc is not in the database, no answer ... ("" when it was)
  std::vector<AccurateTrackPass> tracks;  // one per planned track; empty without the single read
  std::vector<uint32_t> rereadTracks;     // track numbers the secure engine read, ascending
  std::vector<uint32_t> securedTracks;    // of those, every sector verified
  bool secureRan = false;
  SecureRipLog secure;
  std::optional<StoreFailure>
      scratchFailure;  // the secure reads' own files failed  // the secure engine's log of the tracks it read
};

// The settings of the secure reads.
SecureRipSettings AccurateSecureSettings();

// Reads the plan into `store` (created for it) as above, against the database's answer for the
// disc. `scratchBase`: where the secure engine's own files lie while it reads a few tracks (under
// partial names, removed when the run ends). The result is that of the whole copy: the single
// read's sectors that stand, the secure engine's lists for the tracks it read.
[[nodiscard]] ExtractionResult ExtractAccurate(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                               const std::vector<disc::PlannedTrack>& plan,
                                               const disc::RipOptions& options,
                                               const identity::DbarAnswer& database, ImageStore& store,
                                               const std::string& scratchBase, AccurateRunLog& log,
                                               const EngineHooks& hooks, ErrorMode errorMode);

// The corrected audio of a store whose sectors are still as the drive delivered them: frame f of
// the disc is frame f + offset of the reads; what the store does not hold is silence.
identity::DiscAudioReader OffsetAudioReader(ImageStore& store, int32_t offset);

// "Track 3: read once, accurately ripped (confidence 7)" ... for the screen and the rip log.
std::vector<std::string> AccurateRunLines(const AccurateRunLog& log);

}  // namespace kestrune::rip
