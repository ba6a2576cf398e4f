// The built-in demo disc (--demo) as a virtual disc file compiled into the program.
#pragma once

#include <string>

namespace kestrune::emu {

const std::string& DemoDiscJson();

}  // namespace kestrune::emu
