// What every extraction engine shares: the observer it reports to while it runs, the cancel check,
// its result record, and the rule for how often the cancel is polled. The engines print nothing;
// the copy workflow prints their lines from what they report and return.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"

namespace kestrune::rip {

// ErrorMode of the standard engine: what a sector that fails every attempt becomes.
enum class ErrorMode : int32_t { Abort = 1, FillSilence = 2, Skip = 3 };

// A pass of the secure engine over the sectors not yet trusted: a sweep of phase 2, or the rescue.
struct SecurePass {
  uint32_t phase = 0;   // 2 or 3
  uint32_t sweep = 0;   // 1-based, phase 2 only
  uint32_t sweeps = 0;  // phase 2 only
  uint32_t sectors = 0;
};

// What an engine tells while it runs. Every call has a default that does nothing.
class EngineObserver {
 public:
  virtual ~EngineObserver() = default;
  // Sectors done of the planned total (the read of every sector once).
  virtual void Progress(uint32_t current, uint32_t total);
  // The standard engine could not read a sector in any attempt; `handling` says what became of it.
  virtual void ReadError(uint32_t lba, uint32_t track, ErrorMode handling);
  // The secure engine could not verify a sector and was told to abort on it.
  virtual void UnverifiedAbort(uint32_t lba, uint32_t track);
  // A secure pass begins, advances and ends.
  virtual void PassStarted(const SecurePass& pass);
  virtual void PassProgress(uint32_t done, uint32_t total);
  virtual void PassEnded(bool completed);
  // The accurate engine reads these tracks again with the secure engine, `sectors` in all.
  virtual void SecureRereadStarted(const std::vector<uint32_t>& tracks, uint32_t sectors);
};

struct EngineHooks {
  EngineObserver* observer = nullptr;  // may be null
  std::function<bool()> cancel;        // default: ui::PollCancel (the flag, or ESC waiting)

  bool CancelRequested() const;
};

// Polls the cancel check every few sectors or every few milliseconds, whichever comes first: a
// key poll per sector costs more than the rest of a fast read, and ESC still stops within a blink.
class CancelPoll {
 public:
  explicit CancelPoll(const EngineHooks& hooks);
  bool Requested();

 private:
  const EngineHooks& hooks_;
  uint32_t sinceLast_;
  uint64_t lastNs_ = 0;
};

enum class EngineOutcome {
  Done,
  Aborted,           // a sector could not be read (or verified) and the ErrorMode said to stop
  DriveLost,         // the drive vanished or lost its medium: nothing more can be read
  Cancelled,         // ESC or Ctrl+C
  NotEnoughMemory,   // the run's own records could not be had
  DiscTooLarge,      // the planned total does not fit 32 bits
  CannotStoreImage,  // the image's files could not take a sector (the store says why)
};

struct SectorTiming {
  double readMs = 0.0;
  int32_t trackNumber = 0;
  uint32_t lba = 0;
};

struct ExtractionResult {
  EngineOutcome outcome = EngineOutcome::NotEnoughMemory;
  bool memoryFailedMidRun = false;       // NotEnoughMemory after reading had begun
  uint32_t planned = 0;                  // sectors the run meant to read
  uint32_t stored = 0;                   // sectors in the image
  uint32_t retries = 0;                  // failed attempts of sectors that were read in the end
  uint32_t unrecoverable = 0;            // sectors no attempt could read
  uint32_t storedAsSilence = 0;          // of those, stored as zero bytes
  uint32_t skipped = 0;                  // of those, left out of the image
  std::vector<uint32_t> unreadableLbas;  // the sectors no attempt could read, ascending
  std::vector<uint32_t> c2FlaggedLbas;   // stored sectors the drive reported C2 errors for
  std::vector<uint32_t> retriedLbas;     // sectors read in the end after failed attempts, ascending
  std::vector<uint32_t> unverifiedLbas;  // secure engine: sectors no reads agreed on, ascending
  uint32_t lostAtLba = 0;                // DriveLost: the sector whose read found the drive gone
  std::string lostReason;                // DriveLost: why, in words for the user
  std::vector<SectorTiming> timings;     // standard engine: one per stored sector, in order

  bool ok() const { return outcome == EngineOutcome::Done; }
  bool cancelled() const { return outcome == EngineOutcome::Cancelled; }
};

// "LBA 700, 901, 1100" for at most the first 20 sectors, then how many more there are.
std::string FormatLbaList(const std::vector<uint32_t>& lbas);

}  // namespace kestrune::rip
