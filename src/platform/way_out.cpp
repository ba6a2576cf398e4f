#include "platform/way_out.hpp"

#include <utility>

namespace kestrune::platform {

namespace {
WayOutAction* gInnermost = nullptr;
}  // namespace

WayOutAction::WayOutAction(std::function<void()> action) : action_(std::move(action)), outer_(gInnermost) {
  gInnermost = this;
}

WayOutAction::~WayOutAction() {
  RunOnce();
  // Scopes close innermost first; the registry forgets this one.
  if (gInnermost == this) gInnermost = outer_;
}

void WayOutAction::RunOnce() {
  if (done_) return;
  done_ = true;  // first: an action that ends the program itself does not run again
  if (action_) action_();
}

void RunWayOutActions() {
  for (WayOutAction* action = gInnermost; action != nullptr; action = action->outer_) action->RunOnce();
}

}  // namespace kestrune::platform
