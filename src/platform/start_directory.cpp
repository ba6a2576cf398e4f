#include "platform/files.hpp"

namespace kestrune::platform {

namespace {
// Taken while the program starts, before main() can change the current directory.
const std::string gStartDirectory = CurrentDirectory();
}  // namespace

std::string StartDirectory() {
  return gStartDirectory;
}

}  // namespace kestrune::platform
