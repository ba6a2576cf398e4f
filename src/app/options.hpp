// The command line: virtual drives to attach, and the usage text.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::app {

// One virtual drive to attach: the built-in demo disc or a virtual disc file / CUE sheet.
struct VirtualDriveSource {
  bool demo = false;
  std::string path;
};

struct ProgramOptions {
  bool showHelp = false;
  std::vector<VirtualDriveSource> virtualDrives;  // in command-line order
  std::string verifyImage;                        // --verify: a CUE sheet to verify, then exit
  std::string checkLog;                           // --check-log: a rip log to check, then exit
};

struct OptionsResult {
  ProgramOptions options;
  std::string error;  // empty when the command line was understood
  bool ok() const { return error.empty(); }
};

// The arguments after the program name.
OptionsResult ParseOptions(const std::vector<std::string_view>& args);

void PrintUsage(std::ostream& out);

}  // namespace kestrune::app
