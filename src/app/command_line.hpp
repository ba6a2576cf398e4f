// The subcommands: every operation of the menu run from the command line, with no question asked.
// Its record goes to standard output as JSON with --json; progress and messages then go to
// standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/options.hpp"

namespace kestrune::app {

// The exit codes of a subcommand.
inline constexpr int kExitClean = 0;        // done, and the disc or drive rated good
inline constexpr int kExitFindings = 1;     // done, with findings (a rating below good)
inline constexpr int kExitNotDone = 2;      // no disc, drive lost, save failed, files exist
inline constexpr int kExitUsage = 64;       // the command line was not understood
// The line after a command line that was not understood, in place of the whole usage.
inline constexpr std::string_view kTryHelp = "Try 'kestrune --help'.\n";
inline constexpr int kExitCancelled = 130;  // ESC or Ctrl+C

struct CommandArgs {
  std::vector<VirtualDriveSource> virtualDrives;  // --demo / --virtual-drive before the word
  std::string command;                            // scan, check, info, drives, verify, check-log, copy
  std::string operation;                          // scan: c2 ...; check: audio ...
  std::string source;                             // --drive
  int speed = 8;                                  // --speed: x, 0 for the maximum; the menu's default
  int passes = 3;                                 // --passes
  std::string outFolder = ".";                    // --out
  bool json = false;
  bool overwrite = false;
  std::string file;               // verify FILE.cue, check-log FILE
  std::vector<std::string> rest;  // copy: its words, parsed by the copy itself
};

struct CommandParse {
  CommandArgs args;
  std::string error;  // "kestrune scan: ..." naming the bad word; empty when understood
  bool version = false;
  bool help = false;  // --help after the command: the usage, exit 0
  bool ok() const { return error.empty(); }
};

// True when the arguments, after --demo and --virtual-drive, begin with a subcommand or --version.
bool IsCommandLine(const std::vector<std::string_view>& args);

CommandParse ParseCommandLine(const std::vector<std::string_view>& args);

// Runs what ParseCommandLine understood; returns the exit code.
int RunCommandLine(const std::vector<std::string_view>& args);

}  // namespace kestrune::app
