/*
 * Provides monotonic nanosecond time from the Windows performance counter, and a millisecond
 * sleep, through one shared clock object.
 */
#include <windows.h>

#include "platform/clock.hpp"

namespace kestrune::platform {

namespace {

class WindowsClock final : public Clock {
 public:
  WindowsClock() { QueryPerformanceFrequency(&frequency_); }

  uint64_t NowNs() override {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
    // At 10,000,000 ticks per second, 25,000,000 ticks give 2,000,000,000 + 500,000,000 ns, or 2.5
    // seconds.
    const uint64_t perSecond = static_cast<uint64_t>(frequency_.QuadPart);
    // Split so that the multiplication cannot overflow after long uptimes.
    return (ticks / perSecond) * 1'000'000'000u + (ticks % perSecond) * 1'000'000'000u / perSecond;
  }

  void SleepMs(uint32_t milliseconds) override { Sleep(milliseconds); }

 private:
  LARGE_INTEGER frequency_{};
};

}  // namespace

Clock& SystemClock() {
  static WindowsClock clock;
  return clock;
}

}  // namespace kestrune::platform
