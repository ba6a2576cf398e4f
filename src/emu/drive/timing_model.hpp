// How long the virtual drive's commands take and where that time goes: transfer at the read
// speed, seeks that grow with distance, on a simulated clock (deterministic, nothing waits), in
// real time (the durations elapse), or not at all.
#pragma once

#include <cstdint>

#include "emu/model/timing_mode.hpp"
#include "platform/clock.hpp"

namespace kestrune::emu {

class TimingModel {
 public:
  explicit TimingModel(Timing mode) : mode_(mode) { originNs_ = NowNs(); }

  Timing Mode() const { return mode_; }
  void SetMode(Timing mode) { mode_ = mode; }
  // Whether commands take any time at all (not "instant").
  bool Timed() const { return mode_ != Timing::Instant; }

  // Simulated time runs on this clock (the program installs the same one as its clock); without
  // one, on a clock of the drive's own.
  void UseClock(platform::SimulatedClock* clock) {
    clock_ = clock;
    originNs_ = NowNs();
  }

  uint64_t NowNs() const;
  // Time passed on the drive's clock since the drive was made (or given its clock): what the
  // journal states of each command, so that drive time can be read from it.
  uint64_t ElapsedNs() const { return NowNs() - originNs_; }
  // The clock a program times this drive with: the simulated one, the system's in real time, and
  // for instant commands one that only the program's own waits move.
  platform::Clock& ProgramClock();
  // Lets ns pass: on the simulated clock, by sleeping (whole milliseconds, the rest carried to the
  // next call), or not at all.
  void Spend(uint64_t ns);

  // One sector crossing the read head at speedX (1x = 75 sectors a second).
  static uint64_t SectorNs(double speedX);
  // Moving the head from one LBA to another: nothing for the next sector, about a revolution for
  // a short seek, about 120 ms for a full stroke across the disc.
  static uint64_t SeekNs(int64_t from, int64_t to);
  // The extra time of the n-th seek of a drive whose seeks vary by up to maxMs: fixed by the two
  // LBAs and n, so the same run takes the same time; nothing for a move to the next sector.
  static uint64_t SeekJitterNs(double maxMs, int64_t from, int64_t to, uint64_t n);

 private:
  Timing mode_;
  platform::SimulatedClock* clock_ = nullptr;
  mutable platform::SimulatedClock ownClock_;
  platform::SimulatedClock instantClock_;
  uint64_t realtimeDebtNs_ = 0;
  uint64_t originNs_ = 0;
};

}  // namespace kestrune::emu
