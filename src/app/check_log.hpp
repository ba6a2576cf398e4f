// `kestrune --check-log FILE`: whether a rip log is still as the copy wrote it, from the checksum
// on its last line.
#pragma once

#include <ostream>
#include <string>

namespace kestrune::app {

// Prints the answer to `out` (a problem with the file to `errors`). Exit code: 0 when the log is as
// it was written, 1 when it was changed, 2 when the file cannot be read or carries no checksum line
// that can be checked.
int CheckLog(const std::string& path, std::ostream& out, std::ostream& errors);

}  // namespace kestrune::app
