// The program's command line as UTF-8 strings.
#pragma once

#include <string>
#include <vector>

namespace kestrune::platform {

// The arguments the program was started with, argv[0] first. Windows hands the narrow argv over
// in the ANSI code page, which cannot hold every name; there they come from the UTF-16 command
// line. Elsewhere they are argv as it is.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace kestrune::platform
