#include <atomic>

#include "platform/console.hpp"

namespace kestrune::platform {

namespace {
// Namespace-scope and constant-initialised: a signal handler or the console control thread may set
// it before or during anything else, and a lock-free atomic store is safe there.
static_assert(std::atomic<bool>::is_always_lock_free);
constinit std::atomic<bool> cancelRequested{false};
static_assert(std::atomic<int>::is_always_lock_free);
constinit std::atomic<int> terminationSignal{0};
}  // namespace

std::atomic<bool>& CancelFlag() {
  return cancelRequested;
}

std::atomic<int>& TerminationSignalStore() {
  return terminationSignal;
}

int TerminationSignal() {
  return terminationSignal.load();
}

}  // namespace kestrune::platform
