// Kestrune: copies audio CDs bit-exactly and tells whether a disc and a drive can be trusted.
#include <string>
#include <vector>

#include "app/program.hpp"
#include "platform/arguments.hpp"

int main(int argc, char** argv) {
  // The arguments as UTF-8 on every platform (a file name with letters beyond the ANSI code page
  // reaches the program whole on Windows too).
  std::vector<std::string> arguments = kestrune::platform::CommandLineArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return kestrune::app::RunProgram(static_cast<int>(arguments.size()), pointers.data());
}
