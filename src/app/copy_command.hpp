// `kestrune copy`: a copy settled by the command line alone. No question is ever asked; a value
// that is missing or not understood is a usage error that names the word.
#pragma once

#include <string>
#include <vector>

namespace kestrune::app {

// Exit codes of a copy from the command line.
inline constexpr int kCopyClean = 0;     // saved, every sector read
inline constexpr int kCopyFindings = 1;  // saved, but not exact (or not confirmed so)
inline constexpr int kCopyNotDone = 2;   // nothing saved: no disc, drive lost, save failed, files exist ...
inline constexpr int kCopyUsage = 64;    // the command line was not understood
inline constexpr int kCopyCancelled = 130;  // ESC or Ctrl+C

// The arguments after the word "copy"; returns the exit code.
int RunCopyCommand(const std::vector<std::string>& args);

}  // namespace kestrune::app
