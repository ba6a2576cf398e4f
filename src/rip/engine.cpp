#include "rip/engine.hpp"

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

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

bool ResetImage(disc::RipImage& image, uint32_t total, bool withTimings) {
  try {
    image.sectors.clear();
    image.sectors.shrink_to_fit();
    image.timings.clear();
    image.timings.shrink_to_fit();
    image.skippedLbas.clear();
    image.sectors.reserve(total);
    if (withTimings) image.timings.reserve(total);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

std::string FormatLbaList(const std::vector<uint32_t>& lbas) {
  constexpr size_t kListed = 20;
  std::string text = "LBA ";
  for (size_t i = 0; i < lbas.size() && i < kListed; ++i)
    text += (i == 0 ? "" : ", ") + std::to_string(lbas[i]);
  if (lbas.size() > kListed) text += " and " + std::to_string(lbas.size() - kListed) + " more";
  return text;
}

}  // namespace kestrune::rip
