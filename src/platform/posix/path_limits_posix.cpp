/*
 * Reports path limits as a default-initialised PathLimits, without querying the system.
 */
#include "platform/path_limits.hpp"

namespace kestrune::platform {

PathLimits SystemPathLimits() {
  return {};
}

}  // namespace kestrune::platform
