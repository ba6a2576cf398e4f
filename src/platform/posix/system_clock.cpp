#include <time.h>

#include <cerrno>

#include "platform/clock.hpp"

namespace kestrune::platform {

namespace {

class PosixClock final : public Clock {
 public:
  uint64_t NowNs() override {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
  }

  void SleepMs(uint32_t milliseconds) override {
    struct timespec remaining {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000};
    // A cancel signal interrupts the sleep; the rest is slept, and the caller polls the flag after.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

Clock& SystemClock() {
  static PosixClock clock;
  return clock;
}

}  // namespace kestrune::platform
