// What must be done however the program ends: a drive's read speed put back, a virtual drive's
// journal written out. The endings that skip the unwinding of the stack (the cancel exit, a
// termination signal) run these actions on the main thread before the process goes; a normal
// ending runs them as their scopes close. A signal handler never runs them: it only sets a flag.
#pragma once

#include <functional>

namespace kestrune::platform {

// Registers an action for the program's way out while the object lives; the action runs once:
// when the object is destroyed or at RunWayOutActions(), whichever comes first.
class WayOutAction {
 public:
  explicit WayOutAction(std::function<void()> action);
  ~WayOutAction();
  WayOutAction(const WayOutAction&) = delete;
  WayOutAction& operator=(const WayOutAction&) = delete;

 private:
  friend void RunWayOutActions();
  void RunOnce();
  std::function<void()> action_;
  bool done_ = false;
  WayOutAction* outer_;
};

// Runs every registered action not yet run, the latest registered first (the drive's speed is put
// back before its journal is written out). Main thread only; called by the endings that leave the
// process without unwinding.
void RunWayOutActions();

}  // namespace kestrune::platform
