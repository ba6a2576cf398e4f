// The two simple engines: standard (batches of up to 26 sectors a command, each sector of a batch
// that fails read alone with retries at a lowered speed, the ErrorMode for a sector that still
// fails, the read time of every sector) and burst (blocks of
// 26 sectors at maximum speed, no retries, an unreadable sector stored as silence). Both store
// every sector in the image's files as it is read and return what happened; they print nothing.
#pragma once

#include <cstdint>
#include <span>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "drive/scsi_drive.hpp"
#include "rip/engine.hpp"
#include "rip/image_store.hpp"
#include "rip/sector_reader.hpp"

namespace kestrune::rip {

inline constexpr int kReadAttempts = 5;
inline constexpr uint16_t kRetrySpeedKBs = 704;  // 4x
inline constexpr uint32_t kBurstBlockSectors = 26;
inline constexpr uint32_t kProgressEvery = 64;
inline constexpr uint32_t kCacheDefeatEvery = 20;

// Reads one sector with up to five attempts: after the first failure at 4x, with waits of 10, 20,
// 40, 80 and 160 ms; after a retried sector (read or not) the drive is set back to maximum speed.
// On success the failed attempts are added to retries, and, for a C2 read, c2Errors (when given)
// receives the C2 errors the drive reported for the read that succeeded. A read that finds the
// drive lost ends the attempts at once; `last` (when given) receives the last read's outcome, so
// the caller can tell a lost drive from an unreadable sector.
[[nodiscard]] bool ReadSectorWithRetry(drive::ScsiDrive& drive, int32_t lba, std::span<uint8_t> buffer,
                                       bool isAudio, bool withSubchannel, uint32_t& retries, bool withC2,
                                       int32_t* c2Errors = nullptr, SectorReadOutcome* last = nullptr);

// Reads every sector of the planned tracks into the store (which was created for that plan), with
// the read time of each. Sectors the drive reports C2 errors for are kept as read, and listed.
[[nodiscard]] ExtractionResult ExtractStandard(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                               const disc::RipOptions& options, ErrorMode errorMode,
                                               ImageStore& store, const EngineHooks& hooks);

// Reads every sector at maximum speed into the store; an unreadable one is stored as silence and
// listed, or, with ErrorMode Abort, ends the run. Burst never leaves a sector out (Skip fills).
// A lost drive ends any engine with DriveLost.
[[nodiscard]] ExtractionResult ExtractBurst(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                            const disc::RipOptions& options, ImageStore& store,
                                            const EngineHooks& hooks,
                                            ErrorMode errorMode = ErrorMode::FillSilence);

// The same for a plan the copy has already made (disc::PlanRip of toc and options).
[[nodiscard]] ExtractionResult ExtractStandard(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                               const std::vector<disc::PlannedTrack>& plan,
                                               const disc::RipOptions& options, ErrorMode errorMode,
                                               ImageStore& store, const EngineHooks& hooks);
[[nodiscard]] ExtractionResult ExtractBurst(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                            const std::vector<disc::PlannedTrack>& plan,
                                            const disc::RipOptions& options, ImageStore& store,
                                            const EngineHooks& hooks, ErrorMode errorMode);

}  // namespace kestrune::rip
