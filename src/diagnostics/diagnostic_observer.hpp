// What the drive tests tell while they run: when the work is settled, which sector comes next,
// how far they are. The shell draws it; the tests print nothing themselves.
#pragma once

#include <cstdint>
#include <functional>

namespace kestrune::diagnostics {

struct DiagnosticObserver {
  std::function<void(int32_t total)> started;                 // the units of work, once they are known
  std::function<void(uint32_t lba)> sector;                   // the sector the next unit tests
  std::function<void(int32_t done, int32_t total)> progress;  // after each unit

  void Started(int32_t total) const {
    if (started) started(total);
  }
  void Sector(uint32_t lba) const {
    if (sector) sector(lba);
  }
  void Progress(int32_t done, int32_t total) const {
    if (progress) progress(done, total);
  }
};

}  // namespace kestrune::diagnostics
