// The subcommands that read a disc or list the drives: scan, check, info and drives. Each runs the
// operation the menu runs, with the command line's values for the menu's questions, and decides
// the exit code from the operation's record.
#pragma once

#include <string>
#include <string_view>

#include "app/command_line.hpp"

namespace kestrune::app {

bool IsScanName(std::string_view name);
bool IsCheckName(std::string_view name);
// "c2, bler, rot, surface, multipass" and the checks alike, for the usage errors.
std::string ScanNameList();
std::string CheckNameList();

int RunScanCommand(const CommandArgs& args);
int RunCheckCommand(const CommandArgs& args);
int RunInfoCommand(const CommandArgs& args);
int RunDrivesCommand(const CommandArgs& args);

}  // namespace kestrune::app
