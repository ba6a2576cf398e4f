/*
 * Copies the argument vector, first entry included, turning a null entry into an empty string.
 */
#include "platform/arguments.hpp"

namespace kestrune::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return arguments;
}

}  // namespace kestrune::platform
