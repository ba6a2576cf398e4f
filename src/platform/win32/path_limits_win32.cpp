// Whether this process may pass long paths: RtlAreLongPathsEnabled says yes only when the system's
// LongPathsEnabled is set and the exe's manifest is long-path aware. Older systems lack the
// function (loaded at run time) and have the classic limits.
#include <windows.h>

#include "platform/path_limits.hpp"

namespace kestrune::platform {

PathLimits SystemPathLimits() {
  using AreLongPathsEnabled = BOOLEAN(WINAPI*)();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return kClassicWindowsLimits;
  const auto ask = reinterpret_cast<AreLongPathsEnabled>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlAreLongPathsEnabled")));
  return ask != nullptr && ask() != FALSE ? kLongWindowsLimits : kClassicWindowsLimits;
}

}  // namespace kestrune::platform
