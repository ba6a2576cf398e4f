// A drive kept for this program alone while a copy runs (see Device::LockExclusiveUse), released
// when the scope closes and on the program's every other way out.
#pragma once

#include "platform/device.hpp"
#include "platform/way_out.hpp"

namespace kestrune::platform {

class ExclusiveUse {
 public:
  // device may be null (a closed drive): nothing is locked.
  explicit ExclusiveUse(Device* device);
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;

  [[nodiscard]] bool Locked() const { return locked_; }

 private:
  Device* device_;
  bool locked_;
  WayOutAction release_;
};

}  // namespace kestrune::platform
