// How long a path this system lets the program create: one name, a file's whole path and a
// folder's whole path.
#pragma once

#include <cstddef>

namespace kestrune::platform {

struct PathLimits {
  size_t name = 255;     // one part of a path: ext4, XFS, Btrfs, NTFS and exFAT
  size_t file = 4095;    // a file's whole path (Linux's PATH_MAX without its terminating zero)
  size_t folder = 4095;  // a folder's whole path
  bool utf16 = false;    // lengths in UTF-16 units (Windows) instead of bytes of UTF-8
};

// Windows without long paths: MAX_PATH (260) less the terminating zero for a file, and 248 less it
// for a folder (a folder must leave room for an 8.3 name in it).
inline constexpr PathLimits kClassicWindowsLimits{255, 259, 247, true};
// Windows with long paths for this program (its manifest and the system's LongPathsEnabled):
// 32,767 units less the terminating zero and the "\\?\" the system puts in front.
inline constexpr PathLimits kLongWindowsLimits{255, 32762, 32762, true};

// This system's limits, for this process.
PathLimits SystemPathLimits();

}  // namespace kestrune::platform
