// What every extraction engine shares: its hooks to the outside (progress, cancel check, key
// wait), its result record, and the memory and cancellation rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"

namespace kestrune::rip {

// ErrorMode of the standard engine: what a sector that fails every attempt becomes.
enum class ErrorMode : int32_t { Abort = 1, FillSilence = 2, Skip = 3 };

using ProgressCallback = std::function<void(int32_t current, int32_t total)>;

struct EngineHooks {
  ProgressCallback progress;            // (current, total); may be empty
  std::function<bool()> cancel;         // default: ui::PollCancel (the flag, or ESC waiting)
  std::function<int()> waitForKey;      // default: ui::WaitForKey
  std::function<void()> requestCancel;  // default: ui::RequestCancel (the next prompt ends the program)

  void Progress(uint32_t current, uint32_t total) const;
  bool CancelRequested() const;
  void WaitForKey() const;
  void RequestCancel() const;
};

struct ExtractionResult {
  bool ok = false;
  bool cancelled = false;
  uint32_t planned = 0;                  // sectors the run meant to read
  uint32_t stored = 0;                   // sectors in the image
  uint32_t retries = 0;                  // failed attempts of sectors that were read in the end
  uint32_t unrecoverable = 0;            // sectors no attempt could read
  uint32_t storedAsSilence = 0;          // of those, stored as zero bytes
  uint32_t skipped = 0;                  // of those, left out of the image
  std::vector<uint32_t> unreadableLbas;  // the sectors no attempt could read, ascending
  std::vector<uint32_t> c2FlaggedLbas;   // stored sectors the drive reported C2 errors for
};

// Empties the image of an earlier run and reserves room for `total` sectors (and as many timings
// with withTimings); false when the memory cannot be had.
bool ResetImage(disc::RipImage& image, uint32_t total, bool withTimings);

// "LBA 700, 901, 1100" for at most the first 20 sectors, then how many more there are.
std::string FormatLbaList(const std::vector<uint32_t>& lbas);

}  // namespace kestrune::rip
