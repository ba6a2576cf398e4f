// How the virtual drive spends the time its commands take (the drive field "timing").
#pragma once

#include <cstdint>

namespace kestrune::emu {

// Simulated: on a simulated clock, deterministic and without waiting; Realtime: the durations
// really elapse; Instant: no time passes.
enum class Timing : uint8_t { Simulated, Realtime, Instant };

}  // namespace kestrune::emu
