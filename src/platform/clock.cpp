#include "platform/clock.hpp"

#include <chrono>
#include <thread>

namespace kestrune::platform {

namespace {
std::atomic<Clock*> installedClock{nullptr};
}  // namespace

void SimulatedClock::SleepMs(uint32_t milliseconds) {
  AdvanceNs(uint64_t{milliseconds} * 1'000'000);
  // A wait loop on simulated time (waiting for a disc, a progress redraw) would otherwise spin a
  // core; a millisecond of real time per simulated sleep keeps it cheap and still near-instant.
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds == 0 ? 0 : 1));
}

Clock& CurrentClock() {
  Clock* clock = installedClock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : SystemClock();
}

void InstallClock(Clock* clock) { installedClock.store(clock, std::memory_order_release); }

}  // namespace kestrune::platform
