#include "rip/engine.hpp"

#include <algorithm>
#include <climits>

#include "ui/prompts.hpp"

namespace kestrune::rip {

void EngineHooks::Progress(uint32_t current, uint32_t total) const {
  if (!progress) return;
  const auto clamp = [](uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, INT32_MAX)); };
  progress(clamp(current), clamp(total));
}

bool EngineHooks::CancelRequested() const {
  return cancel ? cancel() : ui::PollCancel();
}

void EngineHooks::WaitForKey() const {
  if (waitForKey) {
    (void)waitForKey();
  } else {
    (void)ui::WaitForKey();
  }
}

void EngineHooks::RequestCancel() const {
  if (requestCancel) {
    requestCancel();
  } else {
    ui::RequestCancel();
  }
}

}  // namespace kestrune::rip
