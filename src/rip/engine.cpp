/*
 * Holds what the extraction engines share at run time: observer calls that do nothing unless
 * overridden, a cancel check that is throttled, and the wording of sector lists.
 */
#include "rip/engine.hpp"

#include "platform/clock.hpp"
#include "ui/prompts.hpp"

namespace kestrune::rip {

namespace {

constexpr uint32_t kPollEverySectors = 8;
constexpr uint64_t kPollEveryNs = 5'000'000;

}  // namespace

void EngineObserver::Progress(uint32_t, uint32_t) {}
void EngineObserver::ReadError(uint32_t, uint32_t, ErrorMode) {}
void EngineObserver::UnverifiedAbort(uint32_t, uint32_t) {}
void EngineObserver::PassStarted(const SecurePass&) {}
void EngineObserver::PassProgress(uint32_t, uint32_t) {}
void EngineObserver::PassEnded(bool) {}
void EngineObserver::SecureRereadStarted(const std::vector<uint32_t>&, uint32_t) {}

bool EngineHooks::CancelRequested() const {
  return cancel ? cancel() : ui::PollCancel();
}

// Starting at the full count makes the very first Requested() poll. The hooks are held by
// reference and must outlive this object.
CancelPoll::CancelPoll(const EngineHooks& hooks) : hooks_(hooks), sinceLast_(kPollEverySectors) {}

bool CancelPoll::Requested() {
  ++sinceLast_;
  const uint64_t now = platform::NowNs();
  // Skips the poll only while both limits are unreached: after a poll, the eighth call polls
  // again, or an earlier one once 5 ms have passed.
  if (sinceLast_ < kPollEverySectors && now - lastNs_ < kPollEveryNs) return false;
  sinceLast_ = 0;
  lastNs_ = now;
  return hooks_.CancelRequested();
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
