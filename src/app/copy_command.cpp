#include "app/copy_command.hpp"

#include <iostream>

namespace kestrune::app {

int RunCopyCommand(const std::vector<std::string>& /*args*/) {
  std::cerr << "copy: not available yet\n";
  return 64;
}

}  // namespace kestrune::app
