// Why the operating system refused a call on a drive, in the few kinds that lead to different
// advice, and the words for each. The tables read plain numbers, so both systems' codes can be
// checked on either.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::platform {

enum class DeviceFailure : uint8_t {
  None,
  Removed,       // the device is gone: unplugged, switched off, its driver stopped
  NotReady,      // the device is there but has no medium (or is spinning up)
  AccessDenied,  // the user may not send commands to the device
  InUse,         // another program holds the device
  Rejected,      // the system refused the request itself (a parameter, a length, a function)
  TimedOut,      // the command did not finish within its time-out
  DeviceError,   // the device or its adapter reported an I/O error
  NoResources,   // the system had no memory or resources for the request
  Other,
};

// GetLastError values (plain numbers: the table is the same on every build).
DeviceFailure ClassifyWindowsError(uint32_t code);
// errno values of the system this build runs on.
DeviceFailure ClassifyErrno(int code);

// Nothing more can be read from the drive in this state: it is gone or holds no disc.
inline bool IsDriveGone(DeviceFailure failure) {
  return failure == DeviceFailure::Removed || failure == DeviceFailure::NotReady;
}

// What happened, for the user: "access to the drive was denied: run Kestrune as administrator
// (Windows error 5)". code is the system's number, named in brackets (0: none).
std::string DeviceFailureText(DeviceFailure failure, int code);

}  // namespace kestrune::platform
