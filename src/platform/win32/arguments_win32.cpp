#include <windows.h>
// windows.h before shellapi.h, which uses its types.
#include <shellapi.h>

#include "platform/arguments.hpp"
#include "platform/win32/win_text.hpp"

namespace kestrune::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
  }
  std::vector<std::string> arguments;  // the system could not split it: the C run time's split
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return arguments;
}

}  // namespace kestrune::platform
