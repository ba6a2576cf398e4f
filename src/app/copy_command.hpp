// `kestrune copy`: the copy of a disc from the command line.
#pragma once

#include <string>
#include <vector>

namespace kestrune::app {

// args: the words after "copy". Returns the process exit code.
int RunCopyCommand(const std::vector<std::string>& args);

}  // namespace kestrune::app
