#include "platform/exclusive_use.hpp"

#include "platform/debug.hpp"

namespace kestrune::platform {

ExclusiveUse::ExclusiveUse(Device* device)
    : device_(device), locked_(device != nullptr && device->LockExclusiveUse()), release_([this] {
        if (locked_) device_->UnlockExclusiveUse();
        locked_ = false;
      }) {
  // Without the lock the copy still runs: other programs may then send commands between ours.
  if (device != nullptr && !locked_) DebugPrintf("exclusive use: the system did not lock the drive\n");
}

}  // namespace kestrune::platform
