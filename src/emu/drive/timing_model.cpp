/*
 * Turns drive work into nanoseconds and lets them pass on the clock the mode selects. The static
 * functions compute durations without touching shared state, and Spend then moves time. In
 * simulated and real time, NowNs and ProgramClock use the same clock as Spend, so a program
 * measures what the drive spent. In instant mode Spend does nothing and NowNs stays at 0.
 */
#include "emu/drive/timing_model.hpp"

#include <algorithm>
#include <cmath>

#include "emu/model/cd_math.hpp"

namespace kestrune::emu {

uint64_t TimingModel::NowNs() const {
  switch (mode_) {
    case Timing::Simulated:
      return clock_ != nullptr ? clock_->NowNs() : ownClock_.NowNs();
    case Timing::Realtime:
      return platform::SystemClock().NowNs();
    case Timing::Instant:
      return 0;
  }
  return 0;
}

platform::Clock& TimingModel::ProgramClock() {
  switch (mode_) {
    case Timing::Simulated:
      return clock_ != nullptr ? static_cast<platform::Clock&>(*clock_) : ownClock_;
    case Timing::Realtime:
      return platform::SystemClock();
    case Timing::Instant:
      return instantClock_;
  }
  return instantClock_;
}

void TimingModel::Spend(uint64_t ns) {
  switch (mode_) {
    case Timing::Simulated:
      (clock_ != nullptr ? clock_ : &ownClock_)->AdvanceNs(ns);
      return;
    case Timing::Realtime:
      realtimeDebtNs_ += ns;
      // Whole milliseconds are slept and the rest stays owed: two calls of 700,000 ns sleep 1 ms
      // and carry 400,000 ns.
      if (realtimeDebtNs_ >= 1'000'000) {
        platform::SystemClock().SleepMs(static_cast<uint32_t>(realtimeDebtNs_ / 1'000'000));
        realtimeDebtNs_ %= 1'000'000;
      }
      return;
    case Timing::Instant:
      return;
  }
}

uint64_t TimingModel::SectorNs(double speedX) {
  if (speedX <= 0) speedX = 1;
  return static_cast<uint64_t>(1e9 / (kFramesPerSecond * speedX));
}

uint64_t TimingModel::SeekNs(int64_t from, int64_t to) {
  const int64_t distance = from > to ? from - to : to - from;
  if (distance <= 1) return 0;
  // A move of 90,000 sectors gives a root of 0.5 and so 60.5 ms; beyond 360,000 sectors the time
  // stays at 120 ms.
  const double fraction = std::min<double>(static_cast<double>(distance), 360000.0) / 360000.0;
  return static_cast<uint64_t>((1.0 + 119.0 * std::sqrt(fraction)) * 1e6);
}

uint64_t TimingModel::SeekJitterNs(double maxMs, int64_t from, int64_t to, uint64_t n) {
  const int64_t distance = from > to ? from - to : to - from;
  if (maxMs <= 0 || distance <= 1) return 0;
  const uint64_t h = Mix64(Mix64(static_cast<uint64_t>(from), static_cast<uint64_t>(to)), n);
  // A double holds 53 bits exactly, so the share stays below 1 and the jitter below maxMs.
  const double share = static_cast<double>(h >> 11) / static_cast<double>(uint64_t{1} << 53);
  return static_cast<uint64_t>(share * maxMs * 1e6);
}

}  // namespace kestrune::emu
