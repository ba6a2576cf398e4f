// The help screen (menu entry 18): what every menu operation does and what it is best for.
#pragma once

namespace kestrune::app {

void PrintHelpScreen();

}  // namespace kestrune::app
