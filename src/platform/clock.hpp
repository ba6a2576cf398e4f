// Monotonic time and sleeping. Everything that measures or waits goes through here, so that a run
// against the virtual drive can use simulated time (deterministic, nothing really waits).
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrune::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowNs() = 0;
  virtual void SleepMs(uint32_t milliseconds) = 0;
};

// The real monotonic clock of the operating system.
Clock& SystemClock();

// A clock that only moves when told to. Sleeping advances it at once; it yields the processor for
// a moment so that a polling loop on simulated time does not spin a core at full load.
class SimulatedClock final : public Clock {
 public:
  uint64_t NowNs() override { return nowNs_.load(std::memory_order_relaxed); }
  void SleepMs(uint32_t milliseconds) override;
  void AdvanceNs(uint64_t ns) { nowNs_.fetch_add(ns, std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> nowNs_{1'000'000'000};
};

// The clock the program reads; SystemClock() unless a simulated one was installed.
Clock& CurrentClock();
void InstallClock(Clock* clock);  // nullptr: back to SystemClock()

inline uint64_t NowNs() {
  return CurrentClock().NowNs();
}
inline void SleepMs(uint32_t milliseconds) {
  CurrentClock().SleepMs(milliseconds);
}

}  // namespace kestrune::platform
